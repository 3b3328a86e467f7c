// Feeds random picture names to the name check and search, in a small picture directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/file_search.h"
#include "system/errors.h"

namespace {
// The scratch directory the target works in, removed when the run ends.
std::string& ScratchDirectory() {
    static std::string directory;
    return directory;
}

// Removes the scratch directory, when the fuzzer ends the run.
void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDirectory(), ignored);
}

// Builds PICS with a few files, a hidden file and a sub-directory, once, in a scratch directory
// under TMPDIR (else /tmp) that is removed at exit, and works in it.
void Prepare() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quimbret-fuzz.XXXXXX";
    if (!mkdtemp(templ.data()) || chdir(templ.c_str()) != 0) std::abort();
    ScratchDirectory() = templ;
    std::atexit(RemoveScratch);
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
