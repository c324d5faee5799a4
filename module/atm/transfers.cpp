#include <cstdint>
#include <limits>

#include "common/text.h"
#include "module/atm/atm.h"
#include "module/atm/second_bank.h"
#include "module/screen_parts.h"
#include "module/trade.h"
#include "module/visit.h"

namespace bh {

TransferResult MoveGold(int32_t amount, int32_t& source, int32_t& destination) {
  int64_t t;
  if (amount == 1) {
    t = source;
  } else if (amount > source) {
    return {TransferOutcome::kTooMuch, 0};
  } else if (amount < 1) {
    return {TransferOutcome::kNothing, 0};
  } else {
    t = amount;
  }
  // 64-bit sums: two balances near the top of the range must compare, not wrap.
  const int64_t sum = int64_t{destination} + t;
  if (sum > kBalanceCap) {
    const int64_t moved = int64_t{kBalanceCap} - destination;
    destination = kBalanceCap;
    source = static_cast<int32_t>(source - moved);
    return {TransferOutcome::kCapped, static_cast<int32_t>(moved)};
  }
  // "All of it" from a negative source carries the debt across. Two debts near
  // the bottom of the range would not fit in one balance: the destination stops
  // at the lowest value and the rest of the debt stays where it was, so no coin
  // appears or vanishes.
  constexpr int64_t kFloor = std::numeric_limits<int32_t>::min();
  if (sum < kFloor) {
    const int64_t moved = kFloor - destination;
    destination = static_cast<int32_t>(kFloor);
    source = static_cast<int32_t>(source - moved);
    return {TransferOutcome::kMoved, static_cast<int32_t>(moved)};
  }
  destination = static_cast<int32_t>(sum);
  source = static_cast<int32_t>(source - t);
  return {TransferOutcome::kMoved, static_cast<int32_t>(t)};
}

namespace {

enum class Direction { kDeposit, kWithdraw };

constexpr char kSecondBankLabel[] = "  Gold in Kestrelwindhold Bank: ";
constexpr char kLordBankLabel[] = "  Gold in LORD Bank: ";

void TooMuch(Terminal& t) {
  t.PrintLine();
  t.PrintLine("  \"I'm afraid you don't have that much sir.\"");
  t.SetColor(2, 0);
  t.PrintLine();
  Pause(t, "  ");
}

enum class Bank { kLord, kSecond };

TradeRecord TransferRecord(Visit& visit, bool deposit, const TradeWrite& callerWrite,
                           const TradeWrite& bankWrite, int32_t moved) {
  TradeRecord record = NewTradeRecord(visit, deposit ? "deposit" : "withdrawal");
  AddParty(record, "account", visit.caller.recordNumber(), visit.player().name);
  record.goods = Decimal(moved) + " gold";
  record.price = moved;
  if (deposit) {
    record.writes = {callerWrite, bankWrite};
  } else {
    record.writes = {bankWrite, callerWrite};
  }
  return record;
}

// The transfer on disk as soon as it is decided, debit before credit: should
// the run die between the two writes, the gold is lost, never doubled. Between
// hand and LORD's bank both balances live in the caller's record, one write.
// Each write is the merge of what the visit did with what its file holds now,
// so a change another program made meanwhile stays.
void CommitTransfer(Visit& visit, Direction direction, Bank bank, const PlayerRecord& player,
                    const SecondBankRecord& account, int32_t moved) {
  const bool deposit = direction == Direction::kDeposit;
  const TradeWrite callerWrite = CallerWrite(visit, player);
  const TradeWrite bankWrite = bank == Bank::kSecond ? SecondBankWrite(visit, account) : TradeWrite{};
  // Between hand and LORD's bank a transfer is one write, which needs no
  // record; between files the record names both.
  TradeWrites trade = bank == Bank::kLord
                          ? TradeWrites(visit.trades)
                          : TradeWrites(visit, TransferRecord(visit, deposit, callerWrite, bankWrite, moved));
  if (bank == Bank::kLord) {
    WriteCallerStep(trade, visit, callerWrite);
  } else if (deposit) {
    WriteCallerStep(trade, visit, callerWrite);
    // A write that fails part-way, or whose sync fails, may have reached the
    // file: it is undone with the hand's.
    trade.Then([&] { WriteSecondBank(visit, bankWrite.after); },
               [&] { WriteSecondBank(visit, bankWrite.before); });
  } else {
    trade.Then([&] { WriteSecondBank(visit, bankWrite.after); },
               [&] { WriteSecondBank(visit, bankWrite.before); });
    WriteCallerStep(trade, visit, callerWrite);
  }
  AdoptCallerWrite(visit, callerWrite);
  if (bank == Bank::kSecond) AdoptSecondBankWrite(visit, bankWrite);
  trade.Done();
  if (bank == Bank::kSecond) {
    visit.log.Event(AsReadInTheGame(player.name) + (deposit ? " deposited " : " withdrew ") + Decimal(moved) +
                    (deposit ? " gold into" : " gold from") + " the Kestrelwindhold bank");
  }
}

// One transfer screen: the balances, the question, the amount, the decision.
// The ATM screen drawn next shows what it left.
void TransferScreen(Visit& visit, Direction direction, Bank bank) {
  Terminal& t = visit.terminal();
  PlayerRecord player = visit.player();
  // The second bank's screens are reached only once DataStartUp has loaded it.
  SecondBankRecord account = visit.bank.value_or(SecondBankRecord{});
  int32_t& hand = player.goldInHand;
  int32_t& balance = bank == Bank::kLord ? player.goldInBank : account.balance;
  const bool deposit = direction == Direction::kDeposit;

  AtmHeading(t);
  t.Print("  Gold in hand: ");
  t.SetColor(10, 0);
  t.PrintNumber(hand);
  t.SetColor(2, 0);
  t.Print(bank == Bank::kLord ? kLordBankLabel : kSecondBankLabel);
  t.SetColor(10, 0);
  t.PrintNumberLine(balance);
  t.SetColor(2, 0);
  t.PrintLine();
  t.Print(deposit ? "  \"How much would you like to deposit?\" "
                  : "  \"How much would you like to withdraw?\" ");
  t.SetColor(10, 0);
  t.PrintLine("(1 for ALL of it)");
  t.Print("  AMOUNT : ");
  const TypedNumber typed = t.InputTypedNumber();
  if (typed.tooLarge) {
    t.PrintLine();
    NumberTooLarge(t);
    return;
  }
  const int32_t amount = typed.value;

  int32_t& source = deposit ? hand : balance;
  int32_t& destination = deposit ? balance : hand;
  const TransferResult result = MoveGold(amount, source, destination);
  switch (result.outcome) {
    case TransferOutcome::kNothing:
      return;
    case TransferOutcome::kTooMuch:
      TooMuch(t);
      return;
    case TransferOutcome::kCapped:
      CommitTransfer(visit, direction, bank, player, account, result.moved);
      t.PrintLine();
      t.Print(deposit ? "  $2,147,483,647 is Max! Only deposited "
                      : "  $2,147,483,647 billion is Max! Only withdrew ");
      t.SetColor(10, 0);
      t.PrintNumber(result.moved);
      t.SetColor(2, 0);
      t.PrintLine("!");
      break;
    case TransferOutcome::kMoved:
      CommitTransfer(visit, direction, bank, player, account, result.moved);
      t.PrintLine();
      break;
  }
  t.PrintLine("  Done!");
  t.SetColor(2, 0);
  t.PrintLine();
  Pause(t, "  ");
}

}  // namespace

void DepositToSecondBank(Visit& visit) { TransferScreen(visit, Direction::kDeposit, Bank::kSecond); }

void DepositToLordBank(Visit& visit) { TransferScreen(visit, Direction::kDeposit, Bank::kLord); }

void WithdrawFromSecondBank(Visit& visit) {
  TransferScreen(visit, Direction::kWithdraw, Bank::kSecond);
}

void WithdrawFromLordBank(Visit& visit) { TransferScreen(visit, Direction::kWithdraw, Bank::kLord); }

}  // namespace bh
