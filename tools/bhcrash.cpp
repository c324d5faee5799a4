// bhcrash: what a power cut during a trading visit may leave, state by state.
//
// Records the file operations of one trading visit (tests/support/power_cut.h),
// builds every crash state the persistence model allows
// (tests/support/crash_states.h), and judges each: the census against the
// board before the visit and the trade in flight, the files' shape, whether
// BHINST --check (which mends first) still lists an interrupted trade and the
// census is whole after its mend, and how the next visit on the
// state ends. Prints the figures and a few examples of each kind of fault.
//
//   bhcrash [--jobs N] [--examples K] [--census-only] [--operations]
//
// The states are judged by N worker processes at once (default: the number of
// cores), each on a board of its own under /dev/shm (or TMPDIR). Exit code 0
// when no state created value, lost more than the trade in flight, left a
// torn file that the check's mend did not make whole, was not whole after
// that mend or left a trade listed, or made the next visit fail or damage a
// file; 1 otherwise.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/power_cut.h"

namespace bh::test::crash {
namespace {

struct Options {
  int jobs = 0;
  size_t examples = 3;
  bool censusOnly = false;
  bool listOperations = false;
};

// One verdict as a worker reports it: the flags on one line with the state's
// number, then its description.
struct Line {
  size_t index = 0;
  Verdict flags;
  std::string text;
};

// One line: the flags, a tab, the first shape fault ("-" for none), a tab,
// the description.
std::string Encode(size_t index, const Verdict& v) {
  std::ostringstream out;
  out << index << ' ' << v.created << ' ' << v.lost << ' ' << v.beyondTrade << ' ' << v.listedInterrupted << ' '
      << !v.found.empty() << ' ' << v.nextExit << ' ' << v.nextPlayed << ' ' << !v.damage.empty() << ' ' << v.visitCreated << ' '
      << v.visitLost << ' ' << !(v.afterMend == Census{}) << '\t' << (v.torn.empty() ? std::string("-") : v.torn.front()) << '\t'
      << DescribeVerdict(v);
  std::string line = out.str();
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line + "\n";
}

Line Decode(const std::string& s) {
  const size_t tab = s.find('\t');
  const size_t tab2 = s.find('\t', tab + 1);
  std::istringstream in(s.substr(0, tab));
  Line l;
  int damaged = 0, found = 0, notWhole = 0;
  in >> l.index >> l.flags.created >> l.flags.lost >> l.flags.beyondTrade >> l.flags.listedInterrupted >> found >>
      l.flags.nextExit >> l.flags.nextPlayed >> damaged >> l.flags.visitCreated >> l.flags.visitLost >> notWhole;
  if (notWhole) l.flags.afterMend.gold = -1;  // stands for "not whole": the figures count it
  const std::string torn = s.substr(tab + 1, tab2 - tab - 1);
  if (torn != "-") l.flags.torn.push_back(torn);
  if (damaged) l.flags.damage.push_back("damaged");
  if (found) l.flags.found.push_back("found");
  l.text = s.substr(tab2 + 1);
  return l;
}

// The kind of a shape fault, for the count of torn files by kind.
std::string FaultKind(const std::string& fault) {
  if (fault.starts_with("ledger length")) return "barthld.dat cut inside a record";
  if (fault.starts_with("ledger record")) return "barthld.dat with a record that is no listing";
  if (fault.starts_with("second bank length")) return "kwmount.dat cut inside a record";
  if (fault.starts_with("MAIL")) return "a mail file with a broken message";
  return fault;
}

int Main(const Options& o) {
  PowerCutBoard scratch;
  PowerCutSweep sweep(scratch);
  const std::vector<CrashState>& states = sweep.states();
  const Trace& trace = sweep.model().trace();
  const int jobs = o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));

