#pragma once
// Whether an operation run as a command writes its changes or only tells them (--dry-run).

namespace quimbret {

// Whether changes are written or only told.
enum class ChangeMode { Write, DryRun };

} // namespace quimbret
