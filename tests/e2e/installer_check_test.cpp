// BHINST --check on boards made for it: a sound board that the real BARTER has
// traded on passes; each kind of damage, made on a board of its own, is found
// and named in one line, and nothing else is reported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "common/os.h"
#include "common/text.h"
#include "tests/support/atm_support.h"
#include "tests/support/buying_support.h"
#include "tests/support/installer_support.h"
#include "tests/support/ledger_files.h"
#include "tests/support/nodes_user.h"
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
  // The steps run in a fixed order: players, configuration, program, ledger, bank, mail and node
  // files must all be on disk before the visit at the end, which reads them and leaves the traded
  // state that the tests expect. A new board therefore already has an emptied record 0 and a
  // MAIL1.DAT.
  explicit SoundBoard(const std::string& root) : board(root) {
    // The levels matter later: a listing made from Gwendolyn carries level 5, so lowering her
    // record to 2 is what makes that listing stale.
    players = {Board::MakePlayer("Gwendolyn", 5), Board::MakePlayer("`!Hrothgar", 8),
               Board::MakePlayer("Tomas", 1)};
    board.WritePlayers(players);
    // The configuration is kept in the member as well as written, so that Configure can change one
    // field and write the rest back as it was.
    config = board.InstalledConfig(true);
    board.WriteConfig(config);
    board.InstallProgram(BarterPath());
    WriteAddonList({kOtherAddon[0], kOtherAddon[1], Entry()[0], Entry()[1]});
    // Records are slots counted from 0, while item numbers count only the slots that hold a
    // listing. Once record 0 is bought, slots 0 and 1 are empty, so record 2 is item 1 and record
    // 3 is item 2. The 40 of the gems comes back as the payment line "`b40" in MAIL1.DAT.
    WriteLedger(board, {MakeListing(players[1], 1, ItemKind::kGems, 40), EmptyRecord(),
                        MakeListing(players[2], 2, ItemKind::kCharm, 300),
                        MakeListing(players[0], 0, ItemKind::kWeapon, 900)});
    // Player 1's account is deliberately in record 0 and player 0's in record 1, so a finding that
    // mixed up record numbers and player numbers would show. Copying record 0 gives "a second
    // record of player 1 (the first is record 0)".
    WriteBank(board, {BankRecord(1, players[1], 700), BankRecord(0, players[0], 50)});
    // The lower-case name must be found just like MAIL1.DAT, and the end-of-file mark after the
    // last line end must not be taken for a line that was cut short.
    board.WriteFile(board.lordDir() + "mail2.dat", JoinLines(kEarlierMessage) + "\x1a");
    // A decoy: its name starts like a mail file's and its text has no line end, so it would raise
    // a finding if the check took it for mail. The count of 2 mail files also leaves it out.
    board.WriteFile(board.lordDir() + "MAIL1.BAK", "not a mail file, no line end");
    // The visit is started with only a node number and a directory, so the node file has to name
    // player 0 before the program runs.
    board.WriteNode(1, Board::MakeNode(0, players[0].name, 1));
    RunResult visit = Run(board.program(), {"1", board.lordDir()}, BuyKeys("1") + " q", {}, board.root());
    // These are EXPECTs because gtest's fatal assertions return from the function they stand in,
    // which a constructor does not allow. A failed purchase is reported here, and the test then
    // goes on with the board as it is.
    EXPECT_EQ(visit.exitCode, 0) << visit.err;
    EXPECT_TRUE(board.Exists(MailFile(1))) << "the purchase wrote the seller's mail";
  }

  // Built from the board's own directories and not from `config`. After Configure has changed a
  // directory, this still gives the old command, which is how the cases get an entry that
  // disagrees with barthld.cfg.
  std::vector<std::string> Entry() const {
    return {board.dataDir() + "BARTER * " + board.lordDir(), "`0B`2arterhold"};
  }
  // Replaces the whole list, so each caller passes every line that is to remain, the other
  // add-on's included.
  void WriteAddonList(const std::vector<std::string>& lines) const {
    board.WriteFile(board.lordDir() + "3RDPARTY.DAT", JoinLines(lines));
  }
  // Gives the upper-case name. The earlier message is in the lower-case mail2.dat, so MailFile(2)
  // does not name it on a file system that tells case apart.
  std::string MailFile(int n) const { return board.lordDir() + "MAIL" + std::to_string(n) + ".DAT"; }
  // Takes the record's slot, not its item number, and rewrites the ledger with that one listing
  // changed. `at` throws for a slot that does not exist, so a wrong number in a case cannot pass
  // unnoticed.
  void ChangeListing(size_t record, const std::function<void(Listing&)>& change) const {
    auto ledger = ReadLedger(board);
    change(ledger.at(record));
    WriteLedger(board, ledger);
  }
  // Reads the records back from disk first, so what the visit changed in them is kept. Only the
  // file changes: `players` still holds the records as the constructor made them.
  void ChangePlayer(size_t record, const std::function<void(PlayerRecord&)>& change) {
    auto now = board.Players();
    change(now.at(record));
    board.WritePlayers(now);
  }
  // Reads the file and writes it again with the bytes added. Fewer bytes than a record holds leave
  // the whole records alone and put a partial one behind them.
  void Append(const std::string& path, const std::string& bytes) const {
    board.WriteFile(path, board.ReadFile(path) + bytes);
  }
  // Changes add up in `config`, and the later Visit takes the LORD directory from it. Cases that
  // write barthld.cfg as text go round this member, which then no longer matches the file.
  void Configure(const std::function<void(ModuleConfig&)>& change) {
    change(config);
    board.WriteConfig(config);
  }
  // Runs in the module's directory because BHINST looks for barthld.cfg in the current one. `env`
  // carries settings such as the locale or an injected fault for this run alone.
  RunResult Check(int timeoutMs = 10000, const std::vector<std::string>& env = {}) const {
    return Run(InstallerPath(), {"--check"}, "", env, board.moduleDir(), timeoutMs);
  }
  // The check run by nobody, who may read and search only what all may.
  RunResult CheckAsNobody(const std::vector<std::string>& args = {"--check"}) const {
    // The user, the group and the supplementary groups are all given up, since any one of them
    // could still grant access to the board. The "--" ends setpriv's own options, so that
    // "--check" reaches BHINST.
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", InstallerPath()};
    all.insert(all.end(), args.begin(), args.end());
    return Run("/usr/bin/setpriv", all, "", {}, board.moduleDir(), 10000);
  }
  // A visit of player 0 on node 1 with `keys`, as the game starts it with the
  // LORD directory `lordDir` of its add-on entry.
  RunResult Visit(const std::string& keys, const std::string& lordDir) const {
    // The directory is a parameter and not taken from `board`, so that a visit can use the
    // spelling of the configuration, backslashes included.
    return Run(board.program(), {"1", lordDir}, keys, {}, board.root());
  }

  // Declared first and so built first; the constructor's body then fills the other two members and
  // writes them through it.
  Board board;
  std::vector<PlayerRecord> players;
  ModuleConfig config;
};

