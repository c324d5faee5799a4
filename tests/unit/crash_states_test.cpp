// The persistence model's states, on small traces whose states are known by
// hand: every prefix, each earlier unsynced update lost, a write cut at each
// sector boundary inside it, an extending write as zeros; a sync takes its
// updates out of what may be lost; names apart from contents.
#include "tests/support/crash_states.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bh::test::crash {
namespace {

std::string Path(const std::string& p) { return std::to_string(p.size()) + ":" + p; }
std::string Write(uint64_t offset, const std::string& bytes, const std::string& p) {
  return "write " + std::to_string(offset) + " " + std::to_string(bytes.size()) + " " + Path(p) + "\n" + bytes;
}
std::string Create(const std::string& p) { return "create " + Path(p) + "\n"; }
std::string Rename(const std::string& a, const std::string& b) { return "rename " + Path(a) + " " + Path(b) + "\n"; }
std::string Fsync(const std::string& p) { return "fsync " + Path(p) + "\n"; }
std::string Dirsync(const std::string& p) { return "dirsync " + Path(p) + "\n"; }

// Every state by its description, with the files it leaves.
std::map<std::string, Files> StatesOf(const Model& m) {
  std::map<std::string, Files> out;
  for (const CrashState& s : m.States()) {
    EXPECT_TRUE(out.emplace(s.Describe(m.trace()), m.Build(s)).second) << s.Describe(m.trace());
  }
  return out;
}

TEST(CrashTrace, ReadsEveryRecord) {
  const std::string text = "mark trade begin\n" + Create("/d/n") + Write(3, "a\nb c", "/d/a b") +
                           "truncate 7 " + Path("/d/n") + "\n" + Rename("/d/n", "/d/m") + "unlink " +
                           Path("/d/m") + "\n" + Fsync("/d/a b") + "fdatasync " + Path("/d/a b") + "\n" +
                           "mark trade end\n" + Dirsync("/d");
  const Trace t = ParseTrace(text);
  ASSERT_EQ(t.operations.size(), 8u);
  EXPECT_EQ(t.operations[0].kind, Kind::kCreate);
  EXPECT_EQ(t.operations[1].kind, Kind::kWrite);
  EXPECT_EQ(t.operations[1].path, "/d/a b");
  EXPECT_EQ(t.operations[1].offset, 3u);
  EXPECT_EQ(t.operations[1].bytes, "a\nb c");
  EXPECT_EQ(t.operations[2].kind, Kind::kTruncate);
  EXPECT_EQ(t.operations[2].offset, 7u);
  EXPECT_EQ(t.operations[3].kind, Kind::kRename);
  EXPECT_EQ(t.operations[3].to, "/d/m");
  EXPECT_EQ(t.operations[4].kind, Kind::kUnlink);
  EXPECT_EQ(t.operations[5].kind, Kind::kFileSync);
  EXPECT_EQ(t.operations[6].kind, Kind::kFileSync);
  EXPECT_EQ(t.operations[7].kind, Kind::kDirectorySync);
  ASSERT_EQ(t.trades.size(), 1u);
  EXPECT_EQ(t.trades[0].begin, 0u);
  EXPECT_EQ(t.trades[0].end, 7u);
}

TEST(CrashTrace, RefusesWhatItCannotRead) {
  const std::vector<std::string> bad = {
      "link " + Path("/a") + "\n",                  // no such operation
      "write 0 5 " + Path("/a") + "\nab",           // fewer bytes than the write wrote
      "write x 1 " + Path("/a") + "\na",            // an offset that is no number
      "create 9:/a\n",                              // a path shorter than its length
      Create("/a").substr(0, 8),                    // cut inside a record
      "mark trade begin\nmark trade begin\nmark trade end\n",
      "mark trade end\n",
      "mark trade begin\n",
      "mark other\n",
      "fsync " + Path("/a") + " more\n",            // more than the record holds
  };
  for (const std::string& text : bad) {
    EXPECT_THROW(ParseTrace(text), std::runtime_error) << text;
  }
}

TEST(CrashModel, RefusesAnOperationOnAFileNothingMade) {
  EXPECT_THROW(Model({}, ParseTrace(Write(0, "x", "/d/a"))), std::runtime_error);
}

// A file rewritten and a new one renamed over it, nothing synced.
TEST(CrashModel, EveryStateOfAnUnsyncedReplacement) {
  const Model m({{"/d/a", "ab"}}, ParseTrace(Write(0, "XY", "/d/a") + Create("/d/n") + Write(0, "hi", "/d/n") +
                                            Rename("/d/n", "/d/a")));
  const std::map<std::string, Files> expected = {
      {"after 0 of 4 operations", {{"/d/a", "ab"}}},
      {"after 1 of 4 operations", {{"/d/a", "XY"}}},
      {"after 2 of 4 operations", {{"/d/a", "XY"}, {"/d/n", ""}}},
      {"after 2 of 4 operations, operation 0 lost: write /d/a (2 bytes at 0)", {{"/d/a", "ab"}, {"/d/n", ""}}},
      {"after 3 of 4 operations", {{"/d/a", "XY"}, {"/d/n", "hi"}}},
      {"after 3 of 4 operations, operation 0 lost: write /d/a (2 bytes at 0)", {{"/d/a", "ab"}, {"/d/n", "hi"}}},
      // The bytes of a file whose create was lost reach no name.
      {"after 3 of 4 operations, operation 1 lost: create /d/n", {{"/d/a", "XY"}}},
      {"after 3 of 4 operations, as zeros: write /d/n (2 bytes at 0)", {{"/d/a", "XY"}, {"/d/n", std::string(2, '\0')}}},
      {"after 4 of 4 operations", {{"/d/a", "hi"}}},
      // The old file's write is lost with the old file.
      {"after 4 of 4 operations, operation 0 lost: write /d/a (2 bytes at 0)", {{"/d/a", "hi"}}},
      {"after 4 of 4 operations, operation 1 lost: create /d/n", {{"/d/a", "hi"}}},
      {"after 4 of 4 operations, operation 2 lost: write /d/n (2 bytes at 0)", {{"/d/a", ""}}},
  };
  EXPECT_EQ(StatesOf(m), expected);
}

// A lost rename leaves the old name with the new bytes and the new name with the old.
TEST(CrashModel, ALostRenameKeepsBothNames) {
  const Model m({{"/d/a", "old"}, {"/d/b", "b"}, {"/d/n", "new"}},
                ParseTrace(Rename("/d/n", "/d/a") + Write(0, "z", "/d/b")));
  const std::map<std::string, Files> states = StatesOf(m);
  EXPECT_EQ(states.at("after 1 of 2 operations"), (Files{{"/d/a", "new"}, {"/d/b", "b"}}));
  EXPECT_EQ(states.at("after 2 of 2 operations, operation 0 lost: rename /d/n to /d/a"),
            (Files{{"/d/a", "old"}, {"/d/b", "z"}, {"/d/n", "new"}}));
}

TEST(CrashModel, ASyncTakesItsUpdatesOutOfWhatMayBeLost) {
  struct Case {
    std::string name;
    std::string trace;
    size_t lost;  // states with one update lost
  };
  const std::vector<Case> cases = {
      {"nothing synced", Write(0, "X", "/d/a") + Write(0, "Y", "/d/b"), 1},
      {"the file synced", Write(0, "X", "/d/a") + Fsync("/d/a") + Write(0, "Y", "/d/b"), 0},
      {"another file synced", Write(0, "X", "/d/a") + Fsync("/d/b") + Write(0, "Y", "/d/b"), 1},
      {"a directory synced, not the file", Write(0, "X", "/d/a") + Dirsync("/d") + Write(0, "Y", "/d/b"), 1},
      {"a create, its file synced", Create("/d/c") + Fsync("/d/c") + Write(0, "Y", "/d/b"), 1},
      {"a create, its directory synced", Create("/d/c") + Dirsync("/d") + Write(0, "Y", "/d/b"), 0},
      {"a create, another directory synced", Create("/d/c") + Dirsync("/e") + Write(0, "Y", "/d/b"), 1},
  };
  for (const Case& c : cases) {
    const Model m({{"/d/a", "a"}, {"/d/b", "b"}}, ParseTrace(c.trace));
    size_t lost = 0;
    for (const CrashState& s : m.States()) lost += s.loss == Loss::kLost;
    EXPECT_EQ(lost, c.lost) << c.name;
  }
}

TEST(CrashModel, AWriteIsCutAtEachSectorBoundaryInsideIt) {
  const std::string bytes(1000, 'w');
  const Model m({{"/d/a", std::string(600, 'o')}}, ParseTrace(Write(100, bytes, "/d/a")));
  std::map<std::string, Files> expected = {
      {"after 0 of 1 operations", {{"/d/a", std::string(600, 'o')}}},
      {"after 1 of 1 operations", {{"/d/a", std::string(100, 'o') + bytes}}},
      {"after 1 of 1 operations, cut at byte 512: write /d/a (1000 bytes at 100)",
       {{"/d/a", std::string(100, 'o') + std::string(412, 'w') + std::string(88, 'o')}}},
      {"after 1 of 1 operations, cut at byte 1024: write /d/a (1000 bytes at 100)",
       {{"/d/a", std::string(100, 'o') + std::string(924, 'w')}}},
      // The new length, the old bytes where there were some, zeros beyond.
      {"after 1 of 1 operations, as zeros: write /d/a (1000 bytes at 100)",
       {{"/d/a", std::string(600, 'o') + std::string(500, '\0')}}},
  };
  EXPECT_EQ(StatesOf(m), expected);
}

TEST(CrashModel, AWriteOnABoundaryOrInsideTheFileIsNeitherCutNorZeros) {
  const Model m({{"/d/a", std::string(2048, 'o')}}, ParseTrace(Write(512, std::string(512, 'w'), "/d/a")));
  EXPECT_EQ(m.States().size(), 2u);
}

// The trade in flight: from after its first operation until the next
// operation after its last; a state that a point outside every trade leaves
// as well counts as outside.
TEST(CrashModel, TheTradeInFlight) {
  const Model m({{"/d/a", "a"}, {"/d/b", "b"}},
                ParseTrace(Write(0, "X", "/d/a") + "mark trade begin\n" + Write(0, "Y", "/d/a") +
                           Write(0, "Z", "/d/b") + Fsync("/d/b") + "mark trade end\n" + Fsync("/d/a") +
                           Write(0, "W", "/d/b")));
  EXPECT_EQ(m.TradeAt(1), std::nullopt);
  EXPECT_EQ(m.TradeAt(2), 0u);
  EXPECT_EQ(m.TradeAt(4), 0u);
  EXPECT_EQ(m.TradeAt(5), std::nullopt);
  std::map<std::string, std::optional<size_t>> inFlight;
  for (const CrashState& s : m.States()) inFlight[s.Describe(m.trace())] = s.tradeInFlight;
  const std::string lostA = "operation 0 lost: write /d/a (1 bytes at 0)";
  const std::string lostY = "operation 1 lost: write /d/a (1 bytes at 0)";
  const std::map<std::string, std::optional<size_t>> expected = {
      {"after 0 of 6 operations", std::nullopt},
      {"after 1 of 6 operations", std::nullopt},
      {"after 2 of 6 operations", 0},
      {"after 2 of 6 operations, " + lostA, 0},
      // The trade whole: a state the points after the trade leave too.
      {"after 3 of 6 operations", std::nullopt},
      {"after 3 of 6 operations, " + lostA, 0},
      {"after 3 of 6 operations, " + lostY, 0},
      // Once a is synced, nothing before it may be lost.
      {"after 6 of 6 operations", std::nullopt},
  };
  EXPECT_EQ(inFlight, expected);
}

}  // namespace
}  // namespace bh::test::crash
