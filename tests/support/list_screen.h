// What List Items must show at each of its pauses, on a terminal of any
// height: the lines it has drawn so far as one long scroll (the heading, each
// block with its item line, the row of every earlier pause, blank once that
// pause has erased itself, and the current "<MORE>"), of which the terminal
// shows the last rows. Header only, for the screen-model and tmux tests alike.
#pragma once

#include <string>
#include <vector>

#include "common/listing.h"

namespace bh::test {

// The block ShowListing draws for `listing` under item number `item`, as the
// rows read without colours.
inline std::vector<std::string> ListedBlock(int item, const Listing& listing) {
  const std::string rule(33, '-');
  std::vector<std::string> rows = {" ITEM# : " + std::to_string(item), rule,
                                   "  FOR SALE BY : " + listing.sellerName, ""};
  switch (listing.kind) {
    case 1: rows.push_back("    WEAPON : " + listing.weaponName); break;
    case 2: rows.push_back("    ARMOUR : " + listing.armourName); break;
    case 3: rows.push_back("    CHARM  : " + std::to_string(listing.charmCount)); break;
    case 4: rows.push_back("    HORSE  : 1"); break;
    case 5: rows.push_back("    FAIRY  : 1"); break;
    case 6: rows.push_back("    GEMS   : " + std::to_string(listing.gemCount)); break;
    case 7: rows.push_back("    KIDS   : " + std::to_string(listing.kidCount)); break;
    default: break;
  }
  rows.push_back("    PRICE  : " + std::to_string(listing.price));
  rows.push_back(rule);
  return rows;
}

// Every line drawn up to pause `pause` (1-based), the prompt of that pause
// last; with `erased` that prompt has been blanked again and the cursor stands
// on the line after it.
inline std::vector<std::string> ListItemsScroll(const std::vector<std::vector<std::string>>& blocks,
                                                size_t pause, bool erased = false) {
  std::vector<std::string> lines = {"", "  You go over to the Barterhold Account book and read...", ""};
  for (size_t b = 0; b < pause && b < blocks.size(); ++b) {
    lines.insert(lines.end(), blocks[b].begin(), blocks[b].end());
    lines.push_back(b + 1 == pause && !erased ? "<MORE>" : "");
  }
  if (erased) lines.push_back("");
  return lines;
}

// The rows a terminal of `rows` rows shows of `lines` drawn from its top:
// the last `rows` of them once they have scrolled it, blank rows below them
// before.
inline std::vector<std::string> ShownRows(const std::vector<std::string>& lines, int rows) {
  const size_t height = static_cast<size_t>(rows);
  std::vector<std::string> shown(lines.size() > height ? lines.end() - rows : lines.begin(), lines.end());
  shown.resize(height);
  return shown;
}

}  // namespace bh::test
