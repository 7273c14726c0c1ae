// What the common part of the platform layer gives every system's side, beyond the interface.
#pragma once

#include "platform/Platform.h"

#include <string_view>

namespace zubri::platform {

// The code of a refusal's text (RefusalOf), None for any other text: each side's ErrorCodeOfText ends
// with it.
ErrorCode RefusalCodeOfText(std::string_view text);

} // namespace zubri::platform
