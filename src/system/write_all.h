#pragma once
// Writing every byte of a buffer to a descriptor, safe inside a signal handler.

#include <cstddef>

namespace quimbret {

// Writes all bytes to a descriptor from its current position, again after an interrupted call;
// stops at the first other failure or a write that takes nothing. Returns how many were written.
// Uses only write(2) and errno, so it is safe inside a signal handler.
size_t WriteAll(int fd, const void* buffer, size_t count);

} // namespace quimbret
