// The rebuild of KELVARO.USR as far as records go: which records are kept, and the copy of
// them, by chunks of whole records compared by fingerprint, so that each later look rewrites
// only the chunks another program changed. Putting the copy in the file's place, with no write
// of another program lost, is the replacement protocol's (files/shared_file_replacement.h).

#include "data/rebuild.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "data/profile_file.h"
#include "data/profile_record.h"
#include "files/files.h"
#include "files/paths.h"
#include "files/shared_file_replacement.h"
#include "system/diagnostics.h"
#include "system/errors.h"
#include "system/signals.h"

namespace quimbret {

namespace {

// The fingerprint of a chunk's bytes (XXH3, 64 bits): a chunk whose fingerprint is unchanged
// is taken as unchanged.
uint64_t Fingerprint(const uint8_t* data, size_t size) {
    return XXH3_64bits(data, size);
}

// True when the record's deleted word is nonzero (either of its bytes set).
bool IsMarkedDeleted(const uint8_t* record) {
    return record[fields::deletedFlag.offset] != 0 || record[fields::deletedFlag.offset + 1] != 0;
}

// What the copy holds of one chunk of the profile file: the fingerprint of its bytes as
// copied, which of its records were kept, and where those stand in the scratch file.
struct ChunkCopy {
    uint64_t fingerprint = 0;
    std::vector<uint8_t> kept; // 1 for each record of the chunk that is not marked deleted
    int64_t outOffset = 0;     // byte offset of the chunk's kept records in the scratch file
};

// What the scratch file holds: a copy of how many whole records, by chunk.
struct CopyState {
    int64_t count = 0;
    std::vector<ChunkCopy> chunks;
    int64_t outEnd = 0; // the scratch file's length
};

// Writes a block of whole records at an offset; fewer bytes written is "Disk full".
void WriteWhole(int fd, const std::vector<uint8_t>& block, int64_t offset) {
    if (block.empty()) return;
    if (WriteAt(fd, block.data(), block.size(), offset) != block.size())
        throw Failure(ErrorCode::DiskFull);
}

// Reads the whole records of chunk c (of count records) into a buffer; returns how many.
// Bytes the file no longer holds read as zeros.
size_t ReadChunk(int source, int64_t c, int64_t count, int64_t chunk, std::vector<uint8_t>& in) {
    const int64_t first = c * chunk;
    const size_t n = static_cast<size_t>(std::min(chunk, count - first));
    const size_t bytes = n * RecordSize;
    const size_t got = ReadAt(source, in.data(), bytes, first * static_cast<int64_t>(RecordSize));
    std::fill(in.begin() + static_cast<std::ptrdiff_t>(got),
              in.begin() + static_cast<std::ptrdiff_t>(bytes), uint8_t{0});
    return n;
}

// Which of n records in a buffer are not marked deleted.
std::vector<uint8_t> KeptRecords(const std::vector<uint8_t>& in, size_t n) {
    std::vector<uint8_t> kept(n);
    for (size_t r = 0; r < n; ++r)
        kept[r] = IsMarkedDeleted(in.data() + r * RecordSize) ? 0 : 1;
    return kept;
}

// Writes the kept records of a buffer, in order, at an offset of the scratch file; returns the
// bytes written.
int64_t WriteKept(int scratch, const std::vector<uint8_t>& in, const std::vector<uint8_t>& kept,
                  int64_t offset, std::vector<uint8_t>& out) {
    out.clear();
    for (size_t r = 0; r < kept.size(); ++r)
        if (kept[r])
            out.insert(out.end(), in.data() + r * RecordSize, in.data() + (r + 1) * RecordSize);
    WriteWhole(scratch, out, offset);
    return static_cast<int64_t>(out.size());
}

// The rebuild's copy of the profile file into the scratch file, by chunks of whole records.
class Copier : public ReplacementCopy {
  public:
    Copier(const RebuildSettings& settings, int attempt)
        : settings_(settings), attempt_(attempt),
          chunk_(std::max<int64_t>(1, settings.chunkRecords)),
          in_(static_cast<size_t>(chunk_) * RecordSize) {
        out_.reserve(in_.size());
    }

    // Copies the whole file.
    void CopyAll(int source, int scratch) override {
        source_ = source;
        scratch_ = scratch;
        CopyFrom(0, FileSize(source_) / static_cast<int64_t>(RecordSize), true);
    }

