#include <optional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/ending.h"
#include "common/files.h"
#include "common/listing.h"
#include "common/os.h"
#include "common/text.h"
#include "common/version.h"
#include "installer/console_text.h"
#include "installer/sysop_commands.h"
#include "trades/mend.h"
#include "lord/addon_list.h"

namespace bh::installer {

namespace {

constexpr char kUsage[] =
    "Usage: BHINST [--ledger | --check [--user NAME] | --mend-interrupted [NODE] | --clear-interrupted [NODE] | --help | --version]\n";

std::string HelpText() {
  const std::string cfg = kConfigFileName;
  return VersionLine() + ": BHINST, the sysop's installer of Barterhold for LORD.\n"
         "\n" + kUsage +
         "\n"
         "  BHINST            the menu: C configure, I install into LORD's add-on list\n"
         "                    " + std::string(kAddonListName) + ", U uninstall, Q save " + cfg + " and quit\n"
         "  BHINST --ledger   every listing for sale, numbered as the buy counter\n"
         "                    numbers them, with the totals per kind of goods\n"
         "  BHINST --check    completes every trade that a kill or a power cut\n"
         "                    stopped half-made where its files allow, then checks\n"
         "                    " + cfg + " and every file it names for damage; one line\n"
         "                    per finding, exit code 1 when there is any; a trade\n"
         "                    left half-made is a finding with the word \"interrupted\";\n"
         "                    every file and directory the nodes could not read,\n"
         "                    write or create files in is one too, judged for the\n"
         "                    owner of the Barterhold directory (item 4), whoever\n"
         "                    runs the check\n"
         "  BHINST --check --user NAME\n"
         "                    the same, judged for the user NAME the nodes run as\n"
         "  BHINST --mend-interrupted [NODE]\n"
         "                    for each such trade left (of NODE only, when given),\n"
         "                    shows what completing it would write and asks Y/N\n"
         "  BHINST --clear-interrupted [NODE]\n"
         "                    removes the records of interrupted trades (of NODE\n"
         "                    only, when given) once you have mended them by hand\n"
         "  BHINST --help     this text\n"
         "  BHINST --version  the version\n"
         "\n"
         "Run it in the module's directory, the one that holds BARTER: the menu\n"
         "creates, edits and writes " + cfg + " there. --ledger only reads, and\n"
         "--check writes only what completes an interrupted trade, under the locks\n"
         "the trades take: both are safe while callers are on.\n"
         "The menu reads keys from standard input; a script's end saves and quits.\n"
         "--clear-interrupted removes only the trade records, barthld.<node>.\n"
         "\n"
         "Files: " + cfg + " here; " + kAddonListName + " in the LORD directory; the\n"
         "sales ledger " + kLedgerFileName + " in the Barterhold directory.\n"
         "The sysop's guide SYSOP.md is installed with the documents, in\n"
         "share/doc/barterhold/.\n";
}

bool Print(const std::string& text) { return os::WriteAll(1, text.data(), text.size()); }

// Reports hold texts from files and from the command line: each line goes to
// the console as ConsoleText shows it, so that no byte of theirs drives the
// console or starts a line of its own.
void Complain(const std::string& line) {
  const std::string text = ConsoleText(line) + "\n";
  os::WriteAll(2, text.data(), text.size());
}

// barthld.cfg of the current directory, read as BARTER reads it. A missing
// file is not created here: these commands change nothing. Anything but a
// regular file in its place is named as what it is.
ModuleConfig ReadConfigHere() {
  CheckReport opening;
  CheckedFile opened = OpenForCheck(kConfigFileName, opening);
  if (opened.state == CheckedFile::kMissing) {
    throw IoError(kConfigFileName, "not found in the current directory; run BHINST in the module's directory");
  }
  if (opened.state == CheckedFile::kFailed) throw Ending(EndReason::kIoError, opening.findings.front());
  // Seven lines are read, each cut far beyond any value's length, so that no
  // file in the configuration's place makes the command take its size in memory.
  constexpr size_t kLines = 7, kKeep = 4096;
  std::vector<std::string> lines;
  ForEachTextLine(opened.file, kKeep, false, [&](uint64_t number, std::string_view line, bool) {
    if (number <= kLines) lines.emplace_back(line);
  });
  opened.file.Close();
  return ParseModuleConfig(lines, kConfigFileName);
}

int ShowLedger() {
  return LedgerView(ReadConfigHere(), Print) ? 0 : 1;
}

int Check(const std::optional<std::string>& userName) {
  CheckReport report;
  std::optional<NodesUser> nodes;
  try {
    const ModuleConfig config = ReadConfigHere();
    std::string error;
    nodes = FindNodesUser(config, userName, &error);
    if (!nodes) {
      Complain(error);
      return 1;
    }
    report = CheckBoard(config, &*nodes);
  } catch (const Ending& e) {
    report.Add(e.what());
  }
  std::string out;
  const bool utf8 = ConsoleIsUtf8();
  for (const std::string& finding : report.findings) out += ConsoleText(finding, utf8) + "\n";
  std::string checked;
  for (const std::string& file : report.checked) checked += (checked.empty() ? "" : ", ") + ConsoleText(file, utf8);
  const uint64_t n = report.count;
  // Whom the check judged for: a check by root finds nothing that only the
  // nodes' user cannot do, unless it says whose rights it weighed.
  const std::string judged =
      nodes ? " for the nodes' user " + ConsoleText(nodes->user.name, utf8) + " (" + ConsoleText(nodes->how, utf8) + ")"
            : std::string();
  out += (checked.empty() ? "Nothing checked" + judged : "Checked" + judged + (judged.empty() ? " " : ": ") + checked) +
         ": " +
         (n == 0 ? std::string("no findings") : std::to_string(n) + (n == 1 ? " finding" : " findings")) + ".\n";
  const bool printed = Print(out);
  return n == 0 && printed ? 0 : 1;
}

// A node number as the clear takes it: plain decimal digits, 0 to 65535 (a
// drop file may name a node past the game's 255).
std::optional<int> NodeArgument(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int node = std::stoi(text);
  return node <= 65535 ? std::optional<int>(node) : std::nullopt;
}

// The node a command's second argument names; false (with the complaint
// made) when it names none.
bool NodeOf(const std::vector<std::string>& args, std::optional<int>& node) {
  if (args.size() > 1) {
    node = NodeArgument(args[1]);
    if (!node) {
      // The argument is shown as the console shows text; the usage keeps its
      // own line.
      Complain("BHINST: not a node number (0 to 65535): \"" + args[1] + "\"");
      os::WriteAll(2, kUsage, sizeof kUsage - 1);
      return false;
    }
  }
  return true;
}

// The sysop's answer to a plan: one line from standard input; only Y (either
// case) writes. The end of the input is no.
bool AskYesNo() {
  Print("Write it? (Y/N) ");
  std::string line;
  char c = 0;
  while (os::ReadSome(0, &c, 1) == 1 && c != '\n') line.push_back(c);
  Print("\n");
  return line == "y" || line == "Y" || line == "y\r" || line == "Y\r";
}

int MendInterrupted(const std::vector<std::string>& args) {
  std::optional<int> node;
  if (!NodeOf(args, node)) return 1;
  const bool utf8 = ConsoleIsUtf8();
  int seen = 0;
  const SysopMendResult result = MendAsTheSysopSays(ReadConfigHere(), node, [&](const SysopPlan& plan) {
    ++seen;
    std::string text = ConsoleText(plan.report, utf8) + "\n";
    if (!plan.impossible.empty()) {
      Print(text + "  Nothing can be written for it: " + ConsoleText(plan.impossible, utf8) + "\n");
      return false;
    }
    text += "  Completing it writes:\n";
    for (const std::string& step : plan.steps) text += "    " + ConsoleText(step, utf8) + "\n";
    Print(text);
    return AskYesNo();
  });
  std::string out;
  for (const std::string& line : result.lines) out += ConsoleText(line, utf8) + "\n";
  if (seen == 0) {
    out += std::string("No interrupted trade left to mend") + (node ? " for node " + Decimal(*node) : "") + ".\n";
  }
  return Print(out) && result.changedMeanwhile == 0 ? 0 : 1;
}

int ClearInterrupted(const std::vector<std::string>& args) {
  std::optional<int> node;
  if (!NodeOf(args, node)) return 1;
  std::string out;
  const int code = ClearInterruptedTrades(ReadConfigHere(), node, out);
  return Print(out) ? code : 1;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
  const std::string& command = args.front();
  try {
    if (command == "--clear-interrupted" && args.size() <= 2) return ClearInterrupted(args);
    if (command == "--mend-interrupted" && args.size() <= 2) return MendInterrupted(args);
    if (args.size() == 1) {
      switch (InfoOptionOf(command)) {
        case InfoOption::kHelp: return Print(HelpText()) ? 0 : 1;
        case InfoOption::kVersion: return Print(VersionLine() + "\n") ? 0 : 1;
        case InfoOption::kNone: break;
      }
      if (command == "--ledger") return ShowLedger();
      if (command == "--check") return Check(std::nullopt);
    }
    if (command == "--check" && args.size() == 3 && args[1] == "--user") return Check(args[2]);
  } catch (const Ending& e) {
    Complain(IoErrorReport(e));
    return 1;
  }
  Complain(args.size() > 1 ? std::string("BHINST: one argument at most (--check takes --user NAME)") : "BHINST: unknown argument \"" + command + "\"");
  os::WriteAll(2, kUsage, sizeof kUsage - 1);
  return 1;
}

}  // namespace bh::installer
