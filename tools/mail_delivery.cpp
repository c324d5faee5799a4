/*
 * Plays the host's part after a visit: it turns a mail file into messages, pays their gold into
 * the player record, and renders coded text for a terminal. DeliverMail works in one pass over
 * files reached through Board, and stores the gold before it empties the mail. RenderColourCodes
 * is independent of it and works on text alone.
 */
#include "tools/mail_delivery.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "common/colour.h"
#include "common/os.h"
#include "common/text.h"
#include "lord/mail.h"

namespace bh {

std::vector<DeliveredMessage> DeliverMail(Board& board, size_t playerRecord) {
  const std::string path = MailPath(board.lordDir(), static_cast<int32_t>(playerRecord));
  if (!os::FileExists(path)) return {};
  // One resolved path serves both the read and the emptying, so the file emptied is the one that
  // was read.
  const std::string resolved = os::ResolvePath(path);
  std::string content = board.ReadFile(resolved);
  content = content.substr(0, content.find(kEndOfFileMark));

  std::vector<DeliveredMessage> messages;
  DeliveredMessage current;
  bool open = false;
  for (const std::string& line : SplitLines(content)) {
    // Only a run with at least one line becomes a message, so repeated empty lines add nothing.
    if (line.empty()) {
      if (open) messages.push_back(std::move(current));
      current = {};
      open = false;
      continue;
    }
    open = true;
    current.lines.push_back(line);
    int64_t amount = 0;
    if (PaymentAmount(line, &amount)) current.payment += amount;
  }
  if (open) messages.push_back(std::move(current));

  int64_t total = 0;
  for (const auto& m : messages) total += m.payment;
  auto players = board.Players();
  // An unknown record number throws here, before either file is written.
  PlayerRecord& player = players.at(playerRecord);
  // Summed in 64 bits so the addition can't wrap before the clamp: 2147483000 plus 1000 is stored
  // as 2147483647.
  const int64_t gold = std::clamp<int64_t>(int64_t{player.goldInHand} + total,
                                           std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max());
  player.goldInHand = static_cast<int32_t>(gold);
  board.WritePlayers(players);
  board.WriteFile(resolved, "");
  return messages;
}

std::string RenderColourCodes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backtick at the very end has no code character and is copied as text.
    if (text[i] != '`' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    if (const int colour = ColourCodeColour(code); colour >= 0) {
      out += std::string("\x1b[") + ForegroundParameters(colour) + "m";
      ++i;
    } else if (code == 'B') {
      ++i;
    } else if (code == '*' && i + 3 < text.size()) {
      // "`*" and two characters: a column when they convert, dropped either way.
      if (auto column = ConvertNumber(text.substr(i + 2, 2))) {
        out += "\x1b[" + std::to_string(*column) + "G";
      }
      // With the loop's own step this passes four characters, such as "`*05".
      i += 3;
    } else {
      out.push_back('`');  // the code character is handled as ordinary text next
    }
  }
  return out;
}

}  // namespace bh
