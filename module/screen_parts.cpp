/*
 * Builds screen fragments by calls on the Terminal it is handed and keeps no state between calls.
 * A colour set here stays set on return, so the order of SetColor and Print matters to whatever
 * the caller prints next. A wait for a key can also end in bh::Ending, thrown by the terminal.
 */
#include "module/screen_parts.h"

namespace bh {

std::string Rule(size_t length, std::string_view pattern) {
  std::string rule;
  // The pattern must not be empty, as its size is the divisor; 73 characters of "-=" end on "-",
  // since index 72 is even.
  for (size_t i = 0; i < length; ++i) rule.push_back(pattern[i % pattern.size()]);
  return rule;
}

void Pause(Terminal& t, std::string_view indent) {
  t.Print(indent);
  // Unlike Terminal::PauseMore, this leaves the prompt standing and the cursor behind it.
  t.Print("<MORE>");
  t.GetKey();
}

char MenuKey(Terminal& t, std::string_view commands) {
  for (;;) {
    char key = t.GetKey();
    if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    if (commands.find(key) != std::string_view::npos) return key;
  }
}

void ScreenHeading(Terminal& t, std::string_view title, std::string_view place) {
  t.SetColor(15, 0);
  t.ClearScreen();
  t.Print(title);
  t.SetColor(2, 0);
  t.PrintLine(place);
}

void HotkeyLine(Terminal& t, std::string_view lead, char letter, std::string_view rest) {
  t.Print(lead);
  t.SetColor(5, 0);
  t.Print(std::string_view(&letter, 1));
  t.SetColor(2, 0);
  t.PrintLine(rest);
}

void CommandPrompt(Terminal& t, std::string_view place, std::string_view hint, std::string_view name,
                   int emptyLines) {
  t.SetColor(5, 0);
  for (int i = 0; i < emptyLines; ++i) t.PrintLine();
  t.PrintLine(place);
  t.SetColor(8, 0);
  t.PrintLine(hint);
  t.PrintLine();
  t.SetColor(2, 0);
  t.Print("  Your command, ");
  t.SetColor(10, 0);
  t.Print(name);
  t.SetColor(2, 0);
  t.Print("?  : ");
}

void NumberTooLarge(Terminal& t) {
  t.SetColor(12, 0);
  t.PrintLine("  Sorry, too large!");
  t.SetColor(2, 0);
  t.PrintLine();
  Pause(t, "  ");
}

bool AreYouSure(Terminal& t) {
  t.SetColor(2, 0);
  t.Print("  Are you sure? ");
  t.SetColor(8, 0);
  t.Print("(Y/N)");
  t.SetColor(2, 0);
  t.Print(" : ");
  t.SetColor(10, 0);
  const char key = t.GetKey();
  // Any key but Y or y, Enter included, means no.
  return key == 'Y' || key == 'y';
}

}  // namespace bh
