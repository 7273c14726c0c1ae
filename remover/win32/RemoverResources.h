// Resource numbers of Remover.exe, shared by its .rc and its code.
#pragma once

#define REMOVER_LARGE_ICON 107
#define REMOVER_SMALL_ICON 108
