/*
 * Checks the byte layouts that the number, string and record codecs read and write. The number and
 * string helpers are tested first, then used to place and read fields inside raw records. Both
 * record tests decode a patterned buffer, encode it unchanged and expect identical bytes, then
 * change a field and check that bytes outside it survive.
 */
#include "common/coding.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lord/player_record.h"
#include "lord/second_bank_record.h"

namespace bh {
namespace {

TEST(Coding, FixedWidthNumbersAreLittleEndianTwosComplement) {
  uint8_t b[4];
  EncodeFixed16(b, -2);
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[1], 0xFF);
  EXPECT_EQ(DecodeFixed16(b), -2);
  // 200000000 is 0x0BEBC200, so its four bytes all differ and a wrong order would show.
  EncodeFixed32(b, 200000000);
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(b[1], 0xC2);
  EXPECT_EQ(b[2], 0xEB);
  EXPECT_EQ(b[3], 0x0B);
  EXPECT_EQ(DecodeFixed32(b), 200000000);
  EncodeFixed32(b, INT32_MIN);
  EXPECT_EQ(DecodeFixed32(b), INT32_MIN);
}

// A field is a length byte followed by room for the text, here five characters.
TEST(Coding, StringFieldClampsLengthAndKeepsBytesBehindTheText) {
  uint8_t field[6] = {9, 'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(DecodeString(field, 5), "abcde");  // length 9 clamped to 5
  // Writing back the same text leaves even the over-long length byte alone.
  EncodeString(field, 5, "abcde");
  EXPECT_EQ(field[0], 9);
  EncodeString(field, 5, "xy");
  EXPECT_EQ(field[0], 2);
  EXPECT_EQ(field[1], 'x');
  EXPECT_EQ(field[3], 'c');  // behind the text: as it was
  EncodeString(field, 5, "much too long");
  EXPECT_EQ(DecodeString(field, 5), "much ");
}

TEST(PlayerRecordCodec, FieldsSitAtTheirOffsets) {
  uint8_t raw[236];
  // 7 is odd and there are fewer than 256 bytes, so every byte gets a different value and a field
  // read from the wrong offset stands out.
  for (int i = 0; i < 236; ++i) raw[i] = static_cast<uint8_t>(i * 7 + 3);
  raw[0] = 4;
  raw[1] = 'S';
  raw[2] = 'e';
  raw[3] = 't';
  raw[4] = 'h';
  EncodeFixed32(raw + 109, -1);
  EncodeFixed16(raw + 127, 12);
  EncodeFixed32(raw + 158, -50);
  raw[154] = 5;
  raw[179] = 3;
  EncodeFixed16(raw + 210, 4);
  PlayerRecord p = PlayerRecord::Decode(raw);
  EXPECT_EQ(p.name, "Seth");
  EXPECT_EQ(p.goldInHand, -1);
  EXPECT_EQ(p.level, 12);
  EXPECT_EQ(p.experience, -50);
  EXPECT_EQ(p.lordStatus, 5);
  EXPECT_EQ(p.skillInterest, 3);
  EXPECT_EQ(p.kids, 4);
  // The pattern gives byte 215 the value 228, so this expects -28: the field is a signed byte.
  EXPECT_EQ(p.mysticalSkill, static_cast<int8_t>(raw[215]));
  auto back = p.Encode();
  EXPECT_EQ(0, std::memcmp(back.data(), raw, 236)) << "an unchanged record round-trips byte for byte";

  p.goldInHand = 200000000;
  p.weaponName = "Axe";
  back = p.Encode();
  EXPECT_EQ(DecodeFixed32(back.data() + 109), 200000000);
  EXPECT_EQ(DecodeString(back.data() + 82, 20), "Axe");
  // Several of these border a changed or decoded field: the weapon name fills 82 to 102, so 103
  // would show a write one byte too long.
  for (int i : {74, 75, 76, 77, 103, 104, 123, 129, 162, 171, 182, 209, 212, 220, 235}) {
    EXPECT_EQ(back[i], raw[i]) << "byte " << i << " is the game's own";
  }
}

TEST(SecondBankRecordCodec, RoundTripKeepsTheAddOnsBytes) {
  uint8_t raw[130];
  for (int i = 0; i < 130; ++i) raw[i] = static_cast<uint8_t>(255 - i);
  // Gives the owner's name a length of 3; the pattern would have put 234 there.
  raw[21] = 3;
  SecondBankRecord r = SecondBankRecord::Decode(raw);
  EXPECT_EQ(r.ownerName.size(), 3u);
  auto back = r.Encode();
  EXPECT_EQ(0, std::memcmp(back.data(), raw, 130));
  r.balance = 777;
  back = r.Encode();
  EXPECT_EQ(DecodeFixed32(back.data() + 7), 777);
  EXPECT_EQ(back[13], raw[13]);
  EXPECT_EQ(back[129], raw[129]);
}

}  // namespace
}  // namespace bh
