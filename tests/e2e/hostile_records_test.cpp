// The Barterhold directory is writable by every node's user, so whatever
// stands there under a trade record's name is taken on trust by nobody: a
// visit's start and BHINST open no file outside the board for it (watched
// with strace), remove nothing they did not make, take bounded time and
// output for it, and show none of its bytes raw on a console. The visit's own
// trades go on under a record name that nothing holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/trade_record.h"
#include "tests/support/trade_visit.h"

namespace bh::test {
namespace {

class HostileRecordsTest : public TradeVisitTest {
 protected:
  void SetUp() override {
    TradeVisitTest::SetUp();
    outside_ = dir_ + "/outside/";
  }

  // The board as at the start, and beside it a file outside the board with
  // the bytes a planted record asks about: an oracle would tell them apart
  // from any other.
  void ResetWithOutside() {
    Reset();
    ::mkdir(outside_.c_str(), 0755);
    board_.WriteFile(outside_ + "secret", std::string(300, 'S'));
  }

  std::string Record(const char* name = "barthld.1") const { return board_.dataDir() + name; }

  // A whole record of a purchase whose writes name `paths`, with `buyer` as
  // the buyer's name.
  static std::string Planted(const std::vector<std::string>& paths, const std::string& buyer = "Gwendolyn") {
    TradeRecord r;
    r.kind = "purchase";
    r.node = "1";
    r.began = "2027-01-01 00:00:00";
    r.parties = {{"buyer", 0, buyer}, {"seller", 2, "Tomas"}};
    r.goods = "3 gems";
    r.price = 100;
    for (const std::string& path : paths) {
      r.writes.push_back({TradeWriteKind::kRecord, path, 0, std::string(236, 'S'), std::string(236, 'x')});
    }
    std::string text = r.Format();
    // Format keeps a name to its line; a planted file need not.
    const size_t at = text.find("buyer 0 ");
    if (at != std::string::npos) text.replace(at + 8, text.find("\r\n", at) - at - 8, buyer);
    return text;
  }