// The lines of a check's output before its closing line, and that line.
struct CheckOutput {
  std::vector<std::string> findings;
  std::string closing;
};

// The last line is the closing one and those before it are findings: two lines give one finding
// and a closing line. Empty output leaves both members empty, so the tests of the closing line
// fail instead of pop_back running on an empty vector.
CheckOutput Parse(const std::string& out) {
  CheckOutput parsed;
  parsed.findings = SplitLines(out);
  if (!parsed.findings.empty()) {
    parsed.closing = parsed.findings.back();
    parsed.findings.pop_back();
  }
  return parsed;
}

// Every test gets a temporary directory of its own and puts its boards below it, so the destructor
// removes them all at once, also after a failed assertion.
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
            "Checked for the nodes' user root (the owner of " + sound.board.dataDir() +
                "): barthld.cfg, PLAYER.DAT (3 records), barthld.dat (4 records), kwmount.dat (2 records), "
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
      {"a seller record taken by a name in colour",
       [](SoundBoard& b) {
         b.ChangePlayer(2, [](PlayerRecord& p) { p.secondName = "`!Hrothgar of the Realm"; });
         b.ChangeListing(2, [](Listing& l) { l.sellerSecondName = "`%Tomas of the Realm"; });
       },
       [](const SoundBoard&) {
         // As callers read them (and --ledger shows them): the colour codes are left out.
         return Lines{"barthld.dat: record 2 (item 1): seller record 2 now holds \"Hrothgar of the Realm\", not "
                      "\"Tomas of the Realm\": the next start clears this listing"};
       }},
      {"names that differ only in their colours",
       [](SoundBoard& b) { b.ChangePlayer(2, [](PlayerRecord& p) { p.secondName = "`2Tomas of the Realm"; }); },
       [](const SoundBoard&) {
         return Lines{"barthld.dat: record 2 (item 1): seller record 2 now holds \"`2Tomas of the Realm\", not "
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
  EXPECT_EQ(out.closing, "Checked for the nodes' user root (the owner of " + sound.board.dataDir() +
                             "): barthld.cfg, 2 mail files: 6 findings.");
}

TEST_F(BoardCheckTest, FilesHeldLockedByANodeAreCheckedAtOnce) {
  SoundBoard sound(dir_ + "/locked");
  // All files are opened before the first lock is taken, so this vector no longer grows once locks
  // have been made from its elements. It is declared before `locks`, so the locks are destroyed
  // first, while their files are still open.
  std::vector<os::File> held;
  for (const std::string& path : {LedgerFile(sound.board), BankPath(sound.board), sound.MailFile(1),
                                  sound.board.lordDir() + "3RDPARTY.DAT", sound.board.lordDir() + "PLAYER.DAT"}) {
    held.push_back(os::OpenShared(path, os::Access::kReadWrite));
  }
  std::vector<std::unique_ptr<os::ExclusiveLock>> locks;
  locks.reserve(held.size());
  for (os::File& file : held) locks.push_back(std::make_unique<os::ExclusiveLock>(file));
  // The locks are held by the test's process while BHINST runs as another one. The short limit
  // turns a wait for a lock into a reported timeout.
  RunResult r = sound.Check(3000);
  EXPECT_FALSE(r.timedOut) << "a check never waits for a lock";
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

// Files that would stop BARTER, each on a board of its own. Every case is
// checked by the board's owner, and by nobody, who may read and search only
// what all may (the test's user counts as privileged when it is root, which
// reads and searches anything). The owner's visit with the case's keys shows
// that BARTER stops exactly where the check says a file would stop it.
struct DamageCase {
  const char* name;
  std::function<void(SoundBoard&)> damage;
  // The findings for a user who may (privileged) or may not read past
  // permissions.
  std::function<std::vector<std::string>(const SoundBoard&, bool privileged)> findings;
  // The last three members have defaults, so most cases give only a name, the damage and the
  // findings. The values are positional: a case that sets `stopsBarter` must repeat "yrq" before
  // it.
  const char* visitKeys = "yrq";  // the ATM and out: every file of a visit but the mail
  // Together with `refusal` this selects the expected visit: an I/O error, a refusal text, or an
  // ordinary visit. `refusal` is looked at only when this is false.
  bool stopsBarter = true;        // with an I/O error, for the owner
  const char* refusal = nullptr;  // or what the caller reads instead of the visit
};

void Chmod(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }

// Works on its own copy of the string and leaves other characters alone: "/srv/lord/" becomes
// "\srv\lord\".
std::string WithBackslashes(std::string dir) {
  for (char& c : dir) c = c == '/' ? '\\' : c;
  return dir;
}

// A function, so that the owner's test and the nobody test run the same cases. Findings that
// depend on permissions take the user's privilege as a parameter, because root is not stopped by
// file modes.
std::vector<DamageCase> DamageCases() {
  using Lines = std::vector<std::string>;
  const auto ledger = [](const SoundBoard& b) { return LedgerFile(b.board); };
  return {
      {"the ledger a directory",
       [&](SoundBoard& b) {
         // The name must be free before mkdir, as before the symlink and mkfifo calls in the next
         // cases, since each of them fails on a name that exists.
         RemoveTree(ledger(b));
         ASSERT_EQ(::mkdir(ledger(b).c_str(), 0755), 0);
       },
       [&](const SoundBoard& b, bool) { return Lines{ledger(b) + ": open: Is a directory"}; }},
      {"the ledger a symbolic link to itself",
       [&](SoundBoard& b) {
         RemoveTree(ledger(b));
         ASSERT_EQ(::symlink(ledger(b).c_str(), ledger(b).c_str()), 0);
       },
       [&](const SoundBoard& b, bool) { return Lines{ledger(b) + ": open: Too many levels of symbolic links"}; }},
      {"the ledger a FIFO",
       [&](SoundBoard& b) {
         // An ordinary open of a FIFO for reading waits until someone opens it for writing, and
         // nobody does here. The check must recognise it without waiting; otherwise the run's time
         // limit ends it.
         RemoveTree(ledger(b));
         ASSERT_EQ(::mkfifo(ledger(b).c_str(), 0644), 0);
       },
       [&](const SoundBoard& b, bool) { return Lines{ledger(b) + ": open: Not a regular file (a FIFO)"}; }},
      {"the ledger a link to /dev/null",
       [&](SoundBoard& b) {
         // /dev/null opens without error and reads as an empty file, so a check that only tried to
         // read it would take it for a ledger with no listings.
         RemoveTree(ledger(b));
         ASSERT_EQ(::symlink("/dev/null", ledger(b).c_str()), 0);
       },
       [&](const SoundBoard& b, bool) {
         return Lines{ledger(b) + ": open: Not a regular file (a character device)"};
       }},
      {"the second bank's file a directory",
       [](SoundBoard& b) {
         RemoveTree(BankPath(b.board));
         ASSERT_EQ(::mkdir(BankPath(b.board).c_str(), 0755), 0);
       },
       [](const SoundBoard& b, bool) { return Lines{BankPath(b.board) + ": open: Is a directory"}; }},
      {"a mail file a directory",
       [](SoundBoard& b) {
         RemoveTree(b.board.lordDir() + "mail2.dat");
         ASSERT_EQ(::mkdir((b.board.lordDir() + "mail2.dat").c_str(), 0755), 0);
       },
       [](const SoundBoard& b, bool) { return Lines{b.board.lordDir() + "mail2.dat: open: Is a directory"}; },
       "b1\ryq"},  // item 1 is Tomas's charm: its mail goes to mail2.dat
      {"the player file a directory",
       [](SoundBoard& b) {
         RemoveTree(b.board.playerFile());
         ASSERT_EQ(::mkdir(b.board.playerFile().c_str(), 0755), 0);
       },
       [](const SoundBoard& b, bool) { return Lines{b.board.playerFile() + ": open: Is a directory"}; }},
      {"the player file unreadable", [](SoundBoard& b) { Chmod(b.board.playerFile(), 0); },
       [](const SoundBoard& b, bool privileged) {
         return privileged ? Lines{} : Lines{b.board.playerFile() + ": open: Permission denied"};
       },
       "yrq", false},
      {"the LORD directory not searchable", [](SoundBoard& b) { Chmod(b.board.lordDir(), 0644); },
       [](const SoundBoard& b, bool privileged) {
         // With mode 0644 the names in the directory can be listed but nothing below it can be
         // reached. One finding on the directory stands for all its files, instead of a separate
         // failure for each.
         return privileged ? Lines{}
                           : Lines{"barthld.cfg: line 4: the LORD directory " + b.board.lordDir() +
                                   " cannot be searched: Permission denied"};
       },
       "yrq", false},
      {"the LORD directory not readable", [](SoundBoard& b) { Chmod(b.board.lordDir(), 0711); },
       [](const SoundBoard& b, bool privileged) {
         // Mode 0711 lets other users open files whose names they know but not list the directory.
         // PLAYER.DAT and the add-on list are still checked; the mail files, whose names come from
         // the listing, are not.
         return privileged ? Lines{}
                           : Lines{"barthld.cfg: line 4: the LORD directory " + b.board.lordDir() +
                                   " cannot be read: Permission denied: its mail files were not checked"};
       },
       "yrq", false},
      {"the Barterhold directory mode 000 over a damaged ledger",
       [](SoundBoard& b) {
         // The ledger is damaged before the directory is closed, because an owner who is not root
         // could not reach it afterwards. Root gets past the mode and finds the partial record;
         // anyone else learns only that the directory is closed.
         b.Append(LedgerFile(b.board), std::string(20, '\0'));
         Chmod(b.board.dataDir(), 0);
       },
       [](const SoundBoard& b, bool privileged) {
         return privileged ? Lines{"barthld.dat: record 4: partial, 20 of 164 bytes"}
                           : Lines{"barthld.cfg: line 5: the Barterhold directory " + b.board.dataDir() +
                                   " cannot be searched: Permission denied"};
       },
       "yrq", false},
      {"the second bank's directory a file",
       [](SoundBoard& b) {
         // The file is created without the closing slash, so that it takes the very place of the
         // directory that barthld.cfg still names.
         RemoveTree(b.board.bankDir());
         b.board.WriteFile(b.board.root() + "/kwmount", "a file");
       },
       [](const SoundBoard& b, bool) {
         return Lines{"barthld.cfg: line 7: the Kestrelwindhold directory " + b.board.bankDir() + " is not a directory"};
       }},
      {"the add-on list a FIFO",
       [](SoundBoard& b) {
         const std::string list = b.board.lordDir() + "3RDPARTY.DAT";
         RemoveTree(list);
         ASSERT_EQ(::mkfifo(list.c_str(), 0644), 0);
       },
       [](const SoundBoard& b, bool) {
         return Lines{b.board.lordDir() + "3RDPARTY.DAT: open: Not a regular file (a FIFO)"};
       },
       "yrq", false},  // the game reads it, BARTER does not
      {"the configuration a directory",
       [](SoundBoard& b) {
         // The two programs describe this differently: the check names the directory it met, while
         // BARTER tells the caller that there is no configuration. This is the one case with a
         // refusal text.
         const std::string cfg = b.board.moduleDir() + "barthld.cfg";
         RemoveTree(cfg);
         ASSERT_EQ(::mkdir(cfg.c_str(), 0755), 0);
       },
       [](const SoundBoard&, bool) { return Lines{"barthld.cfg: open: Is a directory"}; }, "yrq", false,
       "** CONFIG FILE NOT FOUND - PLEASE INSTALL GAME **"},
      {"every directory spelled with backslashes",
       [](SoundBoard& b) {
         // Configure runs first because the entry written next is put together from `b.config`.
         // Entry and configuration then agree in spelling, and neither the check nor the visit may
         // stumble over the backslashes.
         b.Configure([](ModuleConfig& c) {
           c.lordDir = WithBackslashes(c.lordDir);
           c.dataDir = WithBackslashes(c.dataDir);
           c.secondBankDir = WithBackslashes(c.secondBankDir);
         });
         b.WriteAddonList({kOtherAddon[0], kOtherAddon[1], b.config.dataDir + "BARTER * " + b.config.lordDir,
                           "`0B`2arterhold"});
       },
       [](const SoundBoard&, bool) { return Lines{}; }, "yrq", false},
      {"the add-on entry in another spelling of the same directories",
       [](SoundBoard& b) {
         b.Configure([](ModuleConfig& c) { c.dataDir = WithBackslashes(c.dataDir); });
         std::string lord = b.board.lordDir();
         // The search starts before the closing slash and so finds the one in front of the last
         // name: "/srv/lord/" becomes "/srv//lord/" and then, without its end, "/srv//lord". The
         // entry is compared by the directories it means, not letter by letter.
         lord.insert(lord.rfind('/', lord.size() - 2), "/");  // a doubled separator
         lord.pop_back();                                    // and none at the end
         b.WriteAddonList({kOtherAddon[0], kOtherAddon[1], b.board.dataDir() + "BARTER * " + lord, "`0B`2arterhold"});
       },
       [](const SoundBoard&, bool) { return Lines{}; }, "yrq", false},
  };
}

// The check of one damaged board: the findings expected, the exit code, and
// the closing line's count.
void ExpectFindings(const RunResult& r, const std::vector<std::string>& expected) {
  const CheckOutput out = Parse(r.out);
  // A check stopped by the time limit may have printed part of its output, so this is reported
  // apart from the comparison of findings.
  EXPECT_FALSE(r.timedOut) << "the check ended by itself";
  EXPECT_EQ(out.findings, expected) << r.out;
  EXPECT_EQ(r.exitCode, expected.empty() ? 0 : 1);
  EXPECT_EQ(r.err, "");
  const std::string count = expected.empty()       ? "no findings."
                            : expected.size() == 1 ? "1 finding."
                                                   : std::to_string(expected.size()) + " findings.";
  EXPECT_TRUE(out.closing.size() >= count.size() &&
              out.closing.compare(out.closing.size() - count.size(), count.size(), count) == 0)
      << out.closing;
}

// Without write and search permission on a directory, an owner who is not root cannot remove what
// it holds, and the fixture's cleanup would fail. Modes of files need no repair, since removal
// depends on the directory.
void RestoreModes(const SoundBoard& b) {
  for (const std::string& dir : {b.board.lordDir(), b.board.dataDir(), b.board.moduleDir()}) ::chmod(dir.c_str(), 0755);
}

TEST_F(BoardCheckTest, EveryFileThatWouldStopBarterIsFoundAndBarterAgrees) {
  // Decides which findings the cases expect, for the check runs with the rights of the test's own
  // user.
  const bool privileged = ::geteuid() == 0;
  int n = 0;
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    SoundBoard board(dir_ + "/stop" + std::to_string(++n));
    c.damage(board);
    const auto before = TreeSnapshot(board.board.root());
    const std::vector<std::string> expected = c.findings(board, privileged);
    // The limit of 3 seconds is what catches a check that waits on a FIFO.
    ExpectFindings(board.Check(3000), expected);
    EXPECT_EQ(TreeChanges(before, TreeSnapshot(board.board.root())), "") << "the check changed nothing";

    // Comes after the comparison of snapshots, because a visit may change the board. It is started
    // with the configured spelling of the directory, as the game would do from a matching entry.
    RunResult visit = board.Visit(c.visitKeys, board.config.lordDir);
    EXPECT_FALSE(visit.timedOut);
    if (c.stopsBarter) {
      EXPECT_EQ(visit.exitCode, 1) << visit.err;
      // The exit code alone could have another cause; the message shows that BARTER ended on a
      // file it could not use.
      EXPECT_NE(visit.err.find("I/O error: "), std::string::npos) << visit.err;
    } else if (c.refusal != nullptr) {
      EXPECT_NE(visit.out.find(c.refusal), std::string::npos) << visit.out;
    } else if (privileged || expected.empty()) {
      // For a user who is stopped by permissions and expects findings, the outcome of the visit is
      // left open; only the time limit above applies to it.
      EXPECT_EQ(visit.exitCode, 0) << visit.err;
    }
    // Has to come last in the loop: the check and the visit both need the changed modes in force.
    RestoreModes(board);
  }
}

TEST_F(BoardCheckTest, EveryFileThatWouldStopBarterIsFoundByAUserWhoCannotReadPastPermissions) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the check as nobody needs root";
  // mkdtemp makes the test's directory for its owner only.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  {
    SoundBoard probe(dir_ + "/probe");
    // A trial run that needs no board: if setpriv is not there or nobody may not reach the BHINST
    // binary, the test is skipped instead of failing every case for a reason outside the check.
    RunResult r = probe.CheckAsNobody({"--version"});
    if (r.exitCode != 0) GTEST_SKIP() << "cannot run BHINST as nobody here: " << r.err;
    SCOPED_TRACE("the sound board");
    // A sound board must pass for nobody too; otherwise the findings below could come from the
    // change of user and not from the damage.
    ExpectFindings(probe.CheckAsNobody(), {});
  }
  int n = 0;
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    SoundBoard board(dir_ + "/nobody" + std::to_string(++n));
    c.damage(board);
    // Privilege is false although the test runs as root, because the check itself does not. The
    // visit is left to the other test, which runs it as the board's owner.
    ExpectFindings(board.CheckAsNobody(), c.findings(board, false));
    RestoreModes(board);
  }
}

