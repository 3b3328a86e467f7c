#pragma once
// A scratch file, made in a directory to take a name there in one step (a file replaced
// safely): created without a name (O_TMPFILE) where the file system allows it, else
// exclusively under a name of its own; given a name before it takes its final one; committed
// once it stands at the final name; removed when dropped uncommitted, unless another process
// holds it (what that process writes then stays under the scratch name). Its write lease,
// where taken, makes others' opens of it wait and shows who began one.

#include <memory>
#include <string>

#include "files/file_handle.h"
#include "files/file_lease.h"

namespace quimbret {

// A new file in a directory on its way to a name there (see the top of this file).
class ScratchFile {
  public:
    // Creates a file without a name in a directory the caller keeps open; the result is not
    // open where the kernel or the file system has no unnamed files.
    static ScratchFile CreateUnnamed(int dirFd);
    // Creates a file exclusively under a name of a directory the caller keeps open, never
    // through a link; "File already exists" when anything stands there.
    static ScratchFile CreateNamed(int dirFd, const std::string& name);

    // Takes over another scratch file, which is then left alone when dropped.
    ScratchFile(ScratchFile&& other) noexcept
        : dirFd_(other.dirFd_), file_(std::move(other.file_)), name_(std::move(other.name_)),
          identity_(other.identity_), lease_(std::move(other.lease_)),
          committed_(other.committed_) {
        other.committed_ = true;
    }
    ScratchFile& operator=(ScratchFile&&) = delete;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // Removes the file's name unless it was committed or another process holds it.
    ~ScratchFile();

    bool IsOpen() const { return file_.IsOpen(); }
    int fd() const { return file_.fd(); }
    // The name the file has in the directory; "" while it has none.
    const std::string& name() const { return name_; }

    // Gives an unnamed file a name; false when something stands there (never followed, nor
    // replaced).
    bool TryName(const std::string& name);
    // Takes the write lease on the file; false where leases cannot be had.
    bool Lease();
    // Gives the lease back, letting opens that wait on it in.
    void ReleaseLease();
    // True when a process other than this one has the file open, or began to open it under
    // the lease.
    bool HeldByOthers() const;
    // Closes the file's descriptor; a failure reported by the close raises its error.
    void Close() { file_.Close(); }
    // Says the file stands at its final name now: it is no longer removed when dropped.
    void Commit() { committed_ = true; }

  private:
    ScratchFile(int dirFd, FileHandle file, std::string name);

    int dirFd_;
    FileHandle file_;
    std::string name_;
    FileIdentity identity_;
    std::unique_ptr<WriteLease> lease_;
    bool committed_ = false;
};

} // namespace quimbret
