// The words for a KELVARO file missing from the current directory.

#include "system/wrong_directory.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace quimbret {

// Adds the directory looked in, and where to start the program, to a "File not found".
void TellWrongDirectory(Failure& failure) {
    if (failure.code != ErrorCode::FileNotFound || !failure.detail.empty()) return;
    char directory[PATH_MAX];
    const std::string here =
        ::getcwd(directory, sizeof directory) != nullptr ? directory : "the current directory";
    failure.detail =
        "not in " + here + "; start quimbret in the directory that holds the KELVARO files";
}

} // namespace quimbret
