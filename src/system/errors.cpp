#include "system/errors.h"

#include <cstdio>

namespace quimbret {

// Returns the report text of an error number.
const char* ErrorMessage(ErrorCode code) {
    switch (code) {
    case ErrorCode::IllegalFunctionCall:
        return "Illegal function call";
    case ErrorCode::Overflow:
        return "Overflow";
    case ErrorCode::OutOfMemory:
        return "Out of memory";
    case ErrorCode::OutOfStringSpace:
        return "Out of string space";
    case ErrorCode::DeviceFault:
        return "Device fault";
    case ErrorCode::FileNotFound:
        return "File not found";
    case ErrorCode::DeviceIOError:
        return "Device I/O error";
    case ErrorCode::FileAlreadyExists:
        return "File already exists";
    case ErrorCode::DiskFull:
        return "Disk full";
    case ErrorCode::InputPastEndOfFile:
        return "Input past end of file";
    case ErrorCode::BadFileName:
        return "Bad file name";
    case ErrorCode::TooManyFiles:
        return "Too many files";
    case ErrorCode::DeviceUnavailable:
        return "Device unavailable";
    case ErrorCode::PermissionDenied:
        return "Permission denied";
    case ErrorCode::DiskNotReady:
        return "Disk not ready";
    case ErrorCode::DiskMediaError:
        return "Disk-media error";
    case ErrorCode::RenameAcrossDisks:
        return "Rename across disks";
    case ErrorCode::PathFileAccessError:
        return "Path/File access error";
    case ErrorCode::PathNotFound:
        return "Path not found";
    }
    return "Unprintable error";
}

namespace {
// The part of a source file's name below the tree's src/ folder ("files/files.cpp"); the last
// component alone for a file outside it.
std::string_view NameInTree(std::string_view file) {
    constexpr std::string_view Root = "/src/";
    const size_t inside = file.rfind(Root);
    if (inside != std::string_view::npos) return file.substr(inside + Root.size());
    if (file.starts_with(Root.substr(1))) return file.substr(Root.size() - 1);
    const size_t slash = file.rfind('/');
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
}
} // namespace

// Folds a source position into 32 bits (FNV-1a over the name in the tree and the line).
uint32_t PlaceOf(std::string_view file, unsigned line) {
    uint32_t h = 2166136261u;
    for (const char c : NameInTree(file))
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    for (uint32_t v = line; v; v >>= 8)
        h = (h ^ (v & 0xff)) * 16777619u;
    return h;
}

// A failure raised at a position in the program's source.
Failure::Failure(ErrorCode c, SourcePlace where)
    : code(c), place(PlaceOf(where.file, where.line)) {}

// The place as shown in the report: two groups of four upper-case hex digits.
std::string Failure::PlaceText() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(place >> 16),
                  static_cast<unsigned>(place & 0xffff));
    return buf;
}

} // namespace quimbret
