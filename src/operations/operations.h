#pragma once
// The maintenance operations of the main menu and the profile screen.

namespace quimbret {

struct Context;

// Clears the screen and draws the banner, the labels and the picture line of currentRecord.
void ShowProfile(Context& context);
// Draws the answers of currentRecord beside the labels.
void ShowAnswers(Context& context);
// Menu choice 1: find profiles by name, show each, delete or set its picture.
void ReviewProfiles(Context& context);
// Menu choice 2: mark deleted the inactive profiles and those older than a number of days.
void PurgeProfiles(Context& context);
// Menu choice 3: blank every live profile's answers.
void ResetQuestions(Context& context);

} // namespace quimbret
