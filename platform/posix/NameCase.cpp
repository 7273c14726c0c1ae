#include "platform/NameCase.h"

namespace zubri::platform {

// Linux file systems are case-sensitive as the engines use them: a name is only ever itself.
std::string FileSystemNameKey(std::string_view name)
{
    return std::string(name);
}

} // namespace zubri::platform
