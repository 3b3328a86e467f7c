// Review and edit: find profiles by name, show each, delete it or set or remove its picture.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "data/write_session.h"
#include "operations/audit.h"
#include "operations/context.h"
#include "operations/letters.h"
#include "operations/operations.h"
#include "operations/picture_choice.h"
#include "operations/rebuild_notice.h"
#include "system/diagnostics.h"
#include "system/errors.h"

namespace quimbret {

namespace {

constexpr std::string_view SearchPrompt = "Enter FULL or PARTIAL User name (! = ALL Users): ";
constexpr std::string_view AllUsersPrompt =
    "[ENTER] to Continue, (D)elete, (U)pdate Picture Field, (Q)uit to Menu ";
constexpr std::string_view NamePrompt =
    "[ENTER] to Continue, (D)elete, (U)pdate Picture Field, (Q)uit";
constexpr std::string_view PicturePrompt =
    "Enter Picture File name OR SPACEBAR to Remove Picture: ";

// What the walk does after a record was shown.
enum class Next { NextRecord, Quit };
// What the picture prompt leads to.
enum class PictureOutcome { NextRecord, ShowAgain };

struct Review {
    Context& context;
    WriteSession& writer;
    std::string searchText;
    bool allUsers = false;
    int64_t deletedCount = 0;
    bool replaced = false; // the file was replaced under the review: nothing more is changed
};

// True when the record is to be shown: every record in all-users mode, else a name holding the
// text.
bool Matches(const Review& review, const ProfileRecord& record) {
    if (review.allUsers) return true;
    const std::string name = UpperLetters(FieldText(record, fields::userName));
    return name.find(review.searchText) != std::string::npos;
}

// Says on stderr (at the end) and in the log that a change was not made because another copy
// replaced the file since the record was shown.
void RefuseReplaced(Review& review, int64_t r, std::string_view what) {
    Context& context = review.context;
    LogRefused(context, r, context.currentRecord,
               std::string(what) + ": KELVARO.USR was replaced by another copy since the record "
                                   "was shown; nothing was changed");
    Failure warning(ErrorCode::PermissionDenied);
    warning.NameFile(ProfileFileName);
    warning.detail = "review: " + std::string(what) + " of record " + std::to_string(r) +
                     " not made: the file was replaced by another copy since it was shown; "
                     "nothing was changed";
    WarnAtEnd(warning);
    review.replaced = true;
}

// Changes record r through the writer while, under its lock, it is still the profile on screen:
// the file is the one it was read from, and the record there has its name and is not deleted
// meanwhile. The record on screen becomes the record as written. False, with the record on screen
// left as it is, when it is not.
bool ChangeShownRecord(Review& review, int64_t r, Field field, std::string_view what,
                       const std::function<void(ProfileRecord&)>& set) {
    Context& context = review.context;
    const ProfileRecord shown = context.currentRecord;
    const RecordChange change{field, [&](int64_t, ProfileRecord& record) {
                                  if (record.DeletedFlag() != 0) return false;
                                  if (FieldView(record, fields::userName) !=
                                      FieldView(shown, fields::userName))
                                      return false;
                                  set(record);
                                  return true;
                              }};
    ProfileRecord written;
    switch (review.writer.ChangeShown(r, change, written)) {
    case ShownChange::Changed:
        context.currentRecord = written;
        return true;
    case ShownChange::Replaced:
        RefuseReplaced(review, r, what);
        return false;
    case ShownChange::Declined:
    case ShownChange::Gone:
        break;
    }
    LogRefused(context, r, context.currentRecord,
               std::string(what) + ": the record is no longer in the file");
    return false;
}

// Marks record r deleted; counts it for the rebuild only when it was written.
void DeleteRecord(Review& review, int64_t r) {
    if (ChangeShownRecord(review, r, fields::deletedFlag, "delete",
                          [](ProfileRecord& record) { record.SetDeletedFlag(1); }))
        ++review.deletedCount;
}

// Stores a picture name in record r.
void StorePicture(Review& review, int64_t r, std::string_view picture) {
    ChangeShownRecord(review, r, fields::pictureFile, "picture", [&](ProfileRecord& record) {
        StoreText(record, fields::pictureFile, picture);
    });
}

// Draws the record again and asks for a picture name; stores it when it is accepted.
PictureOutcome UpdatePicture(Review& review, int64_t r) {
    Context& context = review.context;
    Console& console = context.console;
    ShowProfile(context);
    ShowAnswers(context);
    console.SetColours(11, 0);
    console.MoveCursor(24, 5);
    console.PrintText(PicturePrompt, false);
    console.SetColours(15, 0);
    const std::string name = console.ReadLine();

    if (name.empty()) return PictureOutcome::NextRecord;
    const PictureChoice choice = ChoosePicture(context.configuration.pictureDirectory, name);
    if (choice.verdict == PictureVerdict::TooLong) return PictureOutcome::ShowAgain;
    if (choice.verdict == PictureVerdict::NoSuchFile) {
        LogRefused(context, r, context.currentRecord,
                   "picture " + QuotedField(name) + ": no such file in the picture directory");
        return PictureOutcome::ShowAgain;
    }
    const std::string& picture = choice.stored;
    StorePicture(review, r, picture);
    return PictureOutcome::ShowAgain;
}

// Prints the action prompt of the mode on row 24.
void PrintActionPrompt(const Review& review) {
    Console& console = review.context.console;
    console.ClearRow(24);
    console.SetColours(11, 0);
    if (review.allUsers) {
        console.MoveCursor(24, 1);
        console.PrintText(AllUsersPrompt, false);
    } else {
        console.PrintCentered(24, NamePrompt);
    }
}

// Shows record r and acts on the operator's answers until the walk moves on or quits.
Next ShowAndAsk(Review& review, int64_t r) {
    Context& context = review.context;
    Console& console = context.console;
    bool draw = true;
    for (;;) {
        if (draw) {
            ShowProfile(context);
            ShowAnswers(context);
            draw = false;
        }
        PrintActionPrompt(review);
        console.SetColours(15, 0);
        const std::string answer = UpperLetters(console.ReadLine());
        if (answer.empty()) return Next::NextRecord;
        if (answer == "D") {
            DeleteRecord(review, r);
            return review.replaced ? Next::Quit : Next::NextRecord;
        }
        if (answer == "Q") return Next::Quit;
        if (answer == "U") {
            const PictureOutcome outcome = UpdatePicture(review, r);
            // The records after this one are not those of the file at the name any more.
            if (review.replaced) return Next::Quit;
            if (outcome == PictureOutcome::NextRecord) return Next::NextRecord;
            draw = true;
        }
    }
}

} // namespace

// Menu choice 1: find profiles by name, show each, delete or set its picture.
void ReviewProfiles(Context& context) {
    Console& console = context.console;
    console.SetColours(13, 0);
    console.MoveCursor(15, 1);
    console.PrintText(SearchPrompt, false);
    console.SetColours(15, 0);
    const std::string line = console.ReadLine();
    if (line.empty()) return;
    AuditListener log(context, "review");
    WriteSession writer(context.changes, context.rebuildSettings, TurnTaking::AtFirstChange,
                        context.missingProfile, {&log});
    Review review{context, writer, {}, false, 0, false};
    review.searchText = UpperLetters(line);
    review.allUsers = review.searchText == "!";

    const int64_t count = writer.RecordCount();
    for (int64_t r = 1; r <= count; ++r) {
        writer.ReadRecord(r, context.currentRecord);
        if (context.currentRecord.DeletedFlag() != 0) continue;
        if (!Matches(review, context.currentRecord)) continue;
        if (ShowAndAsk(review, r) == Next::Quit) break;
    }
    // The turn is held from the first change until the rebuild has ended.
    if (review.deletedCount != 0) {
        ShowRebuildNotice(console);
        writer.Rebuild();
    }
    writer.Finish();
}

} // namespace quimbret
