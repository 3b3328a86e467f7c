#pragma once
// A whole-file copy made in the kernel where it can be (a reflink, else copy_file_range, else
// plain reads and writes), and the safe way to put such a copy at a name: made under another
// name created exclusively, flushed, given the original's permissions, then renamed into place.

#include <string>

namespace quimbret {

// How a copy was made, from the cheapest to the plainest.
enum class CopyMethod {
    Reflink,    // the copy shares the original's blocks (FICLONE)
    KernelCopy, // the kernel copied the bytes (copy_file_range)
    ReadWrite,  // the bytes came through this process
};

// The name of the scratch file a copy beside a final name (in a host directory) takes on a try
// (from 1): the final name, the process number and, after the first try, the try.
std::string ScratchName(const std::string& directory, const std::string& finalName, int attempt);

// Copies the whole of an open file, from offset 0 to its end, into an empty open file, trying
// the methods from the given one on; the source's file position is left alone. Returns the
// method that made the copy.
CopyMethod CopyContents(int source, int destination, CopyMethod first = CopyMethod::Reflink);

// How a copy is put at a name; the program uses the defaults, tests choose the plainer ways.
struct ReplaceOptions {
    CopyMethod firstMethod = CopyMethod::Reflink;
    bool unnamedScratch = true; // a scratch file without a name while it is written, if possible
};

// Puts a copy of an open file, as it is now, at a host path: the copy is made in the path's
// directory under a name no one else holds (never through a symbolic link), flushed, given the
// original's permission bits (and its owner and group where the process may), renamed over
// whatever stood at the path, and the directory flushed. On a failure nothing stands at the
// path but what stood there before, and the scratch copy is gone.
CopyMethod CopyFileReplacing(int source, const std::string& hostPath,
                             const ReplaceOptions& options = {});

} // namespace quimbret
