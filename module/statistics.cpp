/*
 * Draws the caller's statistics screen from his player record and waits at a pause, leaving the
 * record as it is. The heading and its rule take rows 1 and 2, so both layouts count their rows
 * from 3. With ANSI the values are placed among labels already drawn; without it each row is
 * written in order. Both layouts share one table of skills and one test of which to show.
 */
#include "module/screen_parts.h"
#include "module/visit.h"

namespace bh {

namespace {

// Both layouts rely on the label's widths: the first colon stands in column 22 and the second half
// runs from column 37 to the "(" in 49, so the values go to columns 24 and 50.
struct SkillBlock {
  const char* label;
  int8_t PlayerRecord::*skill;
  int8_t PlayerRecord::*uses;
  const char* interestWord;
};

// The order is part of the data: skillInterest 1 to 3 picks entry 0 to 2.
constexpr SkillBlock kSkillBlocks[] = {
    {"  Death Knight Skills:              Uses Today: (", &PlayerRecord::deathKnightSkill,
     &PlayerRecord::deathKnightUses, "Death Knight "},
    {"  The Mystical Skills:              Use Points: (", &PlayerRecord::mysticalSkill,
     &PlayerRecord::mysticalUses, "The Mystical "},
    {"  The Thieving Skills:              Uses Today: (", &PlayerRecord::thievingSkill,
     &PlayerRecord::thievingUses, "The Thieving "},
};

// Uses left are enough to show a skill of 0. Labels and values must pass this same test, or values
// land on another skill's row.
bool Shown(const PlayerRecord& p, const SkillBlock& b) { return p.*b.uses > 0 || p.*b.skill > 0; }

// A negative skill prints nothing, leaving the gap after its label blank.
void SkillValue(Terminal& t, int8_t skill) {
  if (skill == 0) {
    t.Print("NONE");
  } else if (skill == 40) {
    t.Print("MASTERED");
  } else if (skill > 0) {
    t.PrintNumber(skill);
  }
}

// The labels first, then each value put in its place with GotoXY.
void PlaceValues(Terminal& t, const PlayerRecord& p) {
  t.SetColor(2, 0);
  t.PrintLine("  Experience    : ");
  t.PrintLine("  Level         :                   Hit Points         : (");
  t.PrintLine("  Forest Fights :                   Player Fights Left : ");
  t.PrintLine("  Gold In Hand  :                   Gold In Bank       : ");
  t.PrintLine("  Weapon        :                   Attack Strength    : ");
  t.PrintLine("  Armour        :                   Defensive Strength : ");
  t.PrintLine("  Charm         :                   Gems               : ");
  t.PrintLine();
  for (const auto& block : kSkillBlocks) {
    if (Shown(p, block)) t.PrintLine(block.label);
  }

  t.SetColor(10, 0);
  // Columns count from 1: a left label is 18 characters, so its value starts at 19; a right label
  // fills 37 to 57, so its value starts at 58.
  auto number = [&](int column, int row, int32_t value) {
    t.GotoXY(column, row);
    t.PrintNumber(value);
  };
  number(19, 3, p.experience);
  number(19, 4, p.level);
  number(19, 5, p.forestFights);
  number(19, 6, p.goldInHand);
  t.GotoXY(19, 7);
  t.Print(p.weaponName);
  t.GotoXY(19, 8);
  t.Print(p.armourName);
  number(19, 9, p.charm);

  // One column further than the other right-hand values, because this label ends in "(".
  number(59, 4, p.hitPoints);
  t.SetColor(2, 0);
  t.Print(" of ");
  t.SetColor(10, 0);
  t.PrintNumber(p.hitPointsMax);
  t.SetColor(2, 0);
  t.Print(")");

  t.SetColor(10, 0);
  number(58, 5, p.playerFights);
  number(58, 6, p.goldInBank);
  number(58, 7, p.attackStrength);
  number(58, 8, p.defensiveStrength);
  number(58, 9, p.gems);
  t.SetColor(2, 0);

  // Labels fill rows 3 to 9 and row 10 is empty. A hidden skill takes no row: with only thieving
  // shown, its values go on row 11.
  int row = 11;
  for (const auto& block : kSkillBlocks) {
    if (!Shown(p, block)) continue;
    t.GotoXY(24, row);
    t.SetColor(10, 0);
    SkillValue(t, p.*block.skill);
    t.GotoXY(50, row);
    t.PrintNumber(p.*block.uses);
    t.SetColor(2, 0);
    t.Print(")");
    ++row;
  }
}

// With ANSI off the cursor cannot go back up to a label, so the screen is drawn
// row by row, left to right, each value right after its label; GotoXY reaches
// the ANSI screen's rows and columns with line breaks and blanks, so the rows
// and columns are the same, and a value too long for its gap (a long weapon
// name) pushes the right-hand label along rather than overwriting it.
void ValuesBesideLabels(Terminal& t, const PlayerRecord& p) {
  constexpr int kRightLabel = 37;
  // A null leftName means the left value is leftNumber; a null right leaves the right half out.
  struct Row {
    const char* left;
    int32_t leftNumber;
    const std::string* leftName;
    const char* right;
    int32_t rightNumber;
  };
  const Row rows[] = {
      {"  Experience    : ", p.experience, nullptr, nullptr, 0},
      {"  Level         : ", p.level, nullptr, "Hit Points         : (", p.hitPoints},
      {"  Forest Fights : ", p.forestFights, nullptr, "Player Fights Left : ", p.playerFights},
      {"  Gold In Hand  : ", p.goldInHand, nullptr, "Gold In Bank       : ", p.goldInBank},
      {"  Weapon        : ", 0, &p.weaponName, "Attack Strength    : ", p.attackStrength},
      {"  Armour        : ", 0, &p.armourName, "Defensive Strength : ", p.defensiveStrength},
      {"  Charm         : ", p.charm, nullptr, "Gems               : ", p.gems},
  };
  int row = 3;
  for (const Row& r : rows) {
    t.GotoXY(1, row);
    t.Print(r.left);
    if (r.leftName != nullptr) {
      t.Print(*r.leftName);
    } else {
      t.PrintNumber(r.leftNumber);
    }
    if (r.right != nullptr) {
      t.GotoXY(kRightLabel, row);
      t.Print(r.right);
      t.PrintNumber(r.rightNumber);
    }
    // Row 4 holds the hit points, whose opened bracket is closed here after the maximum.
    if (row == 4) {
      t.Print(" of ");
      t.PrintNumber(p.hitPointsMax);
      t.Print(")");
    }
    ++row;
  }
  row = 11;
  for (const auto& block : kSkillBlocks) {
    if (!Shown(p, block)) continue;
    const std::string_view label = block.label;
    t.GotoXY(1, row);
    t.Print(label.substr(0, label.find(':') + 1));
    t.GotoXY(24, row);
    SkillValue(t, p.*block.skill);
    t.GotoXY(kRightLabel, row);
    // Index 36 is column 37, where the label's second half begins.
    t.Print(label.substr(kRightLabel - 1));
    t.PrintNumber(p.*block.uses);
    t.Print(")");
    ++row;
  }
}

}  // namespace

void ShowStatistics(Visit& visit) {
  Terminal& t = visit.terminal();
  const PlayerRecord& p = visit.player();
  t.ClearScreen();
  t.SetColor(15, 0);
  t.Print("  ");
  t.Print(p.name);
  t.SetColor(2, 0);
  t.PrintLine("'s Stats");
  t.SetColor(10, 0);
  t.PrintLine(RuleLine());
  if (t.ansi()) {
    PlaceValues(t, p);
  } else {
    ValuesBesideLabels(t, p);
  }

  // The cursor is still on the last value's row: the first break ends it, the second leaves an
  // empty row.
  t.PrintLine();
  t.PrintLine();
  t.SetColor(10, 0);
  t.Print("  You are currently interested in ");
  t.SetColor(15, 0);
  // Any other value would index outside the table, so no skill is named.
  if (p.skillInterest >= 1 && p.skillInterest <= 3) {
    t.Print(kSkillBlocks[p.skillInterest - 1].interestWord);
    t.SetColor(10, 0);
    t.PrintLine("skills.");
  }
  t.SetColor(2, 0);
  t.PrintLine();
  Pause(t, "  ");
}

}  // namespace bh
