// Feeds random picture names to the name check and search, in a small picture directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "files/file_search.h"
#include "system/errors.h"

namespace {
// Builds PICS with a few files, a hidden file and a sub-directory, once, and works in it.
void Prepare() {
    char templ[] = "/tmp/quimbret-fuzz.XXXXXX";
    if (!mkdtemp(templ) || chdir(templ) != 0) std::abort();
    mkdir("PICS", 0755);
    mkdir("PICS/SUB", 0755);
    for (const char* name :
         {"PICS/ALICE.PCX", "PICS/bob.gif", "PICS/.hidden", "PICS/SUB/LONGNAME.JPEG", "PICS/NOEXT"})
        std::ofstream(name) << "x";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Prepare(), true);
    (void)ready;
    if (size > 200) return 0;
    const std::string name = "PICS\\" + std::string(reinterpret_cast<const char*>(data), size);
    try {
        quimbret::AnyFileMatches(name);
    } catch (const quimbret::Failure& failure) {
        if (failure.code != quimbret::ErrorCode::BadFileName &&
            failure.code != quimbret::ErrorCode::DeviceUnavailable)
            std::abort();
    }
    return 0;
}
