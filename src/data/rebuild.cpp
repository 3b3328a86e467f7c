#include "data/rebuild.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "data/profile_record.h"
#include "data/record_file.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qb {

namespace {

constexpr std::string_view ProfileFileName = "KELVARO.USR";
constexpr std::string_view ScratchFileName = "TEMP";
constexpr std::string_view Notice = " Creating NEW KELVARO.USR File ";
constexpr int NoticeRow = 23;
constexpr int ScratchCreateTries = 3;

// One step of the fingerprint: folds a word into a state. For a fixed word it is a one-to-one
// function of the state, and for a fixed state a one-to-one function of the word.
uint64_t Mix(uint64_t state, uint64_t word) {
    state = (state ^ word) * 0xff51afd7ed558ccdULL;
    return state ^ (state >> 32);
}

// Folds bytes into a 64-bit fingerprint, in four independent lanes for speed. Every step is
// one-to-one, so a change confined to one 8-byte word always changes the result; the length
// is folded in too.
uint64_t Fingerprint(const uint8_t* data, size_t size) {
    uint64_t a = 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(size);
    uint64_t b = 0xc2b2ae3d27d4eb4fULL;
    uint64_t c = 0x165667b19e3779f9ULL;
    uint64_t d = 0x27d4eb2f165667c5ULL;
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        uint64_t w[4];
        std::memcpy(w, data + i, sizeof w);
        a = Mix(a, w[0]);
        b = Mix(b, w[1]);
        c = Mix(c, w[2]);
        d = Mix(d, w[3]);
    }
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        a = Mix(a, word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, data + i, size - i);
    return Mix(Mix(Mix(Mix(a, tail), b), c), d);
}

// True when the record's deleted word is nonzero (either of its bytes set).
bool IsMarkedDeleted(const uint8_t* record) {
    return record[fields::deletedFlag.offset] != 0 || record[fields::deletedFlag.offset + 1] != 0;
}

// What a copy saw of the profile file: which file, its size, a fingerprint per chunk.
struct Snapshot {
    FileIdentity identity;
    int64_t size = 0;
    std::vector<uint64_t> chunks;
};

// The scratch file TEMP: whatever stood at that name is removed and a new regular file is
// created in its place; it is removed again unless it was renamed into place.
class ScratchFile {
  public:
    // Clears the name TEMP in a directory and creates the scratch file there.
    explicit ScratchFile(const std::string& directory) {
        for (int tries = 1;; ++tries) {
            const ResolvedPath existing = ResolveIn(directory, ScratchFileName);
            if (existing.Exists()) RemoveIfPresent(existing.hostPath);
            path_ = JoinPath(directory, ScratchFileName);
            try {
                handle_ = CreateExclusive(path_);
                break;
            } catch (const Failure& failure) {
                // Another program put something at the name in between: clear it again.
                if (failure.code != ErrorCode::FileAlreadyExists || tries == ScratchCreateTries)
                    throw;
            }
        }
        identity_ = IdentityOf(handle_.fd());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Removes the scratch file unless it was renamed into place.
    ~ScratchFile() {
        if (renamed_) return;
        handle_.CloseQuietly();
        try {
            if (IdentityAt(path_) == identity_) RemoveIfPresent(path_);
        } catch (const Failure&) {
            // Already failing or unwinding: a TEMP left behind is cleared by the next rebuild.
        }
    }

    int fd() const { return handle_.fd(); }
    // Closes the file, reporting a failure of the close.
    void Close() { handle_.Close(); }
    // Puts the scratch file in the place of the target in one step.
    void RenameOver(const std::string& target) {
        RenameReplacing(path_, target);
        renamed_ = true;
    }

  private:
    std::string path_;
    FileHandle handle_;
    FileIdentity identity_;
    bool renamed_ = false;
};

// Closes every channel when the rebuild is left by a failure.
class CloseOnFailure {
  public:
    // Watches the channels of a rebuild.
    explicit CloseOnFailure(RecordFiles& files) : files_(files) {}
    CloseOnFailure(const CloseOnFailure&) = delete;
    CloseOnFailure& operator=(const CloseOnFailure&) = delete;
    // Closes the channels quietly when an exception is passing through.
    ~CloseOnFailure() {
        if (std::uncaught_exceptions() <= uncaught_) return;
        try {
            files_.CloseAllFiles();
        } catch (const Failure&) {
            // The failure already on its way is the one reported.
        }
    }

