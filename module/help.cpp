/*
 * Answers a lone help or version option on standard output and leaves every other command line to
 * the normal start. AnswerInfoOption picks the text, HelpText builds the long one from the shared
 * file name constants, and the result becomes the exit code. main calls it before it installs
 * signals or opens the door, so an answer needs no game directory, node file or caller.
 */
#include "module/help.h"

#include <string>

#include "common/config.h"
#include "common/listing.h"
#include "common/os.h"
#include "common/version.h"
#include "lord/addon_list.h"
#include "lord/player_file.h"
#include "lord/second_bank_record.h"

namespace bh {

namespace {

// The file names come from the constants the program itself uses, so a renamed file shows up here
// by itself. The rest is plain text and must be changed by hand with the code it describes, such
// as the order of real name and handle in FindByName.
std::string HelpText() {
  const std::string cfg = kConfigFileName, ledger = kLedgerFileName;
  return VersionLine() + ": BARTER, the trading house of LORD, one caller's visit.\n"
         "\n"
         "Usage: BARTER <node> <LORD directory>\n"
         "       BARTER --dropfile <DOOR32.SYS or DOOR.SYS> [<LORD directory>]\n"
         "\n"
         "LORD starts it from its add-on list " + std::string(kAddonListName) + ", where BHINST puts\n"
         "the line \"<Barterhold directory>BARTER * <LORD directory>\"; LORD puts the\n"
         "node number in place of the \"*\". The node file INFO.<node> in the LORD\n"
         "directory names the caller: commPort 0 is a local session on this terminal,\n"
         "1 to 8 a caller on standard input and output.\n"
         "\n"
         "A BBS host starts it as a door of its own with --dropfile and the path of\n"
         "the drop file it wrote (DOOR32.SYS or DOOR.SYS, told apart by content, any\n"
         "name); the LORD directory is that of " + cfg + " unless given. The caller\n"
         "is on standard input and output (comm type 0 or COM0: is a local session)\n"
         "and plays the character whose second name in " + std::string(kPlayerFileName) + " is his real name,\n"
         "else his handle. No node file is read or written, so no fairy is traded.\n"
         "\n"
         "Files:\n"
         "  " + cfg + "    in the directory of this program, written by BHINST\n"
         "  " + ledger + "    the sales ledger, in the Barterhold directory of " + cfg + "\n"
         "  barthld.<node>    beside it, the record of a trade while it writes; one\n"
         "    left behind is an interrupted trade (BHINST --check)\n"
         "  " + std::string(kPlayerFileName) + ", INFO.<node>, MAIL<n>.DAT    in the LORD directory\n"
         "  " + std::string(kSecondBankFileName) +
         "    the second bank, in the Kestrelwindhold directory (when on)\n"
         "  " + std::string(kTradeLogFileName) +
         "    beside " + cfg + ": a line per trade, kept only when you create it\n"
         "\n"
         "Messages for the sysop go to standard error. Exit code 0 when a visit\n"
         "ended, 1 when it could not start or a file operation failed.\n"
         "\n"
         "  BARTER --help       this text\n"
         "  BARTER --version    the version\n"
         "\n"
         "The sysop's guide SYSOP.md is installed with the documents, in\n"
         "share/doc/barterhold/.\n";
}

}  // namespace

// The result has two levels: nullopt lets main go on, while a value, even 0, ends the program,
// since main tests whether the optional is filled and not the number in it.
std::optional<int> AnswerInfoOption(int argc, char** argv) {
  // A start by the game has a node and a directory, so argc is 3 and its arguments are not looked
  // at here.
  if (argc != 2) return std::nullopt;
  std::string text;
  switch (InfoOptionOf(argv[1])) {
    case InfoOption::kNone: return std::nullopt;
    case InfoOption::kHelp: text = HelpText(); break;
    case InfoOption::kVersion: text = VersionLine() + "\n"; break;
  }
  // A failed write, such as to a closed pipe, gives exit code 1.
  return os::WriteAll(1, text.data(), text.size()) ? 0 : 1;
}

}  // namespace bh
