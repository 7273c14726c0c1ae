// The list of named temporary files that RemoveTemporariesOnInterrupt's handler removes.
#pragma once

#include <string>

namespace zubri::platform {

// Lists the name inside the open folder for removal; returns a token for ForgetTemporary, or -1
// when it cannot be listed (the list is full, or the name is longer than a temporary name is).
// A name is listed before it is made, so that no signal finds it made but not listed; `fileFd`, once
// known (here or through IdentifyTemporary), limits the removal to the name while it is that open file,
// so that a name that turned out to be taken by another file is never removed.
int RememberTemporary(int folderFd, const std::string& name, int fileFd = -1);
// The open file the listed name is to be (see RememberTemporary). A token of -1 does nothing.
void IdentifyTemporary(int token, int fileFd);
// Takes the name off the list (it was renamed or removed). A token of -1 does nothing.
void ForgetTemporary(int token);

} // namespace zubri::platform