  private:
    RecordFiles& files_;
    int uncaught_ = std::uncaught_exceptions();
};

// Writes a block of whole records at an offset; fewer bytes written is "Disk full".
void WriteWhole(int fd, const std::vector<uint8_t>& block, int64_t offset) {
    if (block.empty()) return;
    if (WriteAt(fd, block.data(), block.size(), offset) != block.size())
        throw Failure(ErrorCode::DiskFull);
}

// Copies the records not marked deleted, in order, from the profile file to the scratch file,
// reading a chunk of whole records at a time; currentRecord is left holding the last record.
Snapshot CopyKeptRecords(int source, int scratch, int attempt, const RebuildSettings& settings,
                         ProfileRecord& currentRecord) {
    Snapshot seen;
    seen.identity = IdentityOf(source);
    seen.size = FileSize(source);
    const int64_t count = seen.size / static_cast<int64_t>(RecordSize);
    const int64_t chunk = std::max<int64_t>(1, settings.chunkRecords);
    std::vector<uint8_t> in(static_cast<size_t>(chunk) * RecordSize);
    std::vector<uint8_t> out;
    out.reserve(in.size());
    int64_t written = 0;
    for (int64_t first = 0; first < count; first += chunk) {
        const int64_t n = std::min(chunk, count - first);
        const size_t bytes = static_cast<size_t>(n) * RecordSize;
        const size_t got =
            ReadAt(source, in.data(), bytes, first * static_cast<int64_t>(RecordSize));
        std::fill(in.begin() + static_cast<std::ptrdiff_t>(got),
                  in.begin() + static_cast<std::ptrdiff_t>(bytes), uint8_t{0});
        seen.chunks.push_back(Fingerprint(in.data(), got));
        for (size_t r = 0; r < static_cast<size_t>(n); ++r) {
            const uint8_t* record = in.data() + r * RecordSize;
            if (!IsMarkedDeleted(record)) out.insert(out.end(), record, record + RecordSize);
        }
        WriteWhole(scratch, out, written);
        written += static_cast<int64_t>(out.size());
        out.clear();
        std::copy_n(in.data() + bytes - RecordSize, RecordSize, currentRecord.bytes.data());
        if (settings.afterChunk) settings.afterChunk(attempt, first + n);
    }
    return seen;
}

// True when the profile file at the target is still the file copied, of the same size, with
// the same bytes in every chunk that was copied.
bool Unchanged(int source, const std::string& target, const Snapshot& seen, int64_t chunkRecords) {
    if (IdentityAt(target) != seen.identity || FileSize(source) != seen.size) return false;
    const int64_t count = seen.size / static_cast<int64_t>(RecordSize);
    const int64_t chunk = std::max<int64_t>(1, chunkRecords);
    std::vector<uint8_t> in(static_cast<size_t>(chunk) * RecordSize);
    size_t index = 0;
    for (int64_t first = 0; first < count; first += chunk, ++index) {
        const size_t bytes = static_cast<size_t>(std::min(chunk, count - first)) * RecordSize;
        const size_t got =
            ReadAt(source, in.data(), bytes, first * static_cast<int64_t>(RecordSize));
        if (index >= seen.chunks.size() || Fingerprint(in.data(), got) != seen.chunks[index])
            return false;
    }
    return true;
}

// Copies once and, when the profile file did not change meanwhile, puts the copy in its
// place. Returns false when the file changed during the copy (the copy is then dropped).
bool TryRebuild(RecordFiles& files, ProfileRecord& currentRecord, const RebuildSettings& settings,
                int attempt) {
    files.OpenRecordFile(ProfileFileName, ProfileChannel);
    const int source = files.Descriptor(ProfileChannel);
    // A symbolic link stays: the file it leads to is the one replaced, by a copy made beside it.
    const std::string target = RealPath(ResolvePath(ProfileFileName).hostPath);
    const std::string directory = DirectoryOf(target);
    ScratchFile scratch(directory);
    const Snapshot seen = CopyKeptRecords(source, scratch.fd(), attempt, settings, currentRecord);
    ApplyOwnership(scratch.fd(), OwnershipOf(source));
    SyncFile(scratch.fd());
    const bool unchanged = Unchanged(source, target, seen, settings.chunkRecords);
    files.CloseAllFiles();
    if (!unchanged) return false;
    scratch.Close();
    scratch.RenameOver(target);
    SyncDirectory(directory);
    return true;
}

// Shows the rebuild's notice on row 23, leaving the colours at 15 on 4.
void ShowNotice(Console& console) {
    console.SetColours(7, 0);
    console.ClearRow(NoticeRow);
    console.SetColours(15, 4);
    console.PrintCentered(NoticeRow, Notice);
    console.Refresh(); // the copy prints nothing: show the notice while it runs
}

} // namespace

// Shows the notice and replaces KELVARO.USR by a copy without the records marked deleted.
void RebuildProfileFile(Console& console, RecordFiles& files, ProfileRecord& currentRecord) {
    RebuildProfileFile(console, files, currentRecord, RebuildSettings{});
}

// The same with settings of its own.
void RebuildProfileFile(Console& console, RecordFiles& files, ProfileRecord& currentRecord,
                        const RebuildSettings& settings) {
    ShowNotice(console);
    CloseOnFailure closeOnFailure(files);
    const int attempts = std::max(1, settings.maxAttempts);
    for (int attempt = 1; attempt <= attempts; ++attempt)
        if (TryRebuild(files, currentRecord, settings, attempt)) return;
    // Other programs kept changing the file: it is left as they wrote it.
    throw Failure(ErrorCode::PermissionDenied);
}

} // namespace qb
