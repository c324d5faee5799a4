// Pieces that several screens of the visit are drawn from, each in the colours
// those screens give it.
#pragma once

#include <string_view>

#include "module/door/terminal.h"

namespace bh {

// The title line that begins a counter's screen: the screen cleared in white,
// `title` in white, `place` in green to the end of the line.
void ScreenHeading(Terminal& t, std::string_view title, std::string_view place);

// `lead`, the hotkey `letter` in magenta, the rest of the line in green.
void HotkeyLine(Terminal& t, std::string_view lead, char letter, std::string_view rest);

// The foot of a menu: the place's name in magenta, its key hint in dark grey, an
// empty line, then "  Your command, <name>?  : " with the name in light green.
void CommandPrompt(Terminal& t, std::string_view place, std::string_view hint, std::string_view name);

// "  Are you sure? (Y/N) : " (the hint in dark grey), then one key, awaited in
// light green; true for Y or y.
bool AreYouSure(Terminal& t);

}  // namespace bh