// Bytes that would drive the console (ESC, BEL) or start a line of their own
// (CR LF), in every kind of text a finding quotes: players' and the ledger's
// names, the add-on list's lines and barthld.cfg's texts. Each finding stays
// one line, its control bytes shown as "?".
TEST_F(BoardCheckTest, TextsFromFilesAreShownWithoutControlBytesOneFindingALine) {
  // Every control byte gives one "?", so the length stays the same: ESC, then BEL, CR and LF, then
  // DEL are replaced, while "[2J" and "X" are printable and remain.
  const std::string hostile = "\x1b[2J\x07\r\nX\x7f";
  const std::string shown = "?[2J???X?";
  // A line of barthld.cfg cannot hold a line end; a lone CR, which takes the
  // console back to the start of the line, it can.
  const std::string hostileLine = "\x1b[2J\x07\rX\x7f";
  const std::string shownLine = "?[2J??X?";
  struct Case {
    const char* name;
    std::function<void(SoundBoard&)> damage;
    std::function<std::string(const SoundBoard&)> finding;
  };
  const Case cases[] = {
      {"a player's and a listing's second names",
       [&](SoundBoard& b) {
         // Both names get the bytes, since the finding quotes both. They start with "Tom" and
         // "Tomas" and so still differ, which is what raises the finding.
         b.ChangePlayer(2, [&](PlayerRecord& p) { p.secondName = "Tom" + hostile; });
         b.ChangeListing(2, [&](Listing& l) { l.sellerSecondName = "Tomas" + hostile; });
       },
       [&](const SoundBoard&) {
         return "barthld.dat: record 2 (item 1): seller record 2 now holds \"Tom" + shown + "\", not \"Tomas" + shown +
                "\": the next start clears this listing";
       }},
      {"an add-on list line",
       [&](SoundBoard& b) {
         // The text added after the LORD directory makes the line differ from the configured
         // command, so the check has to quote it.
         b.WriteAddonList({kOtherAddon[0], kOtherAddon[1], b.Entry()[0] + " \x1b]0;owned\x07", b.Entry()[1]});
       },
       [&](const SoundBoard& b) {
         return "3RDPARTY.DAT: line 3: runs \"" + b.Entry()[0] + " ?]0;owned?\", but barthld.cfg gives \"" +
                b.Entry()[0] + "\"";
       }},
      {"a directory of barthld.cfg",
       [&](SoundBoard& b) {
         b.board.WriteFile(b.board.moduleDir() + "barthld.cfg",
                           JoinLines({"Seth", "BBS", "0", b.board.lordDir(), b.board.root() + "/gone" + hostileLine + "/",
                                      "0", "NOT INSTALLED"}));
         // Takes the BARTER entry out, to match the flag 0 written above. If it stayed, the check
         // would have more to report than the missing directory, and the case expects exactly one
         // finding.
         b.WriteAddonList(kOtherAddon);
       },
       [&](const SoundBoard& b) {
         return "barthld.cfg: line 5: the Barterhold directory " + b.board.root() + "/gone" + shownLine +
                "/ does not exist";
       }},
      {"a flag line of barthld.cfg",
       [&](SoundBoard& b) {
         // The line starts with a digit but is not a number as a whole, so the check must not
         // accept the leading "1" as the flag.
         b.board.WriteFile(b.board.moduleDir() + "barthld.cfg",
                           JoinLines({"Seth", "BBS", "1" + hostileLine, b.board.lordDir(), b.board.dataDir(), "0", "-"}));
       },
       [&](const SoundBoard&) { return "barthld.cfg: line 3 is not a number: \"1" + shownLine + "\""; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundBoard board(dir_ + "/text" + std::to_string(++n));
    c.damage(board);
    // Control bytes must be replaced whichever way the text is converted, so each case runs once
    // for a plain console and once for a UTF-8 one.
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
      SCOPED_TRACE(locale);
      RunResult r = board.Check(10000, {locale});
      const CheckOutput out = Parse(r.out);
      EXPECT_EQ(out.findings, std::vector<std::string>{c.finding(board)}) << r.out;
      EXPECT_TRUE(out.closing.ends_with(": 1 finding.")) << out.closing;
      // Looks at the raw output and not at the parsed lines, so the closing line is covered too.
      // The line feed is the one control byte allowed, as it ends each line.
      for (char byte : r.out) EXPECT_FALSE(IsControlByte(byte) && byte != '\n') << static_cast<int>(byte);
    }
  }
}

// The game's text is code page 437: on a UTF-8 console its letters are shown
// as the characters they are; on another console they are left as bytes, but
// those that an 8-bit terminal reads as controls (128 to 159) become "?".
TEST_F(BoardCheckTest, CodePage437NamesAreShownInTheConsolesCharacters) {
  SoundBoard board(dir_ + "/cp437");
  // 0x82 is e acute, 0x9B the cent sign (and an 8-bit CSI), 0xE9 Theta.
  board.ChangePlayer(2, [](PlayerRecord& p) { p.secondName = "Ren\x82\x9B\xE9"; });
  const std::string prefix = "barthld.dat: record 2 (item 1): seller record 2 now holds \"";
  const std::string suffix = "\", not \"Tomas of the Realm\": the next start clears this listing";
  struct Case {
    std::vector<std::string> env;
    std::string name;
  };
  const Case cases[] = {
      {{"LC_ALL=", "LC_CTYPE=", "LANG=en_GB.UTF-8"}, "Ren\xC3\xA9\xC2\xA2\xCE\x98"},
      {{"LC_ALL=", "LC_CTYPE=de_DE.utf8", "LANG=C"}, "Ren\xC3\xA9\xC2\xA2\xCE\x98"},
      {{"LC_ALL=C", "LC_CTYPE=C.UTF-8", "LANG=C.UTF-8"}, "Ren??\xE9"},
      {{"LC_ALL=", "LC_CTYPE=", "LANG="}, "Ren??\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env[0] + " " + c.env[1] + " " + c.env[2]);
    RunResult r = board.Check(10000, c.env);
    EXPECT_EQ(Parse(r.out).findings, std::vector<std::string>{prefix + c.name + suffix});
  }
}

// A ledger swapped for a FIFO and back while the check and the view run: an
// open of the FIFO never waits for a writer, it is named as what it is.
TEST_F(BoardCheckTest, ALedgerSwappedForAFifoCannotHangTheCheckOrTheView) {
  SoundBoard board(dir_ + "/swap");
  const std::string ledger = LedgerFile(board.board);
  const std::string regular = ledger + ".regular", fifo = ledger + ".fifo", next = ledger + ".next";
  // A second hard link keeps the real ledger alive under another name, so it can be put back after
  // the FIFO has taken its place.
  ASSERT_EQ(::link(ledger.c_str(), regular.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    // Each swap is one rename, so the name always holds the one or the other.
    for (bool toFifo = true; !stop; toFifo = !toFifo) {
      // rename replaces the ledger's name in one step, but it uses up the name it moves, so a
      // fresh link is made each time. The first swap goes to the FIFO because the name starts as
      // the regular file: renaming one link over another link of the same file does nothing and
      // would leave `next` behind.
      if (::link((toFifo ? fifo : regular).c_str(), next.c_str()) == 0 && ::rename(next.c_str(), ledger.c_str()) == 0) {
        ++swaps;
      }
      ::usleep(200);
    }
  });
  int fifoSeen = 0, regularSeen = 0, hangs = 0, other = 0;
  for (int run = 0; run < 150; ++run) {
    for (const char* command : {"--check", "--ledger"}) {
      RunResult r = bh::test::Run(InstallerPath(), {command}, "", {}, board.board.moduleDir(), 3000);
      // A run that ends by a signal is counted with the hangs: neither may happen, whatever the
      // moment of the swap.
      if (r.timedOut || r.signal != 0) {
        ++hangs;
      } else if ((r.exitCode == 1 && r.out.find(ledger + ": open: Not a regular file (a FIFO)\n") != std::string::npos) ||
                 (r.exitCode == 1 && r.err == "I/O error: " + ledger + ": open: Not a regular file (a FIFO)\n")) {
        // The check prints the FIFO as a finding on standard output, while the view stops with an
        // I/O error on standard error. Both exit with 1, and both count as having seen the swap.
        ++fifoSeen;
      } else if (r.exitCode == 0) {
        ++regularSeen;
      } else {
        ++other;
        // Does not return from the test. Leaving before the join below would destroy a running
        // std::thread, which ends the whole program.
        ADD_FAILURE() << command << ": exit " << r.exitCode << "\n" << r.out << r.err;
      }
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(hangs, 0);
  EXPECT_EQ(other, 0);
  // This and the two tests after it guard against a pass without meaning: the swaps must have
  // happened, and the runs must have met both kinds of file.
  EXPECT_GT(swaps, 100);
  EXPECT_GT(fifoSeen, 0) << "the swap was seen";
  EXPECT_GT(regularSeen, 0);
  RecordProperty("fifo_seen", fifoSeen);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Some compilers announce AddressSanitizer by a macro, others through __has_feature. That test
// sits in an inner #if because a compiler without __has_feature could not parse it as part of the
// outer condition.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A ledger far larger than the address space the program may use: the check
// and the view read it as a stream and end as usual. A sparse file of zeros
// is the worst of ledgers, every record a listing with three faults.
TEST_F(BoardCheckTest, ALedgerLargerThanTheAddressSpaceLimitIsCheckedAndShown) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  SoundBoard board(dir_ + "/large");
  const std::string ledger = LedgerFile(board.board);
  constexpr uint64_t kLength = 640ull << 20;  // 640 MiB under a 256 MiB limit
  // Whole records only: 640 MiB are 671088640 bytes, which at 164 bytes each make 4092003 records
  // with 148 bytes left over. The remainder is the partial record that both commands must mention.
  constexpr uint64_t kRecords = kLength / listing_layout::kSize;
  constexpr uint64_t kShown = 100;  // findings of one file shown before the rest are counted
  board.board.WriteFile(ledger, "");
  // Extends the empty file without writing data, so it reads as zeros but takes up hardly any disk
  // space.
  ASSERT_EQ(::truncate(ledger.c_str(), static_cast<off_t>(kLength)), 0);
  // ulimit counts in KiB, so 262144 is 256 MiB. The "&&" keeps the program from running without
  // the limit if the shell cannot set it.
  const std::string limit = "ulimit -v 262144 && ";

  // The shell sets the limit and exec then puts BHINST in its place, so the signal and exit code
  // read below are BHINST's own. The long time limit allows for reading over four million records.
  RunResult check = bh::test::Run("/bin/sh", {"-c", limit + "exec " + InstallerPath() + " --check"}, "", {},
                        board.board.moduleDir(), 120000);
  EXPECT_FALSE(check.timedOut);
  EXPECT_EQ(check.signal, 0) << check.err;
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(check.exitCode, 1);
  const CheckOutput out = Parse(check.out);
  const uint64_t partial = kLength % listing_layout::kSize;
  // The 100 findings shown are followed by one line that counts the rest and one for the partial
  // record, which is reported although the limit was reached long before.
  ASSERT_EQ(out.findings.size(), kShown + 2) << check.out.substr(0, 2000);
  EXPECT_EQ(out.findings[0], "barthld.dat: record 0 (item 1): kind 0 is not a kind of goods");
  // Every record has three findings, so 4092003 records give 12276009, and after the 100 shown
  // 12275909 remain.
  EXPECT_EQ(out.findings[kShown],
            "barthld.dat: " + std::to_string(3 * kRecords - kShown) + " more findings, not shown");
  EXPECT_EQ(out.findings.back(), "barthld.dat: record " + std::to_string(kRecords) + ": partial, " +
                                     std::to_string(partial) + " of 164 bytes");
  // The total counts the hidden findings as well, plus one for the partial record: 12276010.
  EXPECT_TRUE(out.closing.ends_with("barthld.dat (" + std::to_string(kRecords) + " records), kwmount.dat (2 records), 2 mail files, 3RDPARTY.DAT: " +
                                    std::to_string(3 * kRecords + 1) + " findings."))
      << out.closing;

  // The view's rows go to a pipe: the end of the view and its exit code are
  // read back.
  RunResult view = bh::test::Run("/bin/sh",
                       {"-c", limit + "{ " + InstallerPath() + " --ledger; echo \"exit $?\" >&2; } | tail -n 3"}, "",
                       {}, board.board.moduleDir(), 120000);
  EXPECT_FALSE(view.timedOut);
  // A pipeline's exit code is that of its last command, here tail, so the shell writes BHINST's
  // code to standard error. It is 0: for the view a partial record at the end is a remark and not
  // a failure.
  EXPECT_EQ(view.err, "exit 0\n");
  const auto lines = SplitLines(view.out);
  ASSERT_EQ(lines.size(), 3u) << view.out;
  // Kind 0 is no kind of goods, so all the zero records are summed under "Other", and their prices
  // add up to 0.
  EXPECT_TRUE(lines[0].starts_with("  Other   " + std::to_string(kRecords) + " listings ") && lines[0].ends_with(" 0 gold"))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("  All     " + std::to_string(kRecords) + " listings ")) << lines[1];
  EXPECT_EQ(lines[2], "The ledger ends in a partial record of " + std::to_string(partial) +
                          " bytes, which holds no listing (see BHINST --check).");
}

// "<path>: the nodes' user <name> cannot <what> it (owner, group, mode)", with
// the owner, group and mode the path has now.
std::string AccessFinding(const std::string& path, const std::string& user, const std::string& what) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
  return path + ": the nodes' user " + user + " cannot " + what + " it (owner " + os::UserName(st.st_uid) +
         ", group " + os::GroupName(st.st_gid) + ", mode " + mode + ")";
}

// A board made by root, as a sysop working as root makes it: every file and
// directory root's, mode 0644 and 0755, but the Barterhold directory given to
// the nodes' user. Root opens everything, so the file checks find nothing;
// judged for the nodes' user, every file a visit writes and every directory
// it creates files in is a finding, with owner, group and mode, and a visit as
// that user indeed fails. Given the whole board, the same user finds nothing
// and plays.
TEST_F(BoardCheckTest, ARootOwnedBoardIsJudgedForTheNodesUser) {
  std::string why;
  const std::optional<os::UserIdentity> nodes = NodesUser(&why);
  if (!nodes) GTEST_SKIP() << why;
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  SoundBoard b(dir_ + "/owned");
  ::umask(022);
  ASSERT_EQ(::chown(b.board.dataDir().c_str(), nodes->uid, nodes->gid), 0);
  Board& board = b.board;
  const std::string u = nodes->name;
  const std::vector<std::string> expected = {
      AccessFinding(os::CanonicalDirectory(board.lordDir()), u, "create or remove files in"),
      AccessFinding(board.lordDir() + "PLAYER.DAT", u, "write"),
      AccessFinding(board.lordDir() + "INFO.1", u, "write"),
      AccessFinding(b.MailFile(1), u, "write"),
      AccessFinding(board.lordDir() + "mail2.dat", u, "write"),
      AccessFinding(LedgerFile(board), u, "write"),
      AccessFinding(os::CanonicalDirectory(board.bankDir()), u, "create or remove files in"),
      AccessFinding(BankPath(board), u, "write"),
  };
  const std::string tail = ": barthld.cfg, PLAYER.DAT (3 records), barthld.dat (4 records), kwmount.dat (2 records), "
                           "2 mail files, 3RDPARTY.DAT: 8 findings.";
  struct Run {
    const char* who;
    RunResult result;
    std::string how;
  } runs[] = {
      {"root", b.Check(), "the owner of " + board.dataDir()},
      {"root, --user", bh::test::Run(InstallerPath(), {"--check", "--user", u}, "", {}, board.moduleDir()),
       "named by --user"},
      {"the nodes' user", RunAs(*nodes, InstallerPath(), {"--check"}, "", board.moduleDir()),
       "the owner of " + board.dataDir()},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.who);
    EXPECT_EQ(run.result.exitCode, 1) << run.result.out << run.result.err;
    const CheckOutput out = Parse(run.result.out);
    EXPECT_EQ(out.findings, expected);
    EXPECT_EQ(out.closing, "Checked for the nodes' user " + u + " (" + run.how + ")" + tail);
  }
  // The check is right: the nodes' user cannot play on this board.
  board.WriteNode(1, Board::MakeNode(0, b.players[0].name, 1));
  RunResult refused = RunAs(*nodes, board.program(), {"1", board.lordDir()}, "q", board.root());
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;

  GiveTree(board.root(), *nodes);
  for (bool asNodes : {false, true}) {
    SCOPED_TRACE(asNodes ? "as the nodes' user" : "as root");
    RunResult r = asNodes ? RunAs(*nodes, InstallerPath(), {"--check"}, "", board.moduleDir()) : b.Check();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Parse(r.out).findings, std::vector<std::string>{});
  }
  const int16_t fights = board.Player(0).forestFights;
  board.WriteNode(1, Board::MakeNode(0, b.players[0].name, 1));
  GiveTree(board.lordDir(), *nodes);
  RunResult played = RunAs(*nodes, board.program(), {"1", board.lordDir()}, "q", board.root());
  EXPECT_EQ(played.exitCode, 0) << played.err;
  EXPECT_NE(played.out.find("Your command, "), std::string::npos) << "the Main Road";
  EXPECT_EQ(board.Player(0).forestFights, fights - 1);
}

