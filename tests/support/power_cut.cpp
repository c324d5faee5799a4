/*
 * Records a scripted trading visit as a trace of file operations and judges the states a power cut
 * could leave behind it. PowerCutSweep does the shared work once: it records the visit, builds the
 * model, lists the crash states and works out what each trade may lose. Judge then lays one state
 * on a board, compares its census with the one before the visit and, if asked, runs the
 * installer's check and another visit on it. Counting works on real files, so a board passed in
 * for it loses its earlier contents.
 */
#include "tests/support/power_cut.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "common/text.h"
#include "lord/node_info.h"
#include "tests/support/atm_support.h"
#include "tests/support/board_fixture.h"
#include "tests/support/process.h"
#include "tests/support/selling_support.h"

namespace bh::test::crash {

namespace fs = std::filesystem;

namespace {

// Each key that ends a step is the one after which its change is made, as in
// tests/support/trade_visit.cpp. The sales add records 2 and 3; once Tomas's
// gems (item 1) are bought, the axe is item 1.
constexpr char kVisitKeys[] =
    "sgy3\r40\r "    // sell 3 gems for 40
    "sfy300\r "      // sell the fairy for 300
    "b1\ry "         // buy item 1, Tomas's 3 gems for 100
    "b1\ry "         // buy item 1, Hrothgar's Battle Axe for 900
    "ydd100\r r"     // deposit 100 into the second bank
    "ywd50\r r"      // withdraw 50 from it
    "q";

// Milliseconds for each single run: the recorded visit, the next visit and every check have this
// limit to themselves.
constexpr int kVisitTimeoutMs = 20000;

// A tmpfs keeps the many small boards of a sweep off the disk.
std::string ScratchDirectory() {
  if (::access("/dev/shm", W_OK | X_OK) == 0) {
    // mkdtemp writes the name it chose over the X's, so the template has to be a writable string.
    // When it fails, the ordinary temporary directory serves instead.
    std::string templ = "/dev/shm/bhcrash.XXXXXX";
    if (::mkdtemp(templ.data()) != nullptr) return templ;
  }
  return MakeTempDir();
}

// The path with its symbolic links resolved, as the trace has it. It throws for a path that does
// not exist.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) throw std::runtime_error("realpath " + path);
  return buf;
}

// The files of the board that name its directories, and so are made for each
// board rather than carried from one to another.
bool MadeForTheBoard(const std::string& rel) {
  return rel == "/barter/barthld.cfg" || rel == "/lord/3RDPARTY.DAT";
}

// Takes a movement, the difference of two censuses, not a census. A gain does not make up for a
// loss elsewhere: gold -100 with gems +3 is still true.
bool AnyBelowZero(const Census& m) {
  auto below = [](const std::map<int16_t, int64_t>& counts) {
    return std::any_of(counts.begin(), counts.end(), [](const auto& e) { return e.second < 0; });
  };
  return below(m.weapons) || below(m.armour) || m.charm < 0 || m.gems < 0 || m.kids < 0 ||
         m.horses < 0 || m.fairies < 0 || m.gold < 0;
}

// What a movement takes away, as positive amounts.
Census Losses(const Census& m) {
  // Gains are dropped, not netted: weapon 7 +1 with gold -900 gives gold 900 and no weapon entry.
  Census out;
  for (const auto& [number, count] : m.weapons) {
    if (count < 0) out.weapons[number] = -count;
  }
  for (const auto& [number, count] : m.armour) {
    if (count < 0) out.armour[number] = -count;
  }
  auto neg = [](int64_t v) { return v < 0 ? -v : 0; };
  out.charm = neg(m.charm);
  out.gems = neg(m.gems);
  out.kids = neg(m.kids);
  out.horses = neg(m.horses);
  out.fairies = neg(m.fairies);
  out.gold = neg(m.gold);
  return out;
}

void AddTo(Census& sum, const Census& c) {
  for (const auto& [number, count] : c.weapons) sum.weapons[number] += count;
  for (const auto& [number, count] : c.armour) sum.armour[number] += count;
  sum.charm += c.charm;
  sum.gems += c.gems;
  sum.kids += c.kids;
  sum.horses += c.horses;
  sum.fairies += c.fairies;
  sum.gold += c.gold;
}

// True when every amount of `loss` is at most the same amount of `allowed`.
bool Within(const Census& loss, const Census& allowed) {
  // A number missing from the allowed map counts as 0, so losing even one piece of a weapon the
  // trade does not move fails. Entries found only in the allowed map are not looked at, since a
  // trade may lose less than it moves.
  auto within = [](const std::map<int16_t, int64_t>& l, const std::map<int16_t, int64_t>& a) {
    return std::all_of(l.begin(), l.end(), [&](const auto& e) {
      auto it = a.find(e.first);
      return e.second <= (it == a.end() ? 0 : it->second);
    });
  };
  return within(loss.weapons, allowed.weapons) && within(loss.armour, allowed.armour) &&
         loss.charm <= allowed.charm && loss.gems <= allowed.gems && loss.kids <= allowed.kids &&
         loss.horses <= allowed.horses && loss.fairies <= allowed.fairies && loss.gold <= allowed.gold;
}

// Replaces whatever `board` held with `files` and leaves them there, so anything still needed from
// the board must be read first.
Census CensusOf(const Files& files, PowerCutBoard& board) {
  board.Materialize(files);
  return stress::TakeCensus(board.board());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // Text after the last newline still counts as a line, while a closing newline adds no empty
    // one: "a\nb" and "a\nb\n" both give two lines.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The findings of BHINST --check: every line of its report but the summary.
std::vector<std::string> Findings(const std::string& out) {
  std::vector<std::string> lines = Lines(out);
  if (!lines.empty() && lines.back().starts_with("Checked ")) lines.pop_back();
  if (!lines.empty() && lines.back().starts_with("Nothing checked")) lines.pop_back();
  return lines;
}

}  // namespace

// root_ is declared before board_, so the directory exists by the time the board's path is built
// from it. The program goes in before Reset, which spares symbolic links and so leaves it in
// place.
PowerCutBoard::PowerCutBoard() : root_(ScratchDirectory()), board_(root_ + "/board") {
  board_.InstallProgram(BarterPath());
  Reset();
}

PowerCutBoard::~PowerCutBoard() { RemoveTree(root_); }

void PowerCutBoard::Reset() {
  Materialize({});
  PlayerRecord caller = Board::MakePlayer("Gwendolyn", 5);
  caller.weaponNumber = 0;
  caller.weaponName.clear();
  const PlayerRecord hrothgar = Board::MakePlayer("`!Hrothgar", 8);
  const PlayerRecord tomas = Board::MakePlayer("Tomas", 1);
  board_.WritePlayers({caller, hrothgar, tomas});
  WriteBank(board_, {BankRecord(0, caller, 500)});
  // The order matters: the script buys item 1 twice, and gets the gems first and the axe second
  // only because the gems are written first.
  WriteLedger(board_, {MakeListing(2, tomas, ItemKind::kGems, 100), MakeListing(1, hrothgar, ItemKind::kWeapon, 900)});
  NodeInfo node = Board::MakeNode(0, caller.name, 1);
  // The script's second sale needs this fairy.
  node.fairyFlag = true;
  board_.WriteNode(1, node);
}

void PowerCutBoard::Materialize(const Files& files) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(board_.root(), ec)) {
    // Symbolic links stay, since the program is one, and so do directories, even those left empty.
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) fs::remove(entry.path(), ec);
  }
  for (const auto& [rel, bytes] : files) {
    if (MadeForTheBoard(rel)) continue;
    const fs::path path = board_.root() + rel;
    fs::create_directories(path.parent_path(), ec);
    board_.WriteFile(path.string(), bytes);
  }
  // Written even when `files` is empty or holds another board's copies, so the configuration
  // always names this board's own directories.
  board_.WriteConfig(board_.InstalledConfig(true));
  board_.WriteFile(board_.lordDir() + "3RDPARTY.DAT",
                   JoinLines({board_.dataDir() + "BARTER * " + board_.lordDir(), "`0B`2arterhold"}));
}

