// Text for the sysop's console from BHINST's shell commands (--check, --ledger,
// the error reports): names and lines from the board's files and arguments from
// the command line may hold any byte, and must neither drive the console nor
// forge a line of the report.
#pragma once

#include <string>
#include <string_view>

namespace bh::installer {

// Whether the console takes UTF-8, decided as the C library's setlocale does
// for LC_CTYPE: the first of LC_ALL, LC_CTYPE and LANG that is set and not
// empty names the locale, and its codeset (after '.', before '@') is "UTF-8"
// or "utf8" in any letter case. "C", "POSIX" or nothing set is not UTF-8.
bool ConsoleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
// The same, from this process's environment.
bool ConsoleIsUtf8();

// `text` as the console shows it: every control byte (below 32, and 127) as
// "?"; on a UTF-8 console the bytes 128 to 255 as the code page 437 characters
// the game means by them, in UTF-8; on any other console the bytes 128 to 159
// (C1 controls to an 8-bit terminal, as ESC is to any) as "?" and the rest as
// they are.
std::string ConsoleText(std::string_view text, bool utf8);
std::string ConsoleText(std::string_view text);

}  // namespace bh::installer
