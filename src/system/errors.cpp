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
// Folds a source position into 32 bits (FNV-1a), stable from build to build.
uint32_t HashPlace(const char* file, unsigned line) {
    uint32_t h = 2166136261u;
    const char* name = file;
    for (const char* p = name; *p; ++p)
        if (*p == '/') name = p + 1;
    for (const char* p = name; *p; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    for (uint32_t v = line; v; v >>= 8)
        h = (h ^ (v & 0xff)) * 16777619u;
    return h;
}
} // namespace

Failure::Failure(ErrorCode c, const char* file, unsigned line)
    : code(c), place(HashPlace(file, line)) {}

// The place as shown in the report: two groups of four upper-case hex digits.
std::string Failure::PlaceText() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(place >> 16),
                  static_cast<unsigned>(place & 0xffff));
    return buf;
}

} // namespace quimbret
