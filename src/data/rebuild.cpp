// The rebuild of KELVARO.USR: a copy without the records marked deleted takes the file's place,
// and no profile that another program writes meanwhile is lost or put in the wrong place.
//
//   RebuildLock on the directory ........ a second rebuild waits here for its turn
//     | clear a TEMP left by a rebuild that was cut short (nobody else is rebuilding)
//   watch KELVARO.USR, open it, check the file opened is the file watched (else: start over)
//     | another hard link, or an owner, group or attribute that cannot be kept: Permission denied
//   copy the kept records into the scratch file (unnamed, O_TMPFILE; only this rebuild has it)
//     | look again, taking in what others wrote, until the kernel reports nothing new
//   take the write lease (granted only while nobody else has the file open or mapped;
//     |  while it is held others' opens wait) ---- held by another process: poll for up to 3 s,
//     |  without a lease: no other holder in /proc      then "Path/File access error", nothing
//     |                                                  changed, the scratch file gone
//   the last look (final: nobody can write under the lease)
//   name the scratch TEMP, exchange it with KELVARO.USR in one step
//     | an open began meanwhile (it found the old file): exchange back, release, let it in,
//     | and go back to taking the lease
//   remove the old file (now named TEMP), give the lease back, sync the directory, unlock
//
// A file so busy that opens keep coming during the last look (three let in): the new file is
// leased too and the names are exchanged before the last look, so opens find the new file and
// wait on its lease while the old one, now at TEMP, is read a last time.
//
// The copy and every look are by chunks of whole records, compared by fingerprint, so a look
// rewrites only the chunks another program changed.

#include "data/rebuild.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/profile_record.h"
#include "data/profile_file.h"
#include "system/errors.h"
#include "files/file_attributes.h"
#include "files/file_lease.h"
#include "files/files.h"
#include "files/paths.h"
#include "files/rebuild_lock.h"
#include "files/replacement_files.h"
#include "system/signals.h"

