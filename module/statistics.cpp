/*
 * Draws the caller's statistics screen in two passes: the label lines go out first from top to
 * bottom, then each value is placed among them by cursor position. The rows and columns of the
 * second pass therefore depend on the order and exact width of the labels. One table of skill
 * blocks serves both passes and the closing line about interest, and the same test chooses the
 * blocks in each pass, so that labels and values stay level. The player record is only read.
 */
#include "module/screen_parts.h"
#include "module/visit.h"

namespace bh {

namespace {

// The member pointers let one loop read any of the three skills from a record. The interest word
// ends in a space because "skills." is printed straight after it.
struct SkillBlock {
  const char* label;
  int8_t PlayerRecord::*skill;
  int8_t PlayerRecord::*uses;
  const char* interestWord;
};

// The order is part of the meaning: skillInterest less one is the index here, so an interest of 2
// gives "The Mystical ".
constexpr SkillBlock kSkillBlocks[] = {
    {"  Death Knight Skills:              Uses Today: (", &PlayerRecord::deathKnightSkill,
     &PlayerRecord::deathKnightUses, "Death Knight "},
    {"  The Mystical Skills:              Use Points: (", &PlayerRecord::mysticalSkill,
     &PlayerRecord::mysticalUses, "The Mystical "},
    {"  The Thieving Skills:              Uses Today: (", &PlayerRecord::thievingSkill,
     &PlayerRecord::thievingUses, "The Thieving "},
};

bool Shown(const PlayerRecord& p, const SkillBlock& b) { return p.*b.uses > 0 || p.*b.skill > 0; }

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

  // Column 59, not 58 as in the rows below, because this label ends in an opening bracket.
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

  // The name, the rule, seven label lines and an empty line fill rows 1 to 10. The row advances
  // only for a block that is shown, as the labels did.
  int row = 11;
  for (const auto& block : kSkillBlocks) {
    if (!Shown(p, block)) continue;
    t.GotoXY(24, row);
    t.SetColor(10, 0);
    const int8_t skill = p.*block.skill;
    if (skill == 0) {
      t.Print("NONE");
    } else if (skill == 40) {
      t.Print("MASTERED");
    } else if (skill > 0) {
      t.PrintNumber(skill);
    }
    t.GotoXY(50, row);
    t.PrintNumber(p.*block.uses);
    t.SetColor(2, 0);
    t.Print(")");
    ++row;
  }

  t.PrintLine();
  t.PrintLine();
  t.SetColor(10, 0);
  t.Print("  You are currently interested in ");
  t.SetColor(15, 0);
  // The range check keeps the index inside the three-entry table.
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
