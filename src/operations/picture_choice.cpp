// The picture name rule shared by Review's U and the --picture command.

#include "operations/picture_choice.h"

#include "data/profile_record.h"
#include "files/file_search.h"

namespace quimbret {

// Decides on a non-empty typed picture name.
PictureChoice ChoosePicture(const std::string& pictureDirectory, std::string_view typed) {
    if (typed.size() > fields::pictureFile.width) return {PictureVerdict::TooLong, {}};
    if (!typed.empty() && typed.front() == ' ')
        return {PictureVerdict::Store, std::string(fields::pictureFile.width, ' ')};
    if (!AnyFileMatches(pictureDirectory + std::string(typed)))
        return {PictureVerdict::NoSuchFile, {}};
    return {PictureVerdict::Store, std::string(typed)};
}

} // namespace quimbret
