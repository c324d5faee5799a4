#include "module/screen_parts.h"

namespace bh {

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

void CommandPrompt(Terminal& t, std::string_view place, std::string_view hint, std::string_view name) {
  t.SetColor(5, 0);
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

bool AreYouSure(Terminal& t) {
  t.SetColor(2, 0);
  t.Print("  Are you sure? ");
  t.SetColor(8, 0);
  t.Print("(Y/N)");
  t.SetColor(2, 0);
  t.Print(" : ");
  t.SetColor(10, 0);
  const char key = t.GetKey();
  return key == 'Y' || key == 'y';
}

}  // namespace bh
