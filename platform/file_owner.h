// Whose file stands at a path. Where local-socket names are files in a folder every user shares
// (the temporary folder on Linux), another user can put one at a name this program uses; such a
// file is not ours to remove or replace. On Windows every user has a temporary folder of their
// own and pipe names are no files: the server behind a pipe is checked instead.
#pragma once

#include <string>

#ifdef _WIN32
namespace vorna::platform {

inline bool ownedByAnotherUser(const std::string&)
{
    return false;
}

} // namespace vorna::platform
#else
#  include <sys/stat.h>
#  include <unistd.h>

namespace vorna::platform {

// True when something stands at `path` (a link itself, not what it points to) and belongs to a
// user other than this process's.
inline bool ownedByAnotherUser(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && status.st_uid != ::geteuid();
}

} // namespace vorna::platform
#endif
