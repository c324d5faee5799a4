// The record a trade keeps while it writes: its names, its text both ways, and
// the reading of its writes against the files as they stand.
#include "common/trade_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board_fixture.h"

namespace bh {
namespace {

// The two functions are inverses over one strict spelling. Copy 1 is written without a suffix, so
// "barthld.1.1" is refused though it could only mean node 1, copy 1; a leading zero is refused
// too. Node 0 and five-digit 65535 are read, six digits are not, and upper case does not match.
TEST(TradeRecordName, OneNamePerNodeAndCopyAndNoOtherNameReadsAsOne) {
  EXPECT_EQ(TradeRecordName(1, 1), "barthld.1");
  EXPECT_EQ(TradeRecordName(255, 2), "barthld.255.2");
  struct Case {
    const char* name;
    // Node and copy, or nullopt when the name is not a trade record's.
    std::optional<std::pair<int, int>> of;
  } cases[] = {
      {"barthld.1", std::pair{1, 1}},       {"barthld.0", std::pair{0, 1}},
      {"barthld.12.3", std::pair{12, 3}},   {"barthld.dat", std::nullopt},
      {"barthld.65535", std::pair{65535, 1}}, {"barthld.123456", std::nullopt},
      {"barthld.cfg", std::nullopt},        {"barthld.log", std::nullopt},
      {"barthld.1.1", std::nullopt},        {"barthld.01", std::nullopt},
      {"barthld.", std::nullopt},           {"barthld.1.", std::nullopt},
      {"BARTHLD.1", std::nullopt},          {"barthld.1.new", std::nullopt},
      {"xbarthld.1", std::nullopt},         {"barthld.1x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TradeRecordOf(c.name), c.of);
  }
}

// A purchase built from awkward values: a line break in a name, a space in the directory, a zero
// byte in the data, and a listing with no bytes on either side.
TradeRecord Purchase(const std::string& dir) {
  TradeRecord r;
  r.kind = "purchase";
  r.node = "1";
  r.began = "2026-12-25 10:00:00";
  r.parties = {{"buyer", 0, "Gwendolyn"}, {"seller", 2, "Tomas the\r\nForger"}};
  r.goods = "3 gems";
  r.price = 100;
  // The explicit length 3 keeps the zero byte; a bare literal would end at it and leave one byte.
  r.writes = {
      {TradeWriteKind::kRecord, dir + "barthld.dat", 4, std::string("\xff\x00\x01", 3), std::string("\xff\x07\x08", 3)},
      {TradeWriteKind::kFairy, dir + "INFO 1", 0, "NO", "YES"},
      {TradeWriteKind::kBank, dir + "kwmount.dat", 0, "ab", "aZ"},
      {TradeWriteKind::kListing, dir + "barthld.dat", 0, {}, ""},
      {TradeWriteKind::kMail, dir + "MAIL2.DAT", 0, {}, "  `%YOU HAVE SOLD\r\n`b100\r\n"},
  };
  return r;
}

TEST(TradeRecordText, ReadsBackAsWrittenAndACutRecordIsIncomplete) {
  const TradeRecord r = Purchase("/srv/lord dir/");
  const std::string text = r.Format();
  // Searching backwards from position 0 can match only there, so this tests the prefix.
  EXPECT_EQ(text.rfind("Barterhold trade in progress\r\nkind purchase\r\nnode 1\r\n", 0), 0u) << text;
  // CR and LF each become one "?", since a raw line break would split the party's line in two.
  EXPECT_NE(text.find("\r\nseller 2 Tomas the??Forger\r\n"), std::string::npos) << "a name keeps to its line";
  // Offset, old bytes and new bytes in hex, then the path; being last, it can hold a space without
  // quotes.
  EXPECT_NE(text.find("\r\nrecord 4 ff0001 ff0708 /srv/lord dir/barthld.dat\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nlisting - /srv/lord dir/barthld.dat\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 5), "end\r\n");

  const TradeRecord back = TradeRecord::Parse(text);
  EXPECT_TRUE(back.complete);
  EXPECT_EQ(back.kind, "purchase");
  EXPECT_EQ(back.began, r.began);
  ASSERT_EQ(back.parties.size(), 2u);
  EXPECT_EQ(back.parties[1].record, 2);
  // The replacement is not undone on reading, so this name is compared with its written form and
  // not with r.
  EXPECT_EQ(back.parties[1].name, "Tomas the??Forger");
  EXPECT_EQ(back.goods, "3 gems");
  EXPECT_EQ(back.price, 100);
  // An assertion that stops the test, because the loop indexes both vectors by r's size.
  ASSERT_EQ(back.writes.size(), r.writes.size());
  for (size_t i = 0; i < r.writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.writes[i].kind, r.writes[i].kind);
    EXPECT_EQ(back.writes[i].path, r.writes[i].path);
    EXPECT_EQ(back.writes[i].offset, r.writes[i].offset);
    EXPECT_EQ(back.writes[i].before, r.writes[i].before);
    EXPECT_EQ(back.writes[i].after, r.writes[i].after);
  }
  EXPECT_EQ(back.Summary(), "Gwendolyn (record 0) buying 3 gems from Tomas the??Forger (record 2) for 100 gold");

  // A power cut may keep any part of a record not yet synced: cut at any
  // byte, or with zeros where its data did not arrive, it never reads as whole.
  for (size_t cut = 0; cut + 5 < text.size(); cut += 7) {
    EXPECT_FALSE(TradeRecord::Parse(text.substr(0, cut)).complete) << cut;
    EXPECT_FALSE(TradeRecord::Parse(text.substr(0, cut) + std::string(text.size() - cut, '\0')).complete) << cut;
  }
  EXPECT_FALSE(TradeRecord::Parse(std::string(512, '\0')).complete);
}

// The kind picks the wording and the parties expected: two for a purchase, one for the others.
TEST(TradeRecordSummary, SaysWhoMovesWhatForHowMuch) {
  struct Case {
    const char* kind;
    std::vector<TradeParty> parties;
    const char* goods;
    int64_t price;
    const char* says;
  } cases[] = {
      {"sale", {{"seller", 0, "Gwendolyn"}}, "5 charm", 10, "Gwendolyn (record 0) putting up 5 charm for 10 gold"},
      {"deposit", {{"account", 3, "Tomas"}}, "100 gold", 100,
       "Tomas (record 3) depositing 100 gold into the Kestrelwindhold bank"},
      {"withdrawal", {{"account", 3, "Tomas"}}, "50 gold", 50,
       "Tomas (record 3) withdrawing 50 gold from the Kestrelwindhold bank"},
      // Names as they read in the game; nothing from a record drives a console.
      {"purchase", {{"buyer", 1, "`!Hrothgar"}, {"seller", 2, "To\x1b[2Jmas\x07"}}, "3 gems", 100,
       "Hrothgar (record 1) buying 3 gems from To?[2Jmas? (record 2) for 100 gold"},
  };
  for (const Case& c : cases) {
    // Node, start time and writes stay unset, as the sentence needs none of them.
    TradeRecord r;
    r.kind = c.kind;
    r.parties = c.parties;
    r.goods = c.goods;
    r.price = c.price;
    // In the last case the colour code "`!" vanishes, while ESC and BEL each turn into "?", which
    // leaves "[2J" as plain text.
    EXPECT_EQ(r.Summary(), c.says);
  }
}

// The place is appended after the record's own end line and closes with a second one. A damaged
// addition is ignored and must not make the record before it incomplete.
TEST(TradeRecordText, AListingsPlaceCountsOnlyWhenItsAdditionIsWhole) {
  TradeRecord sale;
  sale.kind = "sale";
  sale.parties = {{"seller", 0, "Gwendolyn"}};
  sale.writes = {{TradeWriteKind::kRecord, "/l/PLAYER.DAT", 0, "ab", "aZ"},
                 {TradeWriteKind::kListing, "/d/barthld.dat", 0, {}, "LIST"}};
  const std::string text = sale.Format();
  // The arguments are the index into writes, the offset and the old bytes: 1 is the listing, and
  // two 0xff bytes become "ffff".
  const std::string place = TradeRecord::FormatPlace(1, 328, std::string("\xff\xff", 2));
  EXPECT_EQ(place, "place 1 328 ffff\r\nend\r\n");
  struct Case {
    const char* name;
    // Text appended to the finished record. Taking 5 bytes off the place removes "end\r\n"; taking
    // 3 leaves "en".
    std::string added;
    bool placed;
  } cases[] = {
      {"no addition", "", false},
      {"whole", place, true},
      {"cut before its end line", place.substr(0, place.size() - 5), false},
      {"cut inside its end line", place.substr(0, place.size() - 3), false},
      {"zeros where it did not arrive", std::string(place.size(), '\0'), false},
      {"for a write that is no listing", TradeRecord::FormatPlace(0, 0, "ab"), false},
      {"for a write that is not there", TradeRecord::FormatPlace(2, 0, ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TradeRecord back = TradeRecord::Parse(text + c.added);
    // Holds for every case, the zero-filled and misdirected additions included.
    ASSERT_TRUE(back.complete);
    ASSERT_EQ(back.writes.size(), 2u);
    EXPECT_EQ(back.writes[1].placed, c.placed);
    // Write 0 is a record write, so it stays unplaced even when an addition names it.
    EXPECT_FALSE(back.writes[0].placed);
    if (c.placed) {
      // The addition's values replace the offset 0 and the empty old bytes that the sale began
      // with.
      EXPECT_EQ(back.writes[1].offset, 328u);
      EXPECT_EQ(back.writes[1].before, std::string("\xff\xff", 2));
    }
  }
}

}  // namespace
}  // namespace bh
