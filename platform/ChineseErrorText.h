// The system's reasons for a failure in the windows' words. The engines report a failure's detail as
// the system gives it (the text of a platform Error); the windows show the common reasons in Chinese
// and keep the system's own text only where no Chinese word fits. Plain C++: the Packer's and the
// Unpacker's texts share it, and no engine calls it.
#pragma once

#include <string>

namespace zubri {

// detail: the system's text for a failure (Error::text), possibly after a lead-in ending in ": ".
// Gives the text with the system's reason in Chinese when it is one of the common ones (not found,
// access denied, no space, read-only, name too long, exists, ...); any other text unchanged.
std::string ChineseSystemReason(const std::string& detail);

} // namespace zubri
