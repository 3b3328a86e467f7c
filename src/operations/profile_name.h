#pragma once
// Which profiles a name typed for a command stands for: the name field without its trailing
// blanks, the letters a to z compared without regard to case, every other byte exactly (the
// way Review compares a search text).

#include <string_view>

namespace quimbret {

struct ProfileRecord;

// True when the record's name, its trailing blanks dropped, is exactly the given name.
bool NameIs(const ProfileRecord& record, std::string_view name);

} // namespace quimbret