// A directory the nodes cannot search hides everything below it: it is named
// once, above the files it hides, and so is a group that may read but not write.
TEST_F(BoardCheckTest, DirectoriesAboveTheBoardAndGroupRightsAreJudged) {
  std::string why;
  const std::optional<os::UserIdentity> nodes = NodesUser(&why);
  if (!nodes) GTEST_SKIP() << why;
  SoundBoard b(dir_ + "/above");
  GiveTree(b.board.root(), *nodes);
  // dir_ itself stays root's, mode 0700: nothing below it can be reached.
  ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
  RunResult hidden = b.Check();
  EXPECT_EQ(hidden.exitCode, 1);
  const std::string top = os::CanonicalDirectory(dir_);
  EXPECT_EQ(Parse(hidden.out).findings, std::vector<std::string>{AccessFinding(top, nodes->name, "search")});

  // Given to root's group with group write, the player file is still not the
  // nodes' to write unless they are in that group.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string players = b.board.lordDir() + "PLAYER.DAT";
  ASSERT_EQ(::chown(players.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(players.c_str(), 0664), 0);
  RunResult group = b.Check();
  const bool member = std::find(nodes->groups.begin(), nodes->groups.end(), 0u) != nodes->groups.end();
  EXPECT_EQ(Parse(group.out).findings,
            member ? std::vector<std::string>{} : std::vector<std::string>{AccessFinding(players, nodes->name, "write")});
}

}  // namespace
}  // namespace bh::test