  std::vector<std::string> results(static_cast<size_t>(jobs));
  std::vector<pid_t> workers;
  for (int w = 0; w < jobs; ++w) {
    results[static_cast<size_t>(w)] = scratch.root() + "/verdicts." + std::to_string(w);
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid < 0) {
      std::perror("fork");
      return 2;
    }
    if (pid == 0) {
      int code = 0;
      try {
        PowerCutBoard board;
        std::ofstream out(results[static_cast<size_t>(w)]);
        for (size_t i = static_cast<size_t>(w); i < states.size(); i += static_cast<size_t>(jobs)) {
          out << Encode(i, sweep.Judge(i, board, !o.censusOnly));
        }
      } catch (const std::exception& e) {
        std::cerr << "bhcrash: worker " << w << ": " << e.what() << "\n";
        code = 2;
      }
      std::cout.flush();
      ::_exit(code);
    }
    workers.push_back(pid);
  }
  bool workersFailed = false;
  for (pid_t pid : workers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    workersFailed = workersFailed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  if (workersFailed) return 2;

  std::vector<Line> lines(states.size());
  size_t judged = 0;
  for (const std::string& path : results) {
    std::ifstream in(path);
    for (std::string s; std::getline(in, s);) {
      Line l = Decode(s);
      lines.at(l.index) = l;
      ++judged;
    }
  }
  if (judged != states.size()) {
    std::cerr << "bhcrash: " << judged << " of " << states.size() << " states judged\n";
    return 2;
  }

  Figures f;
  f.operations = trace.operations.size();
  f.trades = trace.trades.size();
  size_t updates = 0, syncs = 0;
  for (const Operation& op : trace.operations) (IsUpdate(op.kind) ? updates : syncs)++;
  if (o.listOperations) {
    size_t trade = 0;
    for (size_t i = 0; i < trace.operations.size(); ++i) {
      for (const Span& t : trace.trades) {
        if (t.begin == i) std::printf("    trade %zu begins\n", ++trade);
      }
      std::printf("  %3zu %s\n", i, Describe(trace.operations[i]).c_str());
      for (const Span& t : trace.trades) {
        if (t.end == i + 1) std::printf("    trade ends\n");
      }
    }
  }
  std::map<Loss, size_t> byLoss;
  for (const Line& l : lines) f.Add(l.flags);
  for (const CrashState& s : states) ++byLoss[s.loss];

  std::printf("visit: %zu file operations (%zu updates, %zu syncs), %zu trades\n", f.operations, updates, syncs,
              f.trades);
  for (size_t t = 0; t < trace.trades.size(); ++t) {
    const Span& span = trace.trades[t];
    size_t tradeSyncs = 0;
    for (size_t i = span.begin; i < span.end; ++i) tradeSyncs += !IsUpdate(trace.operations[i].kind);
    std::printf("  trade %zu: operations %zu to %zu (%zu syncs), moves %s\n", t + 1, span.begin, span.end - 1,
                tradeSyncs, stress::Describe(sweep.tradeValues()[t]).c_str());
  }
  std::printf("crash states: %zu (prefixes %zu, one update lost %zu, writes cut at a sector %zu, as zeros %zu)\n",
              f.states, byLoss[Loss::kNone], byLoss[Loss::kLost], byLoss[Loss::kCut], byLoss[Loss::kZeros]);
  std::printf("  create value:                         %zu\n", f.created);
  std::printf("  lose more than the trade in flight:   %zu (creating nothing)\n", f.beyondTrade);
  std::printf("  leave a file torn:                    %zu\n", f.torn);
  std::map<std::string, size_t> tornKinds;
  for (const Line& l : lines) {
    if (!l.flags.torn.empty()) ++tornKinds[FaultKind(l.flags.torn.front())];
  }
  for (const auto& [kind, count] : tornKinds) std::printf("    %s: %zu\n", kind.c_str(), count);
  std::printf("  lose value:                           %zu\n", f.lost);
  if (!o.censusOnly) {
    std::printf("  census not whole after BHINST --check's mend: %zu\n", f.notWholeAfterMend);
    std::printf("  trades still listed as interrupted after the mend: %zu (%zu of them lost value)\n", f.listed,
                f.lostAndListed);
    std::printf("  BHINST --check finds damage besides:  %zu\n", f.found);
    std::printf("  next visit fails (exit code not 0, or not through List Items): %zu\n", f.nextFailed);
    std::printf("  next visit damages a file:            %zu\n", f.damaged);
    std::printf("  more than before the visit after the next one: %zu\n", f.visitCreated);
    std::printf("  next visit loses more:                %zu\n", f.visitLost);
  }

  auto examples = [&](const char* what, auto pick) {
    size_t shown = 0;
    for (size_t i = 0; i < lines.size() && shown < o.examples; ++i) {
      if (!pick(lines[i].flags)) continue;
      if (shown++ == 0) std::printf("%s:\n", what);
      std::printf("  %s\n    %s\n", states[i].Describe(trace).c_str(), lines[i].text.c_str());
    }
  };
  examples("value created", [](const Verdict& v) { return v.created; });
  examples("more lost than the trade in flight", [](const Verdict& v) { return v.beyondTrade && !v.created; });
  examples("torn", [](const Verdict& v) { return !v.torn.empty(); });
  if (!o.censusOnly) {
    examples("not whole after the check's mend", [](const Verdict& v) { return !(v.afterMend == Census{}); });
    examples("still listed as interrupted after the mend", [](const Verdict& v) { return v.listedInterrupted; });
    examples("next visit failed", [](const Verdict& v) { return v.nextExit != 0 || !v.nextPlayed; });
    examples("BHINST --check finds damage", [](const Verdict& v) { return !v.found.empty(); });
    examples("next visit damaged a file", [](const Verdict& v) { return !v.damage.empty(); });
    examples("next visit lost more", [](const Verdict& v) { return v.visitLost; });
  }
  // A write the cut tore is the trade's in flight, which the check's mend
  // makes whole: torn states count against the board only when nothing mends.
  const bool sound = f.created == 0 && f.beyondTrade == 0 && (o.censusOnly ? f.torn == 0 : f.found == 0) &&
                     (o.censusOnly || (f.listed == 0 && f.notWholeAfterMend == 0 && f.nextFailed == 0 && f.damaged == 0 &&
                                       f.visitCreated == 0 && f.visitLost == 0));
  return sound ? 0 : 1;
}

}  // namespace
}  // namespace bh::test::crash

int main(int argc, char** argv) {
  bh::test::crash::Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "bhcrash: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--jobs") {
      o.jobs = std::atoi(value().c_str());
    } else if (arg == "--examples") {
      o.examples = static_cast<size_t>(std::atoi(value().c_str()));
    } else if (arg == "--operations") {
      o.listOperations = true;
    } else if (arg == "--census-only") {
      o.censusOnly = true;
    } else {
      std::cerr << "usage: bhcrash [--jobs N] [--examples K] [--census-only] [--operations]\n";
      return 2;
    }
  }
  try {
    return bh::test::crash::Main(o);
  } catch (const std::exception& e) {
    std::cerr << "bhcrash: " << e.what() << "\n";
    return 2;
  }
}
