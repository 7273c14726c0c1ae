// Other processes of this user, as the Unpacker's ad page panel watches its page's renderer.
#pragma once

#include <cstdint>
#include <optional>

namespace zubri::platform {

// The physical memory another process of this user holds, in bytes; nullopt when it cannot be read
// (gone, or not this user's).
std::optional<uint64_t> ResidentBytesOf(int64_t processId);
// Ends another process of this user at once; false when it could not be ended.
bool EndProcess(int64_t processId);

} // namespace zubri::platform
