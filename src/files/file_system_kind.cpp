// Network and user-space file systems, known by the magic number statfs reports.

#include "files/file_system_kind.h"

#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>

#include "files/file_errors.h"
#include "system/interrupted_call.h"

namespace quimbret {

namespace {

// A file system whose files other hosts or other layers may hold unseen.
struct SharedKind {
    uint32_t magic;
    const char* name;
};

constexpr SharedKind SharedKinds[] = {
    {0x6969, "NFS"},        {0x517B, "SMB"},      {0xFF534D42, "CIFS"},  {0xFE534D42, "SMB2"},
    {0x01021997, "9P"},     {0x00C36400, "CEPH"}, {0x5346414F, "AFS"},   {0x6B414653, "AFS"},
    {0x65735546, "FUSE"},   {0x73757245, "CODA"}, {0x7461636F, "OCFS2"}, {0x01161970, "GFS2"},
    {0x0BD00BD0, "LUSTRE"}, {0x47504653, "GPFS"}, {0x564C, "NCP"},
};

} // namespace

// The name of the shared file system an open file lies on, or "" for a local one.
std::string SharedFileSystemOf(int fd) {
    struct statfs fs {};
    if (RetryInterrupted([&] { return ::fstatfs(fd, &fs); }) != 0)
        ThrowFileError(FileOp::Status, errno);
    const uint32_t magic = static_cast<uint32_t>(fs.f_type);
    for (const SharedKind& kind : SharedKinds)
        if (kind.magic == magic) return kind.name;
    return {};
}

} // namespace quimbret
