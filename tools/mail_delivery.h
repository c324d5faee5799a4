// Stands in for the host game's side of the mail: delivering a player's mail
// file as the game would (messages shown, payment lines carried out, the file
// emptied), and turning the game's colour codes into ANSI for display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lord/mail_payment.h"
#include "tools/board.h"

namespace bh {

struct DeliveredMessage {
  std::vector<std::string> lines;  // as stored, payment line included, without the closing empty line
  int64_t payment = 0;             // the sum of the message's payment lines
};

// Reads MAIL<playerRecord>.DAT of the board's game directory (any letter case),
// up to an end-of-file mark. A message is a run of lines closed by an empty line
// (or by the end of the file). Every payment line ("`b" and a decimal amount) is
// credited to the player's goldInHand in PLAYER.DAT, kept within the field's
// signed 32-bit range; then the mail file is emptied. A missing mail file
// delivers nothing.
std::vector<DeliveredMessage> DeliverMail(Board& board, size_t playerRecord);

// The game's colour codes ("`" and a code character) as ANSI: colours as SGR
// sequences, "`*nn" as a move to column nn, "`b" dropped, any other backtick
// kept as it is.
std::string RenderColourCodes(std::string_view text);

}  // namespace bh
