/*
 * Draws the heading, pause and error notice that screens share, and reads menu keys, all through
 * the caller's Console.
 */
#include "installer/screen_parts.h"

#include "installer/console_text.h"

namespace bh::installer {

void TitleHeading(Console& c) {
  c.ConsoleClear();
  c.ConsoleWriteLine("");
  c.ConsoleColor(15);
  c.ConsoleWriteLine("  Barterhold IGM");
  // Colour 10 is still set on return, so the caller picks its own for what follows.
  c.ConsoleColor(10);
  c.ConsoleWriteLine(kTitleRule);
  c.ConsoleWriteLine("");
}

void Pause(Console& c, PauseFor what) {
  c.ConsoleWrite("  <MORE>");
  if (what == PauseFor::kLine) {
    c.ConsoleReadLine();
  } else {
    c.ConsoleReadKey();
  }
}

void ShowIoError(Console& c, const Ending& ending) {
  c.ConsoleWriteLine("");
  c.ConsoleWriteLine("");
  c.ConsoleColor(12);
  c.ConsoleWriteLine("  " + ConsoleText(IoErrorReport(ending)));
  c.ConsoleColor(2);
  c.ConsoleWriteLine("  Nothing else was changed; your edits are kept.");
  c.ConsoleWriteLine("");
  Pause(c);
}

char MenuCommand(Console& c) {
  // Asked before the read, since it concerns the key about to be taken; a scan code is still read,
  // then dropped.
  const bool scanCode = c.ScanCodeNext();
  char key = c.ConsoleReadKey();
  if (scanCode) return 0;
  if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
  return key;
}

}  // namespace bh::installer
