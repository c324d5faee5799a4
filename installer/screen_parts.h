// Pieces that several of BHINST's screens are drawn from.
#pragma once

#include "common/ending.h"
#include "installer/console.h"

namespace bh::installer {

// The 39-character rule under the title of the menu and the editor.
inline constexpr char kTitleRule[] = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

// A cleared screen with the title and its rule, then a blank line: the top of
// the editor and of the notices drawn before the menu.
void TitleHeading(Console& c);

// "  <MORE>", then a key; or, where the screen waits for it, a line ended by
// Enter (what is typed is ignored).
enum class PauseFor { kKey, kLine };
void Pause(Console& c, PauseFor what = PauseFor::kKey);

// A failed file operation in light red, with a pause; nothing else happens.
void ShowIoError(Console& c, const Ending& ending);

// One key of a menu, upper case. The second half of a function or cursor key
// is its scan code, and some scan codes are command letters (F9 67 "C", PgUp
// 73 "I", PgDn 81 "Q"): it comes back as 0, no command, so a stray key never
// installs or quits.
char MenuCommand(Console& c);

}  // namespace bh::installer
