#pragma once
// A whole-file copy made in the kernel where it can be (a reflink, else copy_file_range, else
// plain reads and writes), and the safe way to put such a copy at a name: made under another
// name created exclusively, flushed, given the original's permissions, then renamed into place.

#include <optional>
#include <string>

#include "files/file_handle.h"
#include "files/scratch_file.h"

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

// A copy of an open file put at a name before the caller knows it is wanted: what stood at the
// name waits under the copy's scratch name until Keep removes it (the copy is wanted) or Drop
// puts it back (it is not). Both names change in one step (an exchange, or a move where nothing
// stood), so a kill at any moment leaves at the name either what stood there or the whole copy.
// Where the file system cannot exchange names, the copy is renamed over the name at once, and
// Keep and Drop have nothing left to do.
class ProvisionalCopy {
  public:
    // Puts a copy of an open file, as it is now, at a host path: made, flushed and given the
    // original's permissions as CopyFileReplacing makes it, named at a scratch name, exchanged
    // with what stands at the path, and the directory flushed. When the path then holds anything
    // but the copy (another program put something at the scratch name in between), the names
    // are put back and "File already exists" names the scratch name and what stood there. On a
    // failure what stood at the path stands there again.
    ProvisionalCopy(int source, const std::string& hostPath, const ReplaceOptions& options = {});
    ProvisionalCopy(const ProvisionalCopy&) = delete;
    ProvisionalCopy& operator=(const ProvisionalCopy&) = delete;
    // Drops the copy when it was neither kept nor dropped.
    ~ProvisionalCopy();

    // The copy is wanted: what it replaced is removed from the scratch name when it is still
    // what stood at the path; anything else found there is left, with a warning naming it.
    void Keep() noexcept;
    // The copy is not wanted: what it replaced goes back to the path and the copy is removed,
    // when both still stand where they were put; else a warning says where things were left.
    void Drop() noexcept;
    // How the copy was made.
    CopyMethod Method() const { return method_; }

  private:
    // How the copy reached the path.
    enum class Placed {
        Exchanged, // what stood there is at the scratch name
        Moved,     // nothing stood there
        Renamed,   // renamed over it, as a file system without an exchange allows: settled
    };
    // Puts the copy, named at its scratch name, at the path; refuses when it is not the copy.
    void PutAtName();
    // Refuses, the names put back, when the path does not hold the copy.
    void LookAtName();
    // Warns, naming the scratch name, that the names could not be settled as wanted: what was
    // left where.
    void WarnLeft(const std::string& what) const noexcept;

    std::string directory_; // host directory of the path
    std::string finalName_; // the path's name in it
    CopyMethod method_ = CopyMethod::ReadWrite;
    FileHandle dir_;
    ScratchFile scratch_;
    FileIdentity copy_; // the copy's identity
    Placed placed_ = Placed::Renamed;
    std::optional<FileIdentity> replaced_; // what stood at the path, while it is kept
    bool settled_ = false;
};

// Puts a copy of an open file, as it is now, at a host path: the copy is made in the path's
// directory under a name no one else holds (never through a symbolic link), flushed, given the
// original's permission bits (and its owner and group where the process may), put at the path
// as ProvisionalCopy puts it (so it is the copy that stands there) and kept. On a failure nothing
// stands at the path but what stood there before, and the scratch copy is gone.
CopyMethod CopyFileReplacing(int source, const std::string& hostPath,
                             const ReplaceOptions& options = {});

} // namespace quimbret
