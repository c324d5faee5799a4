// BHINST --check on boards made for it: a sound board that the real BARTER has
// traded on passes; each kind of damage, made on a board of its own, is found
// and named in one line, and nothing else is reported.
#include <gtest/gtest.h>

#include <functional>

#include "common/os.h"
#include "common/text.h"
#include "tests/support/atm_support.h"
#include "tests/support/buying_support.h"
#include "tests/support/installer_support.h"
#include "tests/support/tree_snapshot.h"

namespace bh::test {
namespace {

const std::vector<std::string> kOtherAddon = {"/srv/lord/other/OTHER * /srv/lord/", "`0Other Place"};
const std::vector<std::string> kEarlierMessage = {"  `%An earlier message", "`b25", ""};

// A board every check passes, in its own directory: three players, an
// installed configuration with the second bank on, the module's entry in the
// add-on list after another add-on's, listings around empty records, two
// second-bank accounts, an earlier message with an end-of-file mark, and the
// mail of a purchase made by the real BARTER: player 0 bought item 1, the
// gems of player 1.
class SoundBoard {
 public:
  explicit SoundBoard(const std::string& root) : board(root) {
    players = {Board::MakePlayer("Gwendolyn", 5), Board::MakePlayer("`!Hrothgar", 8),
               Board::MakePlayer("Tomas", 1)};
    board.WritePlayers(players);
    config = board.InstalledConfig(true);
    board.WriteConfig(config);
    board.InstallProgram(BarterPath());
    WriteAddonList({kOtherAddon[0], kOtherAddon[1], Entry()[0], Entry()[1]});
    WriteLedger(board, {MakeListing(players[1], 1, ItemKind::kGems, 40), EmptyRecord(),
                        MakeListing(players[2], 2, ItemKind::kCharm, 300),
                        MakeListing(players[0], 0, ItemKind::kWeapon, 900)});
    WriteBank(board, {BankRecord(1, players[1], 700), BankRecord(0, players[0], 50)});
    board.WriteFile(board.lordDir() + "mail2.dat", JoinLines(kEarlierMessage) + "\x1a");
    board.WriteFile(board.lordDir() + "MAIL1.BAK", "not a mail file, no line end");
    board.WriteNode(1, Board::MakeNode(0, players[0].name, 1));
    RunResult visit = Run(board.program(), {"1", board.lordDir()}, BuyKeys("1") + " q", {}, board.root());
    EXPECT_EQ(visit.exitCode, 0) << visit.err;
    EXPECT_TRUE(board.Exists(MailFile(1))) << "the purchase wrote the seller's mail";
  }

  std::vector<std::string> Entry() const {
    return {board.dataDir() + "BARTER * " + board.lordDir(), "`0B`2arterhold"};
  }
  void WriteAddonList(const std::vector<std::string>& lines) const {
    board.WriteFile(board.lordDir() + "3RDPARTY.DAT", JoinLines(lines));
  }
  std::string MailFile(int n) const { return board.lordDir() + "MAIL" + std::to_string(n) + ".DAT"; }
  void ChangeListing(size_t record, const std::function<void(Listing&)>& change) const {
    auto ledger = ReadLedger(board);
    change(ledger.at(record));
    WriteLedger(board, ledger);
  }
  void ChangePlayer(size_t record, const std::function<void(PlayerRecord&)>& change) {
    auto now = board.Players();
    change(now.at(record));
    board.WritePlayers(now);
  }
  void Append(const std::string& path, const std::string& bytes) const {
    board.WriteFile(path, board.ReadFile(path) + bytes);
  }
  void Configure(const std::function<void(ModuleConfig&)>& change) {
    change(config);
    board.WriteConfig(config);
  }
  RunResult Check(int timeoutMs = 10000, const std::vector<std::string>& env = {}) const {
    return Run(InstallerPath(), {"--check"}, "", env, board.moduleDir(), timeoutMs);
  }