Files PowerCutBoard::Read() const {
  Files files;
  std::error_code ec;
  const std::string root = board_.root();
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    // The root is cut off but the slash after it kept, which gives keys such as
    // "/lord/PLAYER.DAT", the form Materialize appends to its own root.
    const std::string rel = entry.path().string().substr(root.size());
    if (!MadeForTheBoard(rel)) files[rel] = board_.ReadFile(entry.path().string());
  }
  return files;
}

PowerCutBoard::Run PowerCutBoard::RecordVisit(Trace* trace, const std::vector<std::string>& env) {
  // The trace lies beside the board's directory, not in it, so Read does not take it for one of
  // the board's files. An older trace is removed first, lest it be read as this run's.
  const std::string tracePath = root_ + "/trace";
  ::unlink(tracePath.c_str());
  std::vector<std::string> entries = env;
  entries.push_back("BARTERHOLD_TRACE=" + tracePath);
  RunResult r = bh::test::Run(board_.program(), {"1", board_.lordDir()}, kVisitKeys, entries, board_.root(),
                              kVisitTimeoutMs);
  // The trace names files as the kernel does; the model, from the board's root.
  const std::string root = RealPath(board_.root());
  Trace raw = ParseTrace(board_.ReadFile(tracePath));
  auto relative = [&](std::string& path) {
    if (path == root) {
      path = "/";
    } else if (path.starts_with(root + "/")) {
      // With the root "/x/board", "/x/board/lord/A" becomes "/lord/A". The slash in the test keeps
      // a neighbour such as "/x/board2" from matching.
      path = path.substr(root.size());
    } else {
      throw std::runtime_error("trace: " + path + " lies outside the board");
    }
  };
  for (Operation& op : raw.operations) {
    relative(op.path);
    // Only a rename has a second path to convert.
    if (op.kind == Kind::kRename) relative(op.to);
  }
  *trace = std::move(raw);
  return {r.exitCode, r.out, r.err};
}

