#pragma once
// What a typed picture name comes to, by the one rule Review's U and --picture share: more than
// 12 characters is refused; a blank first removes the picture; any other name must find an
// ordinary file in the picture directory (wildcards, sub-directories and the 8.3 shaping as the
// search has them) and is then stored exactly as typed.

#include <string>
#include <string_view>

namespace quimbret {

// The verdict on a typed picture name.
enum class PictureVerdict {
    Store,      // stored is the field's new text (the name as typed, or blanks to remove)
    TooLong,    // more than the field's 12 characters
    NoSuchFile, // no ordinary file of the picture directory matches it
};

struct PictureChoice {
    PictureVerdict verdict = PictureVerdict::NoSuchFile;
    std::string stored; // with Store: what goes into the picture field
};

// Decides on a non-empty typed picture name. A name the file system's rules reject raises
// "Bad file name", as the search does.
PictureChoice ChoosePicture(const std::string& pictureDirectory, std::string_view typed);

} // namespace quimbret
