#pragma once
// A directory opened for reading its entries, closed when dropped.

#include <dirent.h>

#include <memory>
#include <string>

namespace quimbret {

// Closes a directory stream.
struct DirectoryCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

// An open directory stream; empty when the directory could not be opened.
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

// Opens a directory for reading its entries; empty (errno set) when it cannot be opened.
inline DirectoryStream OpenDirectoryStream(const std::string& path) {
    return DirectoryStream(::opendir(path.c_str()));
}

} // namespace quimbret