namespace quimbret {

namespace {

constexpr std::string_view ScratchFileName = "TEMP";
constexpr int ScratchCreateTries = 3;
// How many opens the rebuild lets in before it exchanges the names first.
constexpr int ExchangeFirstAfter = 3;
// How many opens the rebuild lets in before it counts the file as too busy to replace.
constexpr int MaxLeaseBreaks = 64;
// How often the rebuild looks whether another process still holds the file.
constexpr auto HolderPoll = std::chrono::milliseconds(10);
// How long an open that found the old file just before the exchange may take to reach the lease.
constexpr auto OpenerSettle = std::chrono::milliseconds(2);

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

// What the copy holds of one chunk of the profile file: the fingerprint of its bytes as
// copied, which of its records were kept, and where those stand in the scratch file.
struct ChunkCopy {
    uint64_t fingerprint = 0;
    std::vector<uint8_t> kept; // 1 for each record of the chunk that is not marked deleted
    int64_t outOffset = 0;     // byte offset of the chunk's kept records in the scratch file
};

// What the scratch file holds: a copy of which file, of how many whole records, by chunk.
struct CopyState {
    FileIdentity identity;
    int64_t count = 0;
    std::vector<ChunkCopy> chunks;
    int64_t outEnd = 0; // the scratch file's length
};

// The scratch file the copy goes into, owned by this rebuild alone: made without a name where
// the file system allows (so nothing else can find it, and a crash leaves nothing behind) and
// named TEMP only at the end; otherwise created as TEMP, exclusively. Before the exchange it
// is checked to be the very file this rebuild made. Removed unless it took the file's place.
class ScratchFile {
  public:
    // Makes the scratch file in a directory; a TEMP standing there is another program's.
    explicit ScratchFile(const std::string& directory)
        : path_(JoinPath(directory, ScratchFileName)) {
        handle_ = CreateUnnamedIn(directory);
        if (!handle_.IsOpen()) {
            handle_ = CreateExclusive(path_);
            named_ = true;
        }
        identity_ = IdentityOf(handle_.fd());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Removes the scratch file's name unless it took the file's place; puts the old file back
    // when it was exchanged first and the rebuild did not finish.
    ~ScratchFile() {
        if (placed_ || !named_) return;
        try {
            if (!exchangedWith_.empty()) ExchangeBack();
            if (IdentityAt(path_) == identity_) RemoveIfPresent(path_);
        } catch (const Failure&) {
            // Already failing or unwinding: a TEMP left behind is cleared by the next rebuild.
        }
    }

    int fd() const { return handle_.fd(); }

    // Clears whatever stands at the name TEMP (in any case) of a directory: a file left by a
    // rebuild that was cut short. Called only while holding the directory's rebuild lock, so it
    // is never the scratch file of a live rebuild.
    static void ClearStale(const std::string& directory) {
        const ResolvedPath stale = ResolveIn(directory, ScratchFileName);
        if (stale.Exists()) RemoveIfPresent(stale.hostPath);
    }

    // What putting the scratch file in place came to.
    enum class Placing { Placed, Broken, Replaced, CannotExchange };

    // Exchanges the scratch file with the target first, the last look still to come: both
    // files are leased, so from here opens find the new file and wait on its lease. The old
    // file stands at TEMP until RemoveOld; should the rebuild fail or be left before, it is
    // exchanged back.
    Placing ExchangeFirst(const std::string& target, const FileIdentity& source,
                          const WriteLease& lease) {
        if (lease.Breaking()) return Placing::Broken;
        Name();
        if (!ExchangeNames(path_, target)) return Placing::CannotExchange;
        exchangedWith_ = target;
        std::this_thread::sleep_for(OpenerSettle);
        const bool wasSource = IdentityAt(path_) == source;
        if (!wasSource || lease.Breaking()) {
            ExchangeBack();
            return wasSource ? Placing::Broken : Placing::Replaced;
        }
        return Placing::Placed;
    }

    // Puts the old file, left at TEMP by ExchangeFirst, back in place; quietly, as the rebuild
    // is already failing.
    void PutOldBack() {
        if (exchangedWith_.empty()) return;
        try {
            ExchangeBack();
        } catch (const Failure&) {
            // The destructor leaves things as they are: the new file stays in place.
        }
    }

    // Removes the old file, left at TEMP by ExchangeFirst: the scratch file stays in place.
    void RemoveOld(const FileIdentity& source) {
        placed_ = true;
        exchangedWith_.clear();
        if (IdentityAt(path_) == source) RemoveIfPresent(path_);
    }

    // Puts the scratch file in the place of the target, which must still be the source file,
    // and removes the source. With a lease held, a process that began opening the source
    // meanwhile has already found it: the names are exchanged back and it is let in.
    Placing PutInPlace(const std::string& target, const FileIdentity& source,
                       const WriteLease& lease) {
        if (lease.Breaking()) return Placing::Broken;
        Name();
        if (!ExchangeNames(path_, target)) return RenameInPlace(target, source, lease);
        // TEMP now names what stood at the target; give an open that found it before the
        // exchange the moment it needs to reach the lease.
        std::this_thread::sleep_for(OpenerSettle);
        const bool wasSource = IdentityAt(path_) == source;
        if (!wasSource || lease.Breaking()) {
            if (!ExchangeNames(path_, target)) throw Failure(ErrorCode::IllegalFunctionCall);
            return wasSource ? Placing::Broken : Placing::Replaced;
        }
        placed_ = true;
        RemoveIfPresent(path_); // the old file
        return Placing::Placed;
    }

  private:
    // Puts the old file back at the target's name and the scratch file at TEMP.
    void ExchangeBack() {
        const std::string target = exchangedWith_;
        exchangedWith_.clear();
        if (!ExchangeNames(path_, target)) throw Failure(ErrorCode::IllegalFunctionCall);
    }

    // Gives an unnamed scratch file the name TEMP (anything put there since is cleared), and
    // makes sure TEMP still names this rebuild's own scratch file: "File not found" when another
    // program removed or replaced it.
    void Name() {
        if (named_) {
            if (IdentityAt(path_) != identity_) throw Failure(ErrorCode::FileNotFound);
            return;
        }
        for (int tries = 1;; ++tries) {
            try {
                LinkUnnamed(handle_.fd(), path_);
                break;
            } catch (const Failure& failure) {
                if (failure.code != ErrorCode::FileAlreadyExists || tries == ScratchCreateTries)
                    throw;
                RemoveIfPresent(path_);
            }
        }
        named_ = true;
    }

    // Renames the scratch file over the target where names cannot be exchanged.
    Placing RenameInPlace(const std::string& target, const FileIdentity& source,
                          const WriteLease& lease) {
        if (IdentityAt(target) != source) return Placing::Replaced;
        if (lease.Breaking()) return Placing::Broken;
        RenameReplacing(path_, target);
        placed_ = true;
        return Placing::Placed;
    }

    std::string path_;
    FileHandle handle_;
    FileIdentity identity_;
    std::string exchangedWith_; // the target, while the old file stands at TEMP
    bool named_ = false;
    bool placed_ = false;
};
// Closes every channel when the rebuild is left by a failure.
class CloseOnFailure {
  public:
    // Watches the channels of a rebuild.
    explicit CloseOnFailure(ProfileSource& files) : files_(files) {}
    CloseOnFailure(const CloseOnFailure&) = delete;
    CloseOnFailure& operator=(const CloseOnFailure&) = delete;
    // Closes the channels quietly when an exception is passing through.
    ~CloseOnFailure() {
        if (std::uncaught_exceptions() <= uncaught_) return;
        try {
            files_.Close();
        } catch (const Failure&) {
            // The failure already on its way is the one reported.
        }
    }

