// Pieces that several screens of the visit are drawn from, each in the colours
// those screens give it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "module/door/terminal.h"

namespace bh {

// A rule of `length` characters repeating `pattern` from its first character:
// "-=-=...-" with the default pattern, a plain line of dashes with "-".
std::string Rule(size_t length, std::string_view pattern = "-=");

// The 73-character rule under screen titles, always drawn in light green.
inline std::string RuleLine() { return Rule(73); }

// "<MORE>" after `indent`, then any key.
void Pause(Terminal& t, std::string_view indent = {});

// Waits for one of a menu's commands: `commands` holds its upper-case letters
// (and "?" when it has one), a letter counts in either case, and every other key
// is dropped without echo or redraw. Returns the command, upper case.
char MenuKey(Terminal& t, std::string_view commands);

// The title line that begins a counter's screen: the screen cleared in white,
// `title` in white, `place` in green to the end of the line.
void ScreenHeading(Terminal& t, std::string_view title, std::string_view place);

// `lead`, the hotkey `letter` in magenta, the rest of the line in green.
void HotkeyLine(Terminal& t, std::string_view lead, char letter, std::string_view rest);

// The foot of a menu: in magenta `emptyLines` empty lines and the place's name,
// its key hint in dark grey, an empty line, then "  Your command, <name>?  : "
// with the name in light green.
void CommandPrompt(Terminal& t, std::string_view place, std::string_view hint, std::string_view name,
                   int emptyLines = 0);

// A typed number beyond what its field holds, which the design would read as
// 0: "  Sorry, too large!" in light red, then a pause. Nothing has changed.
void NumberTooLarge(Terminal& t);

// "  Are you sure? (Y/N) : " (the hint in dark grey), then one key, awaited in
// light green; true for Y or y.
bool AreYouSure(Terminal& t);

}  // namespace bh
