// The game's mail files: "MAIL" + a player's record number + ".DAT" in the game
// directory, CR LF text lines that the game shows to that player (colour codes
// and all) and whose payment lines ("`b" and a decimal amount) it carries out by
// crediting him. This system only ever adds to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"

namespace bh {

// An end-of-file mark (byte 26) counts only within this many bytes of the end.
inline constexpr size_t kMailMarkWindow = 128;

// lordDir (which ends in its separator) + "MAIL" + recordIndex in plain decimal
// + ".DAT": MAIL0.DAT, MAIL12.DAT.
std::string MailPath(const std::string& lordDir, int32_t recordIndex);

// Where an addition to a file of `size` bytes starts, given `tail`, its last
// min(size, kMailMarkWindow) bytes: at the first end-of-file mark in the tail,
// so that the mark and whatever stood behind it go; otherwise at the end.
uint64_t MailAppendOffset(uint64_t size, std::string_view tail);

// Where an addition goes, and what comes before the text there, given `tail`,
// the file's last min(size, kMailTailRead) bytes. At MailAppendOffset; but a
// file that a power cut left in the middle of a message is not made worse:
// zero bytes where a message did not arrive (an extending write whose data
// was lost), from the end of the last whole line on, are written over, and a
// last line without its line end gets one first, so that the new message's
// lines (the payment line above all) stay lines of their own.
inline constexpr size_t kMailTailRead = 4096;
struct MailAppend {
  uint64_t offset = 0;
  std::string lead;  // "" or CR LF
};
MailAppend PlanMailAppend(uint64_t size, std::string_view tail);

// Adds `text` to the mail file at `path`, creating it (with the spelling given)
// when it exists in no letter case, appending in place when it does. The whole
// read-then-write runs under an exclusive lock on the mail file, so two nodes
// writing to one player at the same moment leave two whole messages. A write
// that fails gives the file back its old length and bytes before the failure
// ends the run as an I/O error; once the message is written, it stays (a failed
// close is only reported).
void AppendMail(const std::string& path, std::string_view text);

}  // namespace bh