PowerCutBoard::Run PowerCutBoard::NextVisit() {
  // List Items reads every record of the ledger, a torn one too; a space
  // answers each listing's pause, and those left over mean nothing on the
  // Main Road.
  RunResult r = bh::test::Run(board_.program(), {"1", board_.lordDir()}, "l" + std::string(8, ' ') + "q", {},
                              board_.root(), kVisitTimeoutMs);
  return {r.exitCode, r.out, r.err};
}

// The check may mend the board as well as report on it, so a census of the unmended state has to
// be taken before this call.
PowerCutBoard::Run PowerCutBoard::Check() {
  RunResult r = bh::test::Run(InstallerPath(), {"--check"}, "", {}, board_.moduleDir(), kVisitTimeoutMs);
  return {r.exitCode, r.out, r.err};
}

Census TradeValue(const Files& before, const Files& after, PowerCutBoard& scratch) {
  const Census base = CensusOf(before, scratch);
  std::set<std::string> paths;
  for (const auto& [path, bytes] : before) paths.insert(path);
  for (const auto& [path, bytes] : after) paths.insert(path);
  Census value;
  for (const std::string& path : paths) {
    auto was = before.find(path);
    auto now = after.find(path);
    // A file the trade left alone gives up nothing, and skipping it saves writing out a whole
    // board to count it.
    if (was != before.end() && now != after.end() && was->second == now->second) continue;
    // Each changed file is put alone into the old board. With all of them changed at once, what
    // leaves one file and arrives in another would cancel out, and the trade would seem to move
    // nothing.
    Files one = before;
    if (now == after.end()) {
      one.erase(path);
    } else {
      one[path] = now->second;
    }
    AddTo(value, Losses(stress::Movement(base, CensusOf(one, scratch))));
  }
  return value;
}

PowerCutSweep::PowerCutSweep(PowerCutBoard& scratch) : recordedRoot_(scratch.root()) {
  scratch.Reset();
  const Files before = scratch.Read();
  before_ = stress::TakeCensus(scratch.board());
  // A fault already present here would later be blamed on the power cut, so the starting board
  // must be sound by both the census and the installer's check.
  if (!before_.faults.empty()) throw std::runtime_error("the board before the visit: " + before_.faults.front());
  const PowerCutBoard::Run sound = scratch.Check();
  if (sound.exitCode != 0) throw std::runtime_error("BHINST --check before the visit:\n" + sound.out);
  Trace trace;
  const PowerCutBoard::Run visit = scratch.RecordVisit(&trace);
  if (visit.exitCode != 0) throw std::runtime_error("the recorded visit ended with " + Decimal(visit.exitCode) + ":\n" + visit.err);
  // Two sales, two purchases, a deposit and a withdrawal. Any other number means that the script
  // and the program have fallen out of step.
  if (trace.trades.size() != 6) {
    throw std::runtime_error("the recorded visit made " + Decimal(static_cast<int64_t>(trace.trades.size())) +
                             " trades, not 6:\n" + visit.out);
  }
  model_.emplace(before, std::move(trace));
  // Replaying every operation must give exactly the files on disk, or the crash states would
  // describe some other visit. This has to come before the trade values, whose counting overwrites
  // the scratch board.
  if (model_->Prefix(model_->trace().operations.size()) != scratch.Read()) {
    throw std::runtime_error("the trace does not rebuild the files the visit left");
  }
  states_ = model_->States();
  for (const Span& t : model_->trace().trades) {
    // One value for each trade, in the trace's order, because Judge looks them up by the number of
    // the trade in flight.
    tradeValues_.push_back(TradeValue(model_->Prefix(t.begin), model_->Prefix(t.end), scratch));
  }
}

