/*
 * Runs the top menu of a visit: a loop draws the screen, waits for one accepted key and hands the
 * visit to the screen or counter chosen. When that returns, the next turn draws the menu afresh,
 * so it need not restore the screen it left. The loop has no exit of its own; Q leaves through
 * EndNormally.
 */
#include "module/selling/selling.h"
#include "module/buying/buying.h"
#include "module/atm/atm.h"
#include "module/screen_parts.h"
#include "module/visit.h"

namespace bh {

namespace {

void MenuLine(Terminal& t, char letter, const char* rest) { HotkeyLine(t, "      (", letter, rest); }

void DrawMainRoad(Visit& visit) {
  Terminal& t = visit.terminal();
  ScreenHeading(t, "  Barterhold", " - Main Road");
  t.SetColor(10, 0);
  t.PrintLine(RuleLine());
  t.SetColor(2, 0);
  t.PrintLine("  You open the heavy door and enter the large building.  As you pass the");
  t.PrintLine("  main counter, you notice a book with many entries listed in it, and a");
  t.PrintLine("  sign above it which reads \"Barterhold Accounts\".  You enter the");
  t.PrintLine("  back part of the building and see much that is for sale.  Each item");
  t.PrintLine("  with a name tag of who is selling the item, and a price tag.");
  t.PrintLine();
  MenuLine(t, 'L', ")ist Items for Sale");
  MenuLine(t, 'S', ")ell an Item of Yours");
  MenuLine(t, 'B', ")uy an Item From a Warrior");
  MenuLine(t, 'Y', ")e Old ATM Bank Machine");
  MenuLine(t, 'V', ")iew Your Stats");
  MenuLine(t, 'Q', ")uit to the Realm");
  t.PrintLine();
  t.PrintLine();
  CommandPrompt(t, "  Main Road", "  (L,S,B,Y,V,Q) (? for menu)", visit.player().name);
}

}  // namespace

[[noreturn]] void MainRoad(Visit& visit) {
  for (;;) {
    DrawMainRoad(visit);
    // MenuKey drops keys missing from this string, so a new command needs its letter here as well
    // as a case below.
    switch (MenuKey(visit.terminal(), "LSBYVQ?")) {
      case 'L': ListItems(visit); break;
      case 'S': SellCounter(visit); break;
      case 'B': BuyCounter(visit); break;
      case 'Y': AtmMenu(visit); break;
      case 'V': ShowStatistics(visit); break;
      // Without a break, a return from EndNormally would fall into default and draw the menu
      // again.
      case 'Q': EndNormally();
      default: break;  // "?": the screen again
    }
  }
}

}  // namespace bh