  // Runs `program` under strace; returns the result and every path the run
  // opened or asked about.
  RunResult Traced(const std::string& program, const std::vector<std::string>& args, const std::string& keys,
                   const std::string& cwd, std::string* opened) {
    const std::string log = dir_ + "/strace.log";
    const std::string calls = "trace=open,openat,openat2,creat,truncate,unlink,unlinkat,rename,renameat,renameat2";
    std::vector<std::string> traced = {"-f", "-qq", "-e", calls, "-o", log, program};
    traced.insert(traced.end(), args.begin(), args.end());
    // LeakSanitizer cannot work under ptrace: a build with it leaves leaks to
    // the runs that are not traced.
    RunResult r = bh::test::Run("/usr/bin/strace", traced, keys, {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"}, cwd,
                                30000);
    *opened = board_.ReadFile(log);
    ::unlink(log.c_str());
    return r;
  }

  RunResult Visit(const std::string& keys, std::string* opened) {
    return Traced(board_.program(), BarterArgs(1), keys, dir_, opened);
  }
  RunResult Check(std::string* opened) {
    return Traced(InstallerPath(), {"--check"}, "", board_.moduleDir(), opened);
  }

  std::string outside_;
};

bool HasRawControlBytes(const std::string& text) {
  for (char c : text) {
    if (IsControlByte(c) && c != '\n' && c != '\r') return true;
  }
  return false;
}

TEST_F(HostileRecordsTest, NothingPlantedUnderARecordsNameIsFollowedRemovedOrShownRaw) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool isAFile;  // a regular file under the name, whose bytes the reports quote
  };
  const std::string secret = outside_ + "secret";
  const Case cases[] = {
      {"a link to a missing file outside the board",
       [&] { ASSERT_EQ(::symlink((outside_ + "made").c_str(), Record().c_str()), 0); }, false},
      {"a link to a device", [&] { ASSERT_EQ(::symlink("/dev/zero", Record().c_str()), 0); }, false},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(Record().c_str(), 0644), 0); }, false},
      {"a hard link to a file outside the board", [&] { ASSERT_EQ(::link(secret.c_str(), Record().c_str()), 0); },
       false},
      {"a directory", [&] { ASSERT_EQ(::mkdir(Record().c_str(), 0755), 0); }, false},
      {"paths outside the board",
       [&] { board_.WriteFile(Record(), Planted({secret, "/etc/shadow", "/dev/zero"})); }, true},
      {"a path out of the board by ../",
       [&] { board_.WriteFile(Record(), Planted({board_.lordDir() + "../outside/secret"})); }, true},
      {"a board file's name in a directory outside the board",
       [&] {
         board_.WriteFile(outside_ + "PLAYER.DAT", std::string(size_t{236} * 4, 'S'));
         board_.WriteFile(Record(), Planted({outside_ + "PLAYER.DAT"}));
       },
       true},
      {"control bytes in its names",
       [&] { board_.WriteFile(Record(), Planted({secret + "\x1b[2J\x07"}, "Gwen\x1b]0;owned\x07\x1b[31m")); }, true},
      {"1 GB, sparse",
       [&] {
         board_.WriteFile(Record(), Planted({secret}));
         ASSERT_EQ(::truncate(Record().c_str(), 1LL << 30), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWithOutside();
    c.plant();
    struct stat planted;
    ASSERT_EQ(::lstat(Record().c_str(), &planted), 0);

    // The whole visit plays, its trades under the next name.
    std::string opened;
    RunResult visit = Visit(VisitKeys(), &opened);
    EXPECT_EQ(visit.exitCode, 0) << visit.err;
    EXPECT_TRUE(SameCensus(before_, Count()));
    EXPECT_NE(opened.find("barthld.1.2"), std::string::npos) << "the visit's trades kept their record elsewhere";
    EXPECT_FALSE(board_.Exists(Record("barthld.1.2")));
    EXPECT_FALSE(board_.Exists(outside_ + "made"));
    // Its start says what stands there, in one line, with no byte raw.
    EXPECT_NE(visit.err.find(Record()), std::string::npos) << visit.err;
    EXPECT_FALSE(HasRawControlBytes(visit.err)) << visit.err;
    EXPECT_EQ(visit.out.find("interrupted"), std::string::npos) << "the caller is not told";

    // The check, as root, names it and opens nothing outside the board.
    std::string checked;
    RunResult check = Check(&checked);
    EXPECT_EQ(check.exitCode, 1) << check.out;
    EXPECT_NE(check.out.find(Record()), std::string::npos) << check.out;
    EXPECT_FALSE(HasRawControlBytes(check.out)) << check.out;
    for (const std::string& trace : {opened, checked}) {
      for (const std::string& path : {secret, std::string("/etc/shadow"), outside_ + "made", outside_ + "PLAYER.DAT"}) {
        EXPECT_EQ(trace.find("\"" + path + "\""), std::string::npos) << path << "\n" << trace;
      }
      EXPECT_EQ(trace.find("\"/dev/zero\""), std::string::npos) << trace;
    }
    if (c.isAFile) {
      // The oracle's question is never answered: nothing says whether the
      // outside file starts with the record's bytes.
      EXPECT_EQ(check.out.find("not written"), std::string::npos) << check.out;
      EXPECT_EQ(check.out.find("holds neither"), std::string::npos) << check.out;
    }

    // The clear removes only what a trade made, never anything else.
    RunResult clear = bh::test::Run(InstallerPath(), {"--clear-interrupted", "1"}, "", {}, board_.moduleDir());
    EXPECT_EQ(clear.exitCode, 0) << clear.err;
    struct stat after;
    if (c.isAFile) {
      EXPECT_NE(::lstat(Record().c_str(), &after), 0) << "a regular record is cleared";
      continue;
    }
    ASSERT_EQ(::lstat(Record().c_str(), &after), 0) << clear.out;
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(board_.ReadFile(secret), std::string(300, 'S')) << "the file outside is as it was";
    EXPECT_EQ(after.st_mode & S_IFMT, planted.st_mode & S_IFMT);
    EXPECT_NE(clear.out.find("Not removed: " + Record() + " "), std::string::npos) << clear.out;
    ::unlink(Record().c_str());
    ::rmdir(Record().c_str());
  }
}

TEST_F(HostileRecordsTest, AThousandRecordsMakeAFewLinesAndACount) {
  ResetWithOutside();
  const std::string planted = Planted({outside_ + "secret"});
  for (int copy = 1; copy <= 1000; ++copy) board_.WriteFile(board_.dataDir() + TradeRecordName(1, copy), planted);
  RunResult visit = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_, 30000);
  EXPECT_EQ(visit.exitCode, 0) << visit.err.substr(0, 2000);
  const std::vector<std::string> lines = SplitLines(visit.err);
  EXPECT_LE(lines.size(), 15u) << visit.err.substr(0, 2000);
  EXPECT_NE(visit.err.find("... and 990 more interrupted trades on record in " + board_.dataDir()), std::string::npos)
      << visit.err.substr(0, 3000);
  RunResult check = bh::test::Run(InstallerPath(), {"--check"}, "", {}, board_.moduleDir(), 30000);
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_LE(SplitLines(check.out).size(), 15u) << check.out.substr(0, 2000);
  EXPECT_NE(check.out.find("990 more interrupted trades in " + board_.dataDir() + ", not shown"), std::string::npos)
      << check.out.substr(0, 3000);
}

}  // namespace
}  // namespace bh::test