  Board board;
  std::vector<PlayerRecord> players;
  ModuleConfig config;
};

// The lines of a check's output before its closing line, and that line.
struct CheckOutput {
  std::vector<std::string> findings;
  std::string closing;
};

CheckOutput Parse(const std::string& out) {
  CheckOutput parsed;
  parsed.findings = SplitLines(out);
  if (!parsed.findings.empty()) {
    parsed.closing = parsed.findings.back();
    parsed.findings.pop_back();
  }
  return parsed;
}

class BoardCheckTest : public ::testing::Test {
 protected:
  BoardCheckTest() : dir_(MakeTempDir()) {}
  ~BoardCheckTest() override { RemoveTree(dir_); }
  std::string dir_;
};

TEST_F(BoardCheckTest, SoundBoardThatBarterTradedOnPasses) {
  SoundBoard sound(dir_ + "/sound");
  const auto before = TreeSnapshot(dir_);
  RunResult r = sound.Check();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Checked barthld.cfg, PLAYER.DAT (3 records), barthld.dat (4 records), kwmount.dat (2 records), "
            "2 mail files, 3RDPARTY.DAT: no findings.\n");
  EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "") << "the check changed nothing";
}

TEST_F(BoardCheckTest, EachKindOfDamageIsFoundAndNamed) {
  // After the purchase the ledger holds: record 0 emptied by it, record 1
  // empty, record 2 Tomas's charm (item 1), record 3 Gwendolyn's weapon (item 2).
  struct Case {
    const char* name;
    std::function<void(SoundBoard&)> damage;
    std::function<std::vector<std::string>(const SoundBoard&)> findings;
  };
  using Lines = std::vector<std::string>;
  const Case cases[] = {
      {"a partial ledger record", [](SoundBoard& b) { b.Append(LedgerFile(b.board), std::string(20, '\0')); },
       [](const SoundBoard&) { return Lines{"barthld.dat: record 4: partial, 20 of 164 bytes"}; }},
      {"a partial player record",
       [](SoundBoard& b) { b.Append(b.board.lordDir() + "PLAYER.DAT", std::string(100, 'p')); },
       [](const SoundBoard&) { return Lines{"PLAYER.DAT: record 3: partial, 100 of 236 bytes"}; }},
      {"a partial second-bank record", [](SoundBoard& b) { b.Append(BankPath(b.board), std::string(50, 'k')); },
       [](const SoundBoard&) { return Lines{"kwmount.dat: record 2: partial, 50 of 130 bytes"}; }},
      {"a kind that is no kind of goods", [](SoundBoard& b) { b.ChangeListing(2, [](Listing& l) { l.kind = 9; }); },
       [](const SoundBoard&) { return Lines{"barthld.dat: record 2 (item 1): kind 9 is not a kind of goods"}; }},
      {"a seller past the player file",
       [](SoundBoard& b) { b.ChangeListing(3, [](Listing& l) { l.sellerIndex = 3; }); },
       [](const SoundBoard&) {
         return Lines{"barthld.dat: record 3 (item 2): seller record 3 is past the end of PLAYER.DAT (3 records): "
                      "the next start clears this listing"};
       }},
      {"a seller record taken by another player",
       [](SoundBoard& b) { b.ChangePlayer(2, [](PlayerRecord& p) { p.secondName = "tomas of the realm"; }); },
       [](const SoundBoard&) {
         return Lines{"barthld.dat: record 2 (item 1): seller record 2 now holds \"tomas of the realm\", not "
                      "\"Tomas of the Realm\": the next start clears this listing"};
       }},
      {"a seller whose level fell", [](SoundBoard& b) { b.ChangePlayer(0, [](PlayerRecord& p) { p.level = 2; }); },
       [](const SoundBoard&) {
         return Lines{"barthld.dat: record 3 (item 2): seller record 0 is at level 2, below the listed 5: the next "
                      "start clears this listing"};
       }},
      {"a seller index that names no player",
       [](SoundBoard& b) { b.ChangeListing(3, [](Listing& l) { l.sellerIndex = -2; }); },
       [](const SoundBoard&) { return Lines{"barthld.dat: record 3 (item 2): seller index -2 names no player"}; }},
      {"a price below 1 gold", [](SoundBoard& b) { b.ChangeListing(3, [](Listing& l) { l.price = 0; }); },
       [](const SoundBoard&) { return Lines{"barthld.dat: record 3 (item 2): price 0 is below 1 gold"}; }},
      {"a charm listing of none", [](SoundBoard& b) { b.ChangeListing(2, [](Listing& l) { l.charmCount = 0; }); },
       [](const SoundBoard&) { return Lines{"barthld.dat: record 2 (item 1): charm count 0 is below 1"}; }},
      {"a second-bank record twice",
       [](SoundBoard& b) {
         auto bank = ReadBank(b.board);
         bank.push_back(bank[0]);
         WriteBank(b.board, bank);
       },
       [](const SoundBoard&) {
         return Lines{"kwmount.dat: record 2: a second record of player 1 (the first is record 0)"};
       }},
      {"a twice-held account while the second bank is off",
       [](SoundBoard& b) {
         auto bank = ReadBank(b.board);
         bank.push_back(bank[0]);
         WriteBank(b.board, bank);
         b.Configure([](ModuleConfig& c) { c.secondBankFlag = 0; });
       },
       [](const SoundBoard&) { return Lines{}; }},
      {"a payment line cut short",
       [](SoundBoard& b) {
         const std::string mail = b.board.ReadFile(b.MailFile(1));
         ASSERT_EQ(mail.substr(mail.size() - 8), "`b40\r\n\r\n") << "the message ends as the game expects";
         b.board.WriteFile(b.MailFile(1), mail.substr(0, mail.size() - 4));
       },
       [](const SoundBoard&) {
         return Lines{"MAIL1.DAT: line 5: payment line \"`b40\" has no line end: the last message was cut short"};
       }},
      {"a message cut short inside a line",
       [](SoundBoard& b) { b.board.WriteFile(b.board.lordDir() + "mail2.dat", JoinLines(kEarlierMessage) + "  `%YOU HA"); },
       [](const SoundBoard&) {
         return Lines{"mail2.dat: line 4: the last line has no line end: the last message was cut short"};
       }},
      {"installed, but the entry is missing",
       [](SoundBoard& b) { b.WriteAddonList(kOtherAddon); },
       [](const SoundBoard&) {
         return Lines{"3RDPARTY.DAT: no BARTER entry, but barthld.cfg line 3 says installed"};
       }},
      {"installed, but the add-on list is missing",
       [](SoundBoard& b) { RemoveTree(b.board.lordDir() + "3RDPARTY.DAT"); },
       [](const SoundBoard& b) {
         return Lines{"3RDPARTY.DAT: not found in " + b.board.lordDir() + ", but barthld.cfg line 3 says installed"};
       }},
      {"an entry, but not installed", [](SoundBoard& b) { b.Configure([](ModuleConfig& c) { c.installedFlag = 0; }); },
       [](const SoundBoard&) {
         return Lines{"3RDPARTY.DAT: line 3: a BARTER entry, but barthld.cfg line 3 says not installed"};
       }},
      {"the entry twice",
       [](SoundBoard& b) { b.WriteAddonList({kOtherAddon[0], kOtherAddon[1], b.Entry()[0], b.Entry()[1], b.Entry()[0], b.Entry()[1]}); },
       [](const SoundBoard&) { return Lines{"3RDPARTY.DAT: line 5: the BARTER entry again (first on line 3)"}; }},
      {"an entry for other directories",
       [](SoundBoard& b) { b.Configure([&](ModuleConfig& c) { c.dataDir = b.board.moduleDir(); }); },
       [](const SoundBoard& b) {
         return Lines{"3RDPARTY.DAT: line 3: runs \"" + b.board.dataDir() + "BARTER * " + b.board.lordDir() +
                      "\", but barthld.cfg gives \"" + b.board.moduleDir() + "BARTER * " + b.board.lordDir() + "\""};
       }},
      {"an installed flag that is neither 0 nor 1",
       [](SoundBoard& b) { b.Configure([](ModuleConfig& c) { c.installedFlag = 2; }); },
       [](const SoundBoard&) {
         return Lines{"barthld.cfg: line 3: installed flag 2 is neither 0 nor 1: BARTER counts it as installed, "
                      "BHINST's I and U do nothing"};
       }},
      {"no LORD directory", [](SoundBoard& b) { b.Configure([](ModuleConfig& c) { c.lordDir = ""; }); },
       [](const SoundBoard&) { return Lines{"barthld.cfg: line 4: the LORD directory is not set"}; }},
      {"a Barterhold directory that is gone",
       [](SoundBoard& b) { b.Configure([&](ModuleConfig& c) { c.dataDir = b.board.root() + "/gone/"; }); },
       [](const SoundBoard& b) {
         return Lines{"barthld.cfg: line 5: the Barterhold directory " + b.board.root() + "/gone/ does not exist",
                      "3RDPARTY.DAT: line 3: runs \"" + b.board.dataDir() + "BARTER * " + b.board.lordDir() +
                          "\", but barthld.cfg gives \"" + b.board.root() + "/gone/BARTER * " + b.board.lordDir() +
                          "\""};
       }},
      {"no player file", [](SoundBoard& b) { RemoveTree(b.board.lordDir() + "PLAYER.DAT"); },
       [](const SoundBoard& b) { return Lines{"PLAYER.DAT: not found in " + b.board.lordDir()}; }},
      {"a flag line that holds no number",
       [](SoundBoard& b) {
         b.board.WriteFile(b.board.moduleDir() + "barthld.cfg",
                           JoinLines({"Seth", "BBS", "yes", b.board.lordDir(), b.board.dataDir(), "0", "NOT INSTALLED"}));
       },
       [](const SoundBoard&) { return Lines{"barthld.cfg: line 3 is not a number: \"yes\""}; }},
      {"no configuration", [](SoundBoard& b) { RemoveTree(b.board.moduleDir() + "barthld.cfg"); },
       [](const SoundBoard&) {
         return Lines{"barthld.cfg: not found in the current directory; run BHINST in the module's directory"};
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundBoard board(dir_ + "/case" + std::to_string(++n));
    c.damage(board);
    const auto before = TreeSnapshot(board.board.root());
    RunResult r = board.Check();
    const CheckOutput out = Parse(r.out);
    const auto expected = c.findings(board);
    EXPECT_EQ(out.findings, expected);
    EXPECT_EQ(r.exitCode, expected.empty() ? 0 : 1);
    EXPECT_EQ(r.err, "");
    const std::string count = expected.empty()         ? "no findings."
                              : expected.size() == 1 ? "1 finding."
                                                     : std::to_string(expected.size()) + " findings.";
    EXPECT_TRUE(out.closing.size() >= count.size() &&
                out.closing.compare(out.closing.size() - count.size(), count.size(), count) == 0)
        << out.closing;
    EXPECT_EQ(TreeChanges(before, TreeSnapshot(board.board.root())), "") << "the check changed nothing";
  }
}

TEST_F(BoardCheckTest, FilesThatCannotBeReadAreFindingsAndTheCheckGoesOn) {
  SoundBoard sound(dir_ + "/faulty");
  // Operations 1 to 3 read barthld.cfg (open, read, close); from the 4th on
  // every file operation fails, the retried opens included.
  RunResult r = sound.Check(10000, {"BARTERHOLD_FAULT=4+"});
  EXPECT_EQ(r.exitCode, 1);
  const CheckOutput out = Parse(r.out);
  const std::vector<std::string> files = {sound.board.lordDir() + "PLAYER.DAT", LedgerFile(sound.board),
                                          BankPath(sound.board), sound.MailFile(1),
                                          sound.board.lordDir() + "mail2.dat", sound.board.lordDir() + "3RDPARTY.DAT"};
  std::vector<std::string> expected;
  expected.reserve(files.size());
  for (const std::string& file : files) expected.push_back(file + ": open: Input/output error");
  EXPECT_EQ(out.findings, expected);
  EXPECT_EQ(out.closing, "Checked barthld.cfg, 2 mail files: 6 findings.");
}

TEST_F(BoardCheckTest, FilesHeldLockedByANodeAreCheckedAtOnce) {
  SoundBoard sound(dir_ + "/locked");
  std::vector<os::File> held;
  for (const std::string& path : {LedgerFile(sound.board), BankPath(sound.board), sound.MailFile(1),
                                  sound.board.lordDir() + "3RDPARTY.DAT", sound.board.lordDir() + "PLAYER.DAT"}) {
    held.push_back(os::OpenShared(path, os::Access::kReadWrite));
  }
  std::vector<std::unique_ptr<os::ExclusiveLock>> locks;
  locks.reserve(held.size());
  for (os::File& file : held) locks.push_back(std::make_unique<os::ExclusiveLock>(file));
  RunResult r = sound.Check(3000);
  EXPECT_FALSE(r.timedOut) << "a check never waits for a lock";
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

}  // namespace
}  // namespace bh::test