    // Reads the file again and brings the copy up to date with what other programs wrote since
    // each chunk was read: a chunk whose content changed but whose deleted marks did not is
    // rewritten in place; from the first chunk whose marks changed, or where the file grew or
    // shrank, the copy is made anew. Returns the chunks brought up to date.
    int64_t TakeInChanges(int source, int scratch) override {
        source_ = source;
        scratch_ = scratch;
        const int64_t count = FileSize(source_) / static_cast<int64_t>(RecordSize);
        size_t recopyFrom = state_.chunks.size();
        if (count != state_.count)
            recopyFrom =
                std::min(recopyFrom, static_cast<size_t>(std::min(count, state_.count) / chunk_));
        int64_t changes = 0;
        for (size_t c = 0; c < recopyFrom; ++c) {
            ChunkCopy& copy = state_.chunks[c];
            const size_t n = ReadChunk(source_, static_cast<int64_t>(c), state_.count, chunk_, in_);
            const uint64_t fingerprint = Fingerprint(in_.data(), n * RecordSize);
            if (fingerprint == copy.fingerprint) continue;
            if (KeptRecords(in_, n) != copy.kept) {
                recopyFrom = c;
                break;
            }
            WriteKept(scratch_, in_, copy.kept, copy.outOffset, out_);
            copy.fingerprint = fingerprint;
            ++changes;
        }
        if (recopyFrom < state_.chunks.size() || count != state_.count) {
            CopyFrom(recopyFrom, count, false);
            ++changes;
        }
        return changes;
    }

    // The number of records the scratch file holds.
    int64_t KeptCount() const { return state_.outEnd / static_cast<int64_t>(RecordSize); }

  private:
    // Copies chunks from a chunk number to the end of a file of count records, replacing what
    // the scratch file held from there on; the settings' hook hears of the first copy's chunks.
    void CopyFrom(size_t firstChunk, int64_t count, bool firstCopy) {
        if (firstChunk < state_.chunks.size()) {
            state_.outEnd = state_.chunks[firstChunk].outOffset;
            state_.chunks.resize(firstChunk);
            TruncateFile(scratch_, state_.outEnd);
        }
        state_.count = count;
        for (int64_t c = static_cast<int64_t>(firstChunk); c * chunk_ < count; ++c) {
            // A terminating signal ends the first copy at once: nothing is in place yet, and the
            // scratch file goes with the unwinding. Later looks run to their end.
            if (firstCopy) ThrowIfSignalled();
            const size_t n = ReadChunk(source_, c, count, chunk_, in_);
            ChunkCopy copy;
            copy.fingerprint = Fingerprint(in_.data(), n * RecordSize);
            copy.kept = KeptRecords(in_, n);
            copy.outOffset = state_.outEnd;
            state_.outEnd += WriteKept(scratch_, in_, copy.kept, copy.outOffset, out_);
            state_.chunks.push_back(std::move(copy));
            if (firstCopy && settings_.afterChunk)
                settings_.afterChunk(attempt_, c * chunk_ + static_cast<int64_t>(n));
        }
    }

    int source_ = -1, scratch_ = -1;
    const RebuildSettings& settings_;
    int attempt_;
    int64_t chunk_;
    std::vector<uint8_t> in_, out_;
    CopyState state_;
};

// Closes the rebuild's descriptor when the rebuild is left by a failure.
class CloseOnFailure {
  public:
    // Watches the descriptor of a rebuild.
    explicit CloseOnFailure(ProfileSource& files) : files_(files) {}
    CloseOnFailure(const CloseOnFailure&) = delete;
    CloseOnFailure& operator=(const CloseOnFailure&) = delete;
    // Closes the descriptor quietly when an exception is passing through.
    ~CloseOnFailure() {
        if (std::uncaught_exceptions() <= uncaught_) return;
        try {
            files_.Close();
        } catch (...) {
            // The failure already on its way is the one reported.
        }
    }

  private:
    ProfileSource& files_;
    int uncaught_ = std::uncaught_exceptions();
};

} // namespace

// What the operator can do once the programs that held a rebuild up let go.
constexpr const char* RebuildWhatNext =
    "the deleted profiles stay marked, and quimbret --rebuild drops the marked profiles once "
    "they are closed";

// Replaces KELVARO.USR by a copy without the records marked deleted; returns the number of
// records kept.
int64_t RebuildProfileFile(ProfileFile& file, const RebuildSettings& settings) {
    ProfileSource files(file);
    CloseOnFailure closeOnFailure(files);
    ReplacementSettings replacing = settings;
    replacing.whatNext = RebuildWhatNext;
    const int attempts = std::max(1, settings.maxAttempts);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // The operation's own open file while it is the file at the name (so this process holds
        // one open of it and its lease can be had); else a fresh open by the link rule, which
        // makes a missing file empty.
        files.Open();
        Copier copier(settings, attempt);
        const ReplaceResult result = ForFile(ProfileFileName, [&] {
            return ReplaceOpenFile(files.fd(), ResolvePath(ProfileFileName).hostPath, copier,
                                   replacing);
        });
        try {
            files.Close();
        } catch (Failure& failure) {
            // The new file is already in place: the work is done.
            if (result.outcome != ReplaceOutcome::Done) throw;
            failure.NameFile(ProfileFileName);
            WarnAtEnd(failure);
        }
        if (result.outcome == ReplaceOutcome::Done) return copier.KeptCount();
        // Another file took the name: copy that one.
    }
    Failure failure(ErrorCode::PermissionDenied);
    failure.detail = "other programs put another file at the name " + std::to_string(attempts) +
                     " times while it was copied; nothing was changed, that file is left as "
                     "they wrote it, " +
                     RebuildWhatNext;
    throw failure;
}

} // namespace quimbret
