#pragma once
// The name under which the kernel shows this process's open descriptors (/proc/self/fd/N):
// a path that reaches the open file itself, whatever now stands at the name it was opened by.

#include <string>

namespace quimbret {

// The /proc path of one of this process's descriptors.
inline std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace quimbret
