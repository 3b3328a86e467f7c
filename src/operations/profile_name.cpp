// The exact-name rule of the commands that change named profiles.

#include "operations/profile_name.h"

#include <string>

#include "data/profile_record.h"
#include "operations/letters.h"

namespace quimbret {

// True when the record's name, its trailing blanks dropped, is exactly the given name.
bool NameIs(const ProfileRecord& record, std::string_view name) {
    return UpperLetters(TrimmedFieldText(record, fields::userName)) == UpperLetters(name);
}

} // namespace quimbret
