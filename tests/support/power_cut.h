// A trading visit cut by a power cut at every point the persistence model
// allows (tests/support/crash_states.h), and the judgement of each state it
// may leave: the census against the board before the visit and the trade in
// flight, what BHINST --check says of it, and how the next visit on it ends.
//
// The visit: Gwendolyn (record 0, node 1, the second bank on, no weapon, a
// fairy) sells 3 gems for 40 and her fairy for 300, buys Tomas's 3 gems for
// 100 and Hrothgar's Battle Axe for 900, deposits 100 into the second bank,
// withdraws 50 from it, and quits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/crash_states.h"
#include "tools/board.h"
#include "tools/stress_check.h"

namespace bh::test::crash {

using stress::Census;

// A board for the visit, made in a directory of its own (created, removed
// with the object).
class PowerCutBoard {
 public:
  PowerCutBoard();
  ~PowerCutBoard();
  PowerCutBoard(const PowerCutBoard&) = delete;
  PowerCutBoard& operator=(const PowerCutBoard&) = delete;

  Board& board() { return board_; }
  const std::string& root() const { return root_; }

  // The board's files as before the visit, by path from the root ("/lord/PLAYER.DAT").
  void Reset();
  // Writes `files` as the board's files, every other file of the board gone.
  void Materialize(const Files& files);
  // Every file of the board by path from the root, except the program link
  // and the configuration (which names this board's directories).
  Files Read() const;

  // The whole visit, its file operations recorded. Its result: exit code (-1
  // when it did not end by itself) and what it wrote.
  struct Run {
    int exitCode = -1;
    std::string out;
    std::string err;
  };
  // `env`: more "NAME=value" entries for the run (a fault to inject).
  Run RecordVisit(Trace* trace, const std::vector<std::string>& env = {});
  // A short visit on the board as it stands: in to the Main Road, List
  // Items, and out with Q.
  Run NextVisit();
  // BHINST --check in the module's directory: exit code and standard output.
  Run Check();

 private:
  std::string root_;
  Board board_;
};

// What a trade moves: for each file it writes, what that file gives up
// (goods or gold leaving it), summed. A power cut inside the trade may lose up
// to that much, nothing more.
Census TradeValue(const Files& before, const Files& after, PowerCutBoard& scratch);

// The judgement of one crash state.
struct Verdict {
  Census movement;            // the state's census against the board before the visit
  bool created = false;       // some total above the one before the visit
  bool lost = false;          // some total below it
  bool beyondTrade = false;   // fell by more than the trade in flight moves
  std::vector<std::string> torn;  // shape faults of the state's files
  bool listedInterrupted = false;  // BHINST --check, which mends first, names an interrupted trade
  std::vector<std::string> found;  // its other findings: damage that the mend left
  Census afterMend;                // the census after that check, against the board before the visit
  int nextExit = -1;          // the next visit's exit code
  bool nextPlayed = false;    // it reached the Main Road and List Items
  std::vector<std::string> damage;  // BHINST --check findings after it that were not there before
  Census afterVisit;          // the census after the next visit, against the state's
  bool visitCreated = false;  // the next visit left more than the board had before the visit
  bool visitLost = false;     // the next visit lost what the crash had left
};

// Everything the judgement needs, made once for a recorded visit.
class PowerCutSweep {
 public:
  // Records the visit on `scratch` and builds the model; throws
  // std::runtime_error when the recorded visit did not end normally.
  explicit PowerCutSweep(PowerCutBoard& scratch);

  const Model& model() const { return *model_; }
  const std::vector<CrashState>& states() const { return states_; }
  const Census& before() const { return before_; }
  const std::vector<Census>& tradeValues() const { return tradeValues_; }

  // Judges states_[index] on `board` (a board of the same shape, any root).
  // The next visit and the checks run only when `processes` is set.
  Verdict Judge(size_t index, PowerCutBoard& board, bool processes = true) const;

 private:
  std::string recordedRoot_;
  std::optional<Model> model_;
  std::vector<CrashState> states_;
  Census before_;
  std::vector<Census> tradeValues_;
};

// The figures of a sweep.
struct Figures {
  size_t operations = 0, trades = 0, states = 0;
  // beyondTrade: states that lost more than the trade in flight and created nothing.
  size_t created = 0, beyondTrade = 0, torn = 0, lost = 0, lostAndListed = 0, listed = 0, notWholeAfterMend = 0;
  size_t found = 0, nextFailed = 0, damaged = 0, visitCreated = 0, visitLost = 0;
  void Add(const Verdict& v);
};

// "weapon 7: -1, gold: -900" for the totals that fell, and so on.
std::string DescribeVerdict(const Verdict& v);

}  // namespace bh::test::crash
