// The merge of the visit's copy of a record with what its file holds, field
// by field: the caller's PlayerRecord and his second-bank account.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "lord/player_record.h"
#include "lord/second_bank_record.h"

namespace bh {
namespace {

// Tests two merges that each take three copies of a record: the common base, the visit's copy and
// the copy its file now holds. Each case starts from one filled base, edits a copy per side, runs
// the merge, then compares the resulting bytes and the reported conflicts with what the case
// expects. Amounts merge by adding the visit's difference to the file's value, other fields by
// taking the side that changed, and the file's value stays on a conflict. The base is encoded and
// decoded once more before use, so that its raw bytes and its decoded fields agree.
PlayerRecord Base() {
  PlayerRecord p;
  // Every byte distinct, so that a byte taken from the wrong side shows.
  for (size_t i = 0; i < p.raw.size(); ++i) p.raw[i] = static_cast<uint8_t>(0x40 + i % 61);
  p = PlayerRecord::Decode(p.raw.data());
  p.name = "Gwendolyn";
  p.secondName = "Gwendolyn of the Realm";
  p.weaponNumber = 3;
  p.weaponName = "Short Sword";
  p.armourNumber = 2;
  p.armourName = "Leather Vest";
  p.goldInHand = 5000;
  p.goldInBank = 20000;
  p.gems = 11;
  p.charm = 20;
  p.kids = 2;
  p.forestFights = 10;
  p.attackStrength = 40;
  p.defensiveStrength = 30;
  p.horse = 1;
  p.lordStatus = 0;
  p.abortFlagA = 1;
  p.abortFlagB = 1;
  p.raw = p.Encode();
  return PlayerRecord::Decode(p.raw.data());
}

using Change = std::function<void(PlayerRecord&)>;

// The three edits run on separate copies of the same base, so the amounts in expected are
// differences from the base, not from mine or theirs.
struct PlayerCase {
  const char* name;
  Change mine;      // what the visit did
  Change theirs;    // what the game did meanwhile
  Change expected;  // the merge, from the base
  std::vector<std::string> conflicts;  // the fields named, in order
};

void None(PlayerRecord&) {}

void GameOnly(PlayerRecord& p) {
  p.goldInHand += 700;
  p.gems += 4;
  p.forestFights += 5;
  p.weaponNumber = 9;
  p.weaponName = "Wan Kai";
  p.experience += 300;
  p.abortFlagB = 0;
  p.raw[235] ^= 0xFF;  // a byte the system does not interpret
}

// Shares gems and the weapon with GameOnly but clears the other abort flag. Each of the two runs
// against None, so neither may give a conflict.
void VisitOnly(PlayerRecord& p) {
  p.gems -= 5;
  p.weaponNumber = 0;
  p.weaponName = "Fists!";
  p.attackStrength -= 15;
  p.abortFlagA = 0;
}

// A weapon's number and name merge as one value. When the visit sets only the number to 0 and the
// game only the name to "Rusty Sword", the result is 3 "Rusty Sword" with one conflict, never 0
// with the game's name.
TEST(RecordMergeTest, ThePlayerRecordFieldByField) {
  // Has to stay a compile-time constant, because the lambdas below read it without capturing it.
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  const std::vector<PlayerCase> cases = {
      {"neither changed anything", None, None, None, {}},
      {"only the game changed: every change stays", None, GameOnly, GameOnly, {}},
      {"only the visit changed: its values", VisitOnly, None, VisitOnly, {}},
      {"both changed the amounts: both differences apply",
       [](PlayerRecord& p) {
         p.goldInHand -= 100;  // a purchase
         p.gems += 3;
         p.goldInBank += 250;  // a deposit, on the visit's side
         p.charm -= 5;         // a sale
         p.kids -= 1;
         p.forestFights -= 1;  // the daily gate
         p.attackStrength -= 15;
         p.defensiveStrength += 8;
       },
       [](PlayerRecord& p) {
         p.goldInHand += 1234;  // a fight in the forest
         p.gems += 2;
         p.goldInBank -= 1000;
         p.charm += 1;
         p.kids += 1;
         p.forestFights -= 4;
         p.attackStrength += 5;  // a level up
         p.defensiveStrength += 4;
       },
       [](PlayerRecord& p) {
         // 5000 in the base, 4900 in the visit and 6234 in the file: the visit's -100 goes onto
         // the file's amount and gives 6134, which is the base plus 1134.
         p.goldInHand += 1134;
         p.gems += 5;
         p.goldInBank -= 750;
         p.charm -= 4;
         // Kids are absent here because -1 and +1 cancel out, which leaves the base's 2.
         p.forestFights -= 5;
         p.attackStrength -= 10;
         p.defensiveStrength += 12;
       },
       {}},
      {"both changed the weapon: the game's stays, whole, and is named",
       [](PlayerRecord& p) {
         p.weaponNumber = 0;
         p.weaponName = "Fists!";
       },
       [](PlayerRecord& p) {
         p.weaponNumber = 9;
         p.weaponName = "Wan Kai";
       },
       [](PlayerRecord& p) {
         p.weaponNumber = 9;
         p.weaponName = "Wan Kai";
       },
       {"weapon"}},
      {"the visit's weapon number, the game's weapon name: still one weapon",
       [](PlayerRecord& p) { p.weaponNumber = 0; },
       [](PlayerRecord& p) { p.weaponName = "Rusty Sword"; },
       [](PlayerRecord& p) { p.weaponName = "Rusty Sword"; },
       {"weapon"}},
      {"both made the same change: no conflict",
       [](PlayerRecord& p) { p.horse = 0; },
       [](PlayerRecord& p) { p.horse = 0; },
       [](PlayerRecord& p) { p.horse = 0; },
       {}},
      {"both changed a status byte and the armour",
       [](PlayerRecord& p) {
         p.lordStatus = 5;
         p.armourNumber = 0;
         p.armourName = "Nothing!";
       },
       [](PlayerRecord& p) {
         p.lordStatus = 2;
         p.armourNumber = 7;
         p.armourName = "Chain Mail";
       },
       [](PlayerRecord& p) {
         // Both conflicts keep the file's values, and the armour has to be reported before the
         // status byte, since the list is compared by position.
         p.lordStatus = 2;
         p.armourNumber = 7;
         p.armourName = "Chain Mail";
       },
       {"armour", "status byte 154"}},
      {"a difference that would overflow: the file's amount stays",
       [](PlayerRecord& p) {
         p.goldInHand += 1000;
         // From 11 gems this is a difference of 32756. Added to the file's 100 it gives 32856,
         // above the 16-bit limit of 32767.
         p.gems = std::numeric_limits<int16_t>::max();
       },
       [](PlayerRecord& p) {
         p.goldInHand = kMax32 - 10;
         p.gems = 100;
       },
       [](PlayerRecord& p) {
         p.goldInHand = kMax32 - 10;
         p.gems = 100;
       },
       {"gold in hand", "gems"}},
      {"a purchase after the game took the gold: not below zero in hand",
       [](PlayerRecord& p) {
         p.goldInHand -= 4000;
         p.gems -= 10;
       },
       [](PlayerRecord& p) {
         p.goldInHand -= 3000;
         p.gems -= 5;
       },
       [](PlayerRecord& p) {
         // The file holds 2000, and the visit's -4000 would leave -2000, so the purchase is
         // dropped and named as a conflict.
         p.goldInHand -= 3000;
         // The file holds 6 gems, and 6 - 10 = -4 is accepted without a conflict, unlike gold in
         // hand.
         p.gems -= 15;  // a count may owe what the game took meanwhile
       },
       {"gold in hand"}},
      {"gold in hand already below zero in the file takes the difference",
       [](PlayerRecord& p) { p.goldInHand -= 100; },
       [](PlayerRecord& p) { p.goldInHand = -50; },
       [](PlayerRecord& p) { p.goldInHand = -150; },
       {}},
  };
  for (const PlayerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PlayerRecord base = Base();
    PlayerRecord mine = base, theirs = base, expected = base;
    c.mine(mine);
    c.theirs(theirs);
    c.expected(expected);
    // The round trip puts the edited fields into the raw bytes, as in a record read from its file.
    // The visit's copy goes in without it, so its raw bytes may still be the base's while its
    // fields differ.
    theirs = PlayerRecord::Decode(theirs.Encode().data());
    const MergeOutcome out = MergePlayerRecords(base, mine, theirs);
    EXPECT_EQ(out.bytes, expected.Bytes());
    // Has to be an ASSERT: the loop below indexes out.conflicts by the expected count. A failure
    // here also ends the test, so later cases don't run.
    ASSERT_EQ(out.conflicts.size(), c.conflicts.size());
    for (size_t i = 0; i < c.conflicts.size(); ++i) {
      // rfind from position 0 matches only at the start of the text, and the colon makes the whole
      // field name count, not just its beginning.
      EXPECT_EQ(out.conflicts[i].rfind(c.conflicts[i] + ": ", 0), 0u) << out.conflicts[i];
    }
  }
}

TEST(RecordMergeTest, AConflictSaysWhatEachSideWroteAndWhatStays) {
  const PlayerRecord base = Base();
  PlayerRecord mine = base, theirs = base;
  mine.weaponNumber = 0;
  mine.weaponName = "Fists!";
  theirs.weaponNumber = 9;
  // The control byte in the name has to come out as a question mark in the message below.
  theirs.weaponName = "Wan\x1b Kai";
  MergeOutcome out = MergePlayerRecords(base, mine, PlayerRecord::Decode(theirs.Encode().data()));
  ASSERT_EQ(out.conflicts.size(), 1u);
  EXPECT_EQ(out.conflicts[0],
            "weapon: changed by this visit to 0 \"Fists!\" and by another program to 9 \"Wan? Kai\"; "
            "9 \"Wan? Kai\" kept");

  // Both copies start again from the base, or the weapon conflict above would be counted a second
  // time.
  mine = base;
  theirs = base;
  // The difference is 32000 - 11 = 31989, and 30000 + 31989 = 61989 doesn't fit a 16-bit field.
  mine.gems = 32000;
  theirs.gems = 30000;
  out = MergePlayerRecords(base, mine, PlayerRecord::Decode(theirs.Encode().data()));
  ASSERT_EQ(out.conflicts.size(), 1u);
  EXPECT_EQ(out.conflicts[0], "gems: this visit's change of 31989 would carry 30000 out of its field; 30000 kept");
}

TEST(RecordMergeTest, TheSecondBankAccount) {
  SecondBankRecord base;
  for (size_t i = 0; i < base.raw.size(); ++i) base.raw[i] = static_cast<uint8_t>(0x20 + i % 53);
  base = SecondBankRecord::Decode(base.raw.data());
  base.playerNumber = 4;
  base.balance = 500;
  base.level = 6;
  base.ownerName = "Kay of the Realm";
  base.raw = base.Encode();
  base = SecondBankRecord::Decode(base.raw.data());

  // Here conflicts is only a count, so the field names and their wording are not checked for this
  // record.
  struct Case {
    const char* name;
    std::function<void(SecondBankRecord&)> mine, theirs, expected;
    size_t conflicts;
  };
  const std::vector<Case> cases = {
      {"the add-on's interest and the visit's deposit",
       [](SecondBankRecord& r) { r.balance += 100; },
       [](SecondBankRecord& r) {
         r.balance += 25;
         r.auxByte2 = 9;
         r.raw[120] ^= 0x55;
       },
       [](SecondBankRecord& r) {
         // 500 + 100 + 25 = 625, while the two bytes that only the add-on changed come through
         // from its side.
         r.balance += 125;
         r.auxByte2 = 9;
         r.raw[120] ^= 0x55;
       },
       0},
      {"a withdrawal after the add-on took gold out",
       [](SecondBankRecord& r) { r.balance -= 50; },
       [](SecondBankRecord& r) { r.balance -= 400; },
       [](SecondBankRecord& r) { r.balance -= 450; },
       0},
      {"the account taken over by the visit, its level raised by the add-on",
       [](SecondBankRecord& r) {
         r.level = 7;
         r.ownerName = "Kay the Bold";
       },
       [](SecondBankRecord& r) { r.level = 8; },
       [](SecondBankRecord& r) {
         // Level and owner merge separately, unlike a weapon's number and name. Both sides changed
         // the level, so the file's 8 stays as the one conflict, while the owner's name changed
         // only in the visit and is taken.
         r.level = 8;
         r.ownerName = "Kay the Bold";
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecondBankRecord mine = base, theirs = base, expected = base;
    c.mine(mine);
    c.theirs(theirs);
    c.expected(expected);
    const MergeOutcome out = MergeSecondBankRecords(base, mine, SecondBankRecord::Decode(theirs.Encode().data()));
    EXPECT_EQ(out.bytes, expected.Bytes());
    EXPECT_EQ(out.conflicts.size(), c.conflicts);
  }
}

}  // namespace
}  // namespace bh
