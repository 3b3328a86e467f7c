// The table from the system's error numbers to the program's, by kind of call.

#include "files/file_errors.h"

#include <cerrno>

namespace quimbret {

namespace {

// A set of call kinds, one bit each.
constexpr unsigned Bit(FileOp op) {
    return 1u << static_cast<unsigned>(op);
}
constexpr unsigned AnyOp = ~0u;
constexpr unsigned Opening = Bit(FileOp::Open) | Bit(FileOp::Create);
constexpr unsigned Transfer = Bit(FileOp::Read) | Bit(FileOp::Write);
constexpr unsigned Naming =
    Opening | Bit(FileOp::Delete) | Bit(FileOp::Rename) | Bit(FileOp::Status) | Bit(FileOp::List);

// One row of the error table: for these call kinds, this errno is this error number.
struct ErrnoRow {
    unsigned ops;
    int err;
    ErrorCode code;
};

// The error table. Rows are searched in order; the first row naming the call kind and the
// errno decides. The comments give the situation each row stands for.
constexpr ErrnoRow ErrnoTable[] = {
    // No file handle left, in the process or in the system.
    {AnyOp, EMFILE, ErrorCode::TooManyFiles},
    {AnyOp, ENFILE, ErrorCode::TooManyFiles},
    // Memory for the call is exhausted.
    {AnyOp, ENOMEM, ErrorCode::OutOfMemory},
    // The device reports an error, is gone, is not ready, or its medium is damaged.
    {AnyOp, EIO, ErrorCode::DeviceIOError},
    {AnyOp, ENXIO, ErrorCode::DeviceUnavailable},
    {AnyOp, ENODEV, ErrorCode::DeviceUnavailable},
    {AnyOp, ENOMEDIUM, ErrorCode::DiskNotReady},
    {AnyOp, ESTALE, ErrorCode::DiskNotReady},
    {AnyOp, ENOTCONN, ErrorCode::DiskNotReady},
    {AnyOp, EHOSTDOWN, ErrorCode::DiskNotReady},
    {AnyOp, EMEDIUMTYPE, ErrorCode::DiskMediaError},
    {AnyOp, EUCLEAN, ErrorCode::DiskMediaError},
    {AnyOp, EBADMSG, ErrorCode::DiskMediaError},
    // The name itself is refused.
    {AnyOp, ENAMETOOLONG, ErrorCode::BadFileName},
    {AnyOp, EILSEQ, ErrorCode::BadFileName},
    {Naming, EINVAL, ErrorCode::BadFileName},
    // The disk is write-protected (mounted read-only).
    {AnyOp, EROFS, ErrorCode::PermissionDenied},
    // Another program holds the file or a region of it (a lock or a sharing violation).
    {Opening | Transfer, EAGAIN, ErrorCode::PermissionDenied},
    {Opening | Transfer | Bit(FileOp::Delete), ETXTBSY, ErrorCode::PermissionDenied},
    {Opening | Transfer | Bit(FileOp::Delete), EBUSY, ErrorCode::PermissionDenied},
    // Missing files and directories.
    {Bit(FileOp::Create), ENOENT, ErrorCode::PathNotFound},
    {AnyOp, ENOENT, ErrorCode::FileNotFound},
    {AnyOp, ENOTDIR, ErrorCode::PathNotFound},
    {Bit(FileOp::Create), ELOOP, ErrorCode::PathFileAccessError},
    {AnyOp, ELOOP, ErrorCode::PathNotFound},
    // The rename: a name that exists and may not be replaced, or another drive.
    {Bit(FileOp::Rename), EXDEV, ErrorCode::RenameAcrossDisks},
    {Bit(FileOp::Rename), EEXIST, ErrorCode::FileAlreadyExists},
    {Bit(FileOp::Rename), ENOTEMPTY, ErrorCode::FileAlreadyExists},
    {Bit(FileOp::Rename), EISDIR, ErrorCode::FileAlreadyExists},
    {Bit(FileOp::Rename), EACCES, ErrorCode::FileAlreadyExists},
    {Bit(FileOp::Rename), EPERM, ErrorCode::FileAlreadyExists},
    {Bit(FileOp::Create), EEXIST, ErrorCode::FileAlreadyExists},
    // Access refused: a read-only file, a directory where a file is wanted.
    {AnyOp, EACCES, ErrorCode::PathFileAccessError},
    {AnyOp, EPERM, ErrorCode::PathFileAccessError},
    {AnyOp, EISDIR, ErrorCode::PathFileAccessError},
    // No room on the disk: for the data, or for a new file (no block or inode left, or the
    // quota reached); only running out of handles is "Too many files".
    {AnyOp, ENOSPC, ErrorCode::DiskFull},
    {AnyOp, EDQUOT, ErrorCode::DiskFull},
    {AnyOp, EFBIG, ErrorCode::DiskFull},
};

// The error number of a call kind when no row of the table names its errno.
ErrorCode DefaultError(FileOp op) {
    switch (op) {
    case FileOp::Open:
    case FileOp::Create:
    case FileOp::Read:
    case FileOp::Write:
        return ErrorCode::PathFileAccessError;
    case FileOp::Delete:
        return ErrorCode::FileNotFound;
    case FileOp::Rename:
        return ErrorCode::IllegalFunctionCall;
    case FileOp::Sync:
    case FileOp::Close:
    case FileOp::Status:
    case FileOp::List:
        return ErrorCode::DeviceIOError;
    }
    return ErrorCode::DeviceIOError;
}

} // namespace

// The error number for a failed call of a kind, given the system's error (errno).
ErrorCode ErrorForErrno(FileOp op, int err) {
    for (const ErrnoRow& row : ErrnoTable)
        if ((row.ops & Bit(op)) != 0 && row.err == err) return row.code;
    return DefaultError(op);
}

// Raises the failure for a failed call of a kind, placed where the helper was called.
void ThrowFileError(FileOp op, int err, SourcePlace where) {
    throw Failure(ErrorForErrno(op, err), where).WithSystemError(err);
}

// Raises the failure for a failed call of a kind on a named file, placed where it was called.
void ThrowFileError(FileOp op, int err, std::string_view file, SourcePlace where) {
    Failure failure(ErrorForErrno(op, err), where);
    failure.WithSystemError(err).NameFile(file);
    throw failure;
}

} // namespace quimbret
