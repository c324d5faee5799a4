// The second bank's record as the system makes and takes it over.
#include <gtest/gtest.h>

#include <ostream>

#include "module/atm/second_bank.h"

namespace bh {
namespace {

// Sets just the two caller fields these tests depend on, level and second name; the rest keep the
// defaults of PlayerRecord.
PlayerRecord Caller(int16_t level, const std::string& secondName) {
  PlayerRecord p;
  p.level = level;
  p.secondName = secondName;
  return p;
}

TEST(SecondBankRecordTest, NewRecordIsZeroButNumberLevelAndName) {
  const PlayerRecord caller = Caller(0x0102, "Kay");
  auto bytes = NewSecondBankRecord(0x0304, caller, true).Encode();
  std::array<uint8_t, 130> want{};
  // Words are stored low byte first, so 0x0304 becomes 04 03. The name at offset 21 is a length
  // byte followed by its characters.
  want[0] = 0x04;
  want[1] = 0x03;
  want[11] = 0x02;
  want[12] = 0x01;
  want[21] = 3;
  want[22] = 'K';
  want[23] = 'a';
  want[24] = 'y';
  EXPECT_EQ(bytes, want);

  // With the flag false the name is left out although the caller has one: length and characters
  // are all zero.
  auto nameless = NewSecondBankRecord(0x0304, caller, false).Encode();
  want[21] = want[22] = want[23] = want[24] = 0;
  EXPECT_EQ(nameless, want);
}

struct ClaimCase {
  const char* name;
  int16_t storedLevel;
  const char* storedOwner;
  int16_t callerLevel;
  bool reset;
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

// The stored level is 4 throughout. A caller at 4 or 6 keeps the account, one at 3 loses it, and
// so does one whose name differs by a single letter's case or a trailing blank.
const ClaimCase kClaims[] = {
    {"Same", 4, "Kay of Ashby", 4, false},
    {"CallerRose", 4, "Kay of Ashby", 6, false},
    {"CallerFell", 4, "Kay of Ashby", 3, true},
    {"OtherOwner", 4, "Gawain", 4, true},
    {"CaseMatters", 4, "kay of ashby", 4, true},
    {"TrailingBlankMatters", 4, "Kay of Ashby ", 4, true},
};

class ClaimTest : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ClaimTest, OnlyTheOwnersFieldsChange) {
  const ClaimCase& c = GetParam();
  std::array<uint8_t, 130> bytes;
  // A different value in neighbouring bytes, wrapping past 0xff at index 112, makes a stray write
  // to bytes outside the claimed fields show up in the final comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x90 + i);
  SecondBankRecord record = SecondBankRecord::Decode(bytes.data());
  record.auxWord = 11;
  record.balance = 5000;
  record.level = c.storedLevel;
  record.ownerName = c.storedOwner;
  // Brings raw into line with the fields just set before want is copied, so both records start
  // from the same bytes.
  record.raw = record.Encode();
  SecondBankRecord want = record;

  ClaimSecondBankRecord(record, Caller(c.callerLevel, "Kay of Ashby"));

  // The caller's level is taken over in both outcomes; a reset also clears auxWord and balance and
  // renames the owner.
  want.level = c.callerLevel;
  if (c.reset) {
    want.auxWord = 0;
    want.balance = 0;
    want.ownerName = "Kay of Ashby";
  }
  EXPECT_EQ(record.Encode(), want.Encode());
  EXPECT_EQ(record.balance, c.reset ? 0 : 5000);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimTest, ::testing::ValuesIn(kClaims),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bh