Verdict PowerCutSweep::Judge(size_t index, PowerCutBoard& board, bool processes) const {
  const CrashState& state = states_.at(index);
  Verdict v;
  Files files = model_->Build(state);
  // A trade record names its files by their paths, which were the recording
  // board's: on this board, the same files are under its own root.
  for (auto& [path, content] : files) {
    if (path.rfind("/data/barthld.", 0) != 0 || path == "/data/barthld.dat") continue;
    // The search goes on after the inserted root. Were it to start again at the same place, a new
    // root that begins with the old one, "/t/ab" for "/t/a", would be matched and replaced for
    // ever.
    for (size_t at = 0; (at = content.find(recordedRoot_, at)) != std::string::npos; at += board.root().size()) {
      content.replace(at, recordedRoot_.size(), board.root());
    }
  }
  board.Materialize(files);
  // Counted before any process runs, since the check below may mend the files.
  const Census crashed = stress::TakeCensus(board.board());
  v.movement = stress::Movement(before_, crashed);
  v.created = !stress::NothingCreated(v.movement);
  v.lost = AnyBelowZero(v.movement);
  // Between trades nothing may be missing, so the allowance is empty and any loss at all is beyond
  // it.
  const Census allowed = state.tradeInFlight ? tradeValues_[*state.tradeInFlight] : Census{};
  v.beyondTrade = !Within(Losses(v.movement), allowed);
  v.torn = crashed.faults;
  // The remaining fields keep their defaults, among them nextExit at -1, which here means that no
  // visit was run.
  if (!processes) return v;

  const PowerCutBoard::Run check = board.Check();
  for (const std::string& finding : Findings(check.out)) {
    if (finding.find("interrupted") != std::string::npos) {
      v.listedInterrupted = true;
    } else {
      v.found.push_back(finding);
    }
  }
  // Taken between the check and the next visit, so that it shows the mend's work alone.
  v.afterMend = stress::Movement(before_, stress::TakeCensus(board.board()));
  const PowerCutBoard::Run next = board.NextVisit();
  v.nextExit = next.exitCode;
  v.nextPlayed = next.out.find("Main Road") != std::string::npos &&
                 next.out.find("the Barterhold Account book") != std::string::npos;
  const PowerCutBoard::Run after = board.Check();
  // What the crash left is the crash's; the next visit must add nothing.
  for (const std::string& finding : Findings(after.out)) {
    // Findings are compared as whole lines, so one that the first check already reported in the
    // same words is not held against the visit.
    if (finding.find("interrupted") == std::string::npos &&
        std::find(v.found.begin(), v.found.end(), finding) == v.found.end()) {
      v.damage.push_back(finding);
    }
  }
  const Census visited = stress::TakeCensus(board.board());
  // Measured from the crashed state, so it takes in what the first check's mend moved as well as
  // the visit itself.
  v.afterVisit = stress::Movement(crashed, visited);
  // Measured from the board before the recorded visit: goods that the mend brings back are no
  // creation until a total rises above what there was at the start.
  v.visitCreated = !stress::NothingCreated(stress::Movement(before_, visited));
  v.visitLost = AnyBelowZero(v.afterVisit);
  return v;
}

void Figures::Add(const Verdict& v) {
  ++states;
  // Each flag adds 0 or 1, so the figures count states, not amounts. The operations and trades
  // fields are not touched here.
  created += v.created;
  beyondTrade += v.beyondTrade && !v.created;
  torn += !v.torn.empty();
  lost += v.lost;
  lostAndListed += v.lost && v.listedInterrupted;
  listed += v.listedInterrupted;
  // Any difference from the board before the visit counts, a gain as much as a loss.
  notWholeAfterMend += !(v.afterMend == Census{});
  found += !v.found.empty();
  nextFailed += v.nextExit != 0 || !v.nextPlayed;
  damaged += !v.damage.empty();
  visitCreated += v.visitCreated;
  visitLost += v.visitLost;
}

// Only the first entry of each list is quoted, and clauses with nothing to tell are left out,
// which keeps a verdict to one line in a test's message.
std::string DescribeVerdict(const Verdict& v) {
  std::string text = "census " + stress::Describe(v.movement);
  if (!v.torn.empty()) text += "; torn: " + v.torn.front();
  text += std::string("; ") + (v.listedInterrupted ? "listed" : "not listed") + " as interrupted";
  if (!(v.afterMend == Census{})) text += "; after the check's mend " + stress::Describe(v.afterMend);
  if (!v.found.empty()) text += "; BHINST --check finds " + v.found.front();
  text += "; next visit exit " + Decimal(v.nextExit) + (v.nextPlayed ? "" : " before the Main Road");
  if (!v.damage.empty()) text += "; after it " + v.damage.front();
  if (!(v.afterVisit == Census{})) text += "; the next visit moved " + stress::Describe(v.afterVisit);
  return text;
}

}  // namespace bh::test::crash
