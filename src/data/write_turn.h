#pragma once
// The writing turn on KELVARO.USR: a lock file of this program's own, KELVARO.LCK, beside the
// real profile file. The copy that holds an open-file-description write lock on its first byte
// is the only writing operation on the profile file. No other program locks KELVARO.LCK, so no
// lock of theirs on KELVARO.USR (an appender's lockf to the end of the file included) can ever
// collide with the turn, and the turn never holds up one of theirs. The lock file is made with
// the profile file's owner and group, and opened to no class of users that may not write the
// profile file, so a program that cannot write KELVARO.USR cannot hold the turn either.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/files.h"

namespace quimbret {

// The lock file's name, beside the real profile file.
inline constexpr std::string_view TurnFileName = "KELVARO.LCK";

// The permission bits a lock file may have beside a profile file of these bits: read and write
// for each class of users that may write the profile file, nothing for the others.
uint32_t TurnFileMode(uint32_t profileMode);

// The writing turn, held while the object lives (or until Release).
class WriteTurn {
  public:
    WriteTurn() = default;
    WriteTurn(WriteTurn&&) noexcept = default;
    WriteTurn& operator=(WriteTurn&&) noexcept = default;
    ~WriteTurn() = default;

    // Takes the turn in a host directory, waiting up to the limit while another copy holds it and
    // calling whileHeld between tries; then raises "Permission denied" naming the holder. The
    // lock file is created like the profile file (its ownership given); one that would let in users
    // who may not write the profile file is refused with "Path/File access error" and never used.
    static WriteTurn Take(const std::string& directory, const FileOwnership& profile,
                          std::chrono::milliseconds wait, const std::function<void()>& whileHeld);
    // Tries once, without waiting: the turn, or nothing while another copy holds it.
    static std::optional<WriteTurn> TryTake(const std::string& directory,
                                            const FileOwnership& profile);

    // True while the turn is held.
    bool Held() const { return handle_.IsOpen(); }
    // The directory the turn was taken in.
    const std::string& Directory() const { return directory_; }
    // Gives the turn back (the lock goes with the lock file's descriptor).
    void Release() { handle_.CloseQuietly(); }

  private:
    WriteTurn(FileHandle handle, std::string directory)
        : handle_(std::move(handle)), directory_(std::move(directory)) {}

    FileHandle handle_;
    std::string directory_;
};

} // namespace quimbret
