#pragma once
// The backup of KELVARO.USR: before an operation writes its first change, the file as it was is
// kept as KELVARO.BAK beside it, one generation, so that putting it back undoes the whole
// operation, its rebuild included.

namespace quimbret {

class RecordFiles;

// The name of the backup, beside KELVARO.USR.
inline constexpr const char* BackupFileName = "KELVARO.BAK";

// The environment variable that turns the backup off when it is "0".
inline constexpr const char* BackupVariable = "QUIMBRET_BACKUP";

// True unless the environment turns the backup off.
bool BackupWantedByEnvironment();

// Keeps the profile file open on a channel, as it is now, as KELVARO.BAK beside the file the
// name KELVARO.USR leads to (beside the target of a symbolic link). A backup that cannot be
// made raises its failure and leaves the profile file and any earlier KELVARO.BAK as they were.
void KeepBackup(RecordFiles& files, int channel);

// The backup of one operation: kept at most once, just before the operation's first write, so
// that an operation that changes nothing leaves the last backup alone.
class BackupOnce {
  public:
    // An operation's backup; when not wanted, nothing is ever kept.
    explicit BackupOnce(bool wanted) : wanted_(wanted) {}
    // Keeps the backup of the file open on a channel unless it is off or already kept. A
    // failure stops the operation before its first write.
    void BeforeFirstWrite(RecordFiles& files, int channel);
    // True once the backup was kept.
    bool Kept() const { return kept_; }

  private:
    bool wanted_;
    bool kept_ = false;
};

} // namespace quimbret
