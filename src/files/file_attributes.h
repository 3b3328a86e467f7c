#pragma once
// What other programs need of a file besides its bytes: its owner and group, permission bits,
// extended attributes (the ACL included) and its being the only name of its content.

#include <cstdint>

#include "files/files.h"

namespace quimbret {

// The number of names (hard links) of an open file.
int64_t LinkCount(int fd);
// Gives a new file the owner, group and permission bits of another, exactly: raises
// "Permission denied" when this process may not give it that owner or group.
void KeepOwnership(int to, const FileOwnership& ownership);
// Makes the extended attributes of one open file (the ACL included) those of another: every
// one is copied, and any the target has that the source lacks is removed. Raises "Permission
// denied" when one may not be set by this process.
void CopyExtendedAttributes(int from, int to);

} // namespace quimbret