  private:
    ProfileSource& files_;
    int uncaught_ = std::uncaught_exceptions();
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
class Copier {
  public:
    Copier(int source, int scratch, const RebuildSettings& settings, int attempt)
        : source_(source), scratch_(scratch), settings_(settings), attempt_(attempt),
          chunk_(std::max<int64_t>(1, settings.chunkRecords)),
          in_(static_cast<size_t>(chunk_) * RecordSize) {
        out_.reserve(in_.size());
    }

    // Copies the whole file.
    void CopyAll() {
        state_.identity = IdentityOf(source_);
        CopyFrom(0, FileSize(source_) / static_cast<int64_t>(RecordSize), true);
    }

    // Reads the file again and brings the copy up to date with what other programs wrote since
    // each chunk was read: a chunk whose content changed but whose deleted marks did not is
    // rewritten in place; from the first chunk whose marks changed, or where the file grew or
    // shrank, the copy is made anew. Returns the chunks brought up to date, or nothing when the
    // name now leads to another file (the copy is then of no use).
    // An empty target skips the check of the name (the file was already exchanged).
    std::optional<int64_t> TakeInChanges(const std::string& target) {
        if (!target.empty() && IdentityAt(target) != state_.identity) return std::nullopt;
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

    int source_, scratch_;
    const RebuildSettings& settings_;
    int attempt_;
    int64_t chunk_;
    std::vector<uint8_t> in_, out_;
    CopyState state_;
};

// How one try at the rebuild ended.
enum class Outcome { Done, Replaced, Busy };

// Keeps the owner, group, permission bits and extended attributes of the profile file on the
// scratch file; "Permission denied" when this process may not.
void KeepAttributes(int source, int scratch) {
    KeepOwnership(scratch, OwnershipOf(source));
    CopyExtendedAttributes(source, scratch);
}

// The file the rebuild replaces: KELVARO.USR with every symbolic link followed. A missing
// KELVARO.USR is made empty first, as opening it does.
std::string TargetFile(ProfileSource& files) {
    if (!IdentityAt(ResolvePath(ProfileFileName).hostPath)) {
        files.Open();
        files.Close();
    }
    return RealPath(ResolvePath(ProfileFileName).hostPath);
}

// Waits until no other process holds the profile file, then holds it with the lease where the
// kernel grants one. Raises "Path/File access error" when others still hold it after the wait.
LeaseAnswer WaitForSoleHold(WriteLease& lease, const FileIdentity& identity, int source,
                            const RebuildSettings& settings) {
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        const LeaseAnswer answer = settings.leases ? lease.Take() : LeaseAnswer::NotPossible;
        if (answer == LeaseAnswer::Granted) return answer;
        if (answer == LeaseAnswer::NotPossible && !OthersHoldFile(identity, source)) return answer;
        if (std::chrono::steady_clock::now() - since >= settings.holderWait)
            throw Failure(ErrorCode::PathFileAccessError);
        if (settings.whileHeld) settings.whileHeld();
        ThrowIfSignalled();
        std::this_thread::sleep_for(HolderPoll);
    }
}

// The last step for a file too busy for the last look to end before the next open: the names
// are exchanged first, while both files are leased, so that opens find the new file and wait
// on its lease while the old one is read a last time. Returns nothing when the names cannot be
// exchanged (the lease is still held) or when an open began on the old file first (the lease
// was given back to let it in).
std::optional<Outcome> ExchangeThenLook(ProfileSource& files, ScratchFile& scratch, Copier& copier,
                                        WriteLease& lease, const std::string& target,
                                        const FileIdentity& identity, int64_t& kept) {
    WriteLease newLease(scratch.fd());
    if (newLease.Take() != LeaseAnswer::Granted) return std::nullopt;
    switch (scratch.ExchangeFirst(target, identity, lease)) {
    case ScratchFile::Placing::Placed:
        break;
    case ScratchFile::Placing::Broken:
        lease.Release();
        return std::nullopt;
    case ScratchFile::Placing::Replaced:
        files.Close();
        return Outcome::Replaced;
    case ScratchFile::Placing::CannotExchange:
        return std::nullopt;
    }
    try {
        copier.TakeInChanges(std::string());
        KeepAttributes(files.fd(), scratch.fd());
        SyncFile(scratch.fd());
    } catch (...) {
        // The old file goes back in place while opens still wait on the new one's lease.
        scratch.PutOldBack();
        throw;
    }
    scratch.RemoveOld(identity);
    kept = copier.KeptCount();
    files.Close();
    newLease.Release(); // the opens waiting on the new file go on
    SyncDirectory(DirectoryOf(target));
    return Outcome::Done;
}

// Copies the kept records and puts the copy in place of the profile file: see the drawing at
// the top of this file.
Outcome TryRebuild(ProfileSource& files, const RebuildSettings& settings, int attempt,
                   int64_t& kept) {
    // A symbolic link stays: the file it leads to is the one replaced, by a copy made beside it.
    const std::string target = TargetFile(files);
    const std::string directory = DirectoryOf(target);
    const RebuildLock lock(directory);
    if (lock.Held()) ScratchFile::ClearStale(directory);

    // Watch first, then open, then make sure the file opened is the file watched.
    const std::optional<FileIdentity> watched = IdentityAt(target);
    ChangeWatch watch(target);
    if (settings.afterWatch) settings.afterWatch();
    files.Open();
    const int source = files.fd();
    const FileIdentity identity = IdentityOf(source);
    if (watched != identity) {
        files.Close();
        return Outcome::Replaced;
    }
    // Another name would keep the old content; refused before anything changes.
    if (LinkCount(source) > 1) throw Failure(ErrorCode::PermissionDenied);

    ScratchFile scratch(directory);
    KeepAttributes(source, scratch.fd());
    Copier copier(source, scratch.fd(), settings, attempt);
    copier.CopyAll();
    // Looks taking in what other programs wrote meanwhile, while they may still write; without
    // the kernel's reports, one look for what came during the copy.
    for (int look = 1; look <= std::max(1, settings.maxLooks); ++look) {
        if (watch.Sighted() ? !watch.ChangedSinceLastLook() : look > 1) break;
        if (!copier.TakeInChanges(target)) {
            files.Close();
            return Outcome::Replaced;
        }
        if (settings.afterLook) settings.afterLook(look);
    }

    // The copy reaches the disk before the lease, so the time others' opens wait is short.
    SyncFile(scratch.fd());
    WriteLease lease(source);
    for (int breaks = 0;; ++breaks) {
        const bool leased =
            WaitForSoleHold(lease, identity, source, settings) == LeaseAnswer::Granted;
        if (settings.whileSoleHolder) settings.whileSoleHolder(leased);
        if (leased && breaks >= ExchangeFirstAfter) {
            const std::optional<Outcome> outcome =
                ExchangeThenLook(files, scratch, copier, lease, target, identity, kept);
            if (outcome) return *outcome;
            if (!lease.Held()) continue; // an open began: it was let in
        }
        // The last look. Under the lease nobody can write, so it settles at once; without it,
        // what another program writes from here on may be lost. It reads the whole file even
        // when the kernel reported nothing: writes through a mapping (since closed) are never
        // reported.
        const bool reported = watch.Sighted() && watch.ChangedSinceLastLook();
        if (reported || !watch.Sighted() || leased) {
            const std::optional<int64_t> changes = copier.TakeInChanges(target);
            if (!changes) {
                files.Close();
                return Outcome::Replaced;
            }
            if (!leased && watch.Sighted() && watch.ChangedSinceLastLook()) {
                files.Close();
                return Outcome::Busy;
            }
            if (*changes) SyncFile(scratch.fd());
        }
        KeepAttributes(source, scratch.fd());
        switch (scratch.PutInPlace(target, identity, lease)) {
        case ScratchFile::Placing::Placed:
            kept = copier.KeptCount();
            files.Close(); // gives the lease back
            SyncDirectory(directory);
            return Outcome::Done;
        case ScratchFile::Placing::Replaced:
        case ScratchFile::Placing::CannotExchange: // PutInPlace renames instead
            files.Close();
            return Outcome::Replaced;
        case ScratchFile::Placing::Broken:
            // Let the waiting open in, then look again.
            lease.Release();
            if (breaks >= MaxLeaseBreaks) {
                files.Close();
                return Outcome::Busy;
            }
            break;
        }
    }
}

} // namespace

// Replaces KELVARO.USR by a copy without the records marked deleted; returns the number of
// records kept.
int64_t RebuildProfileFile(ProfileFile& file, const RebuildSettings& settings) {
    ProfileSource files(file);
    CloseOnFailure closeOnFailure(files);
    const int attempts = std::max(1, settings.maxAttempts);
    int64_t kept = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        switch (TryRebuild(files, settings, attempt, kept)) {
        case Outcome::Done:
            return kept;
        case Outcome::Replaced:
            continue; // another file took the name: copy that one
        case Outcome::Busy:
            throw Failure(ErrorCode::PermissionDenied); // it kept changing
        }
    }
    // Other programs kept putting another file in its place: it is left as they wrote it.
    throw Failure(ErrorCode::PermissionDenied);
}

} // namespace quimbret
