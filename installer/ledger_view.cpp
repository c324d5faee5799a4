#include <array>
#include <string>

#include "common/ending.h"
#include "common/files.h"
#include "common/listing.h"
#include "common/text.h"
#include "installer/console_text.h"
#include "installer/sysop_commands.h"

namespace bh::installer {

namespace {

constexpr size_t kRecord = listing_layout::kSize;

std::string Left(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string Right(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string KindText(int16_t kind) {
  const char* name = ItemKindName(kind);
  return name != nullptr ? name : "kind " + Decimal(kind);
}

// One line of the table, in 80 columns; a text too long for its column pushes
// the rest along but always keeps two blanks before the next. Widths count
// bytes of the game's text, one character each, before it becomes the
// console's text.
std::string Row(const std::string& item, const std::string& seller, const std::string& kind,
                const std::string& what, const std::string& price, bool utf8) {
  return ConsoleText(Right(item, 4) + "  " + Left(seller, 22) + "  " + Left(kind, 6) + "  " + Left(what, 26) + "  " +
                         Right(price, 10),
                     utf8) +
         "\n";
}

struct KindTotal {
  int64_t listings = 0;
  int64_t price = 0;
};

}  // namespace

bool LedgerView(const ModuleConfig& config, const std::function<bool(const std::string&)>& show) {
  const std::string path = LedgerPath(config);
  const bool utf8 = ConsoleIsUtf8();
  CheckReport opening;
  CheckedFile ledger = OpenForCheck(path, opening);
  if (ledger.state == CheckedFile::kMissing) {
    return show("No listings: " + ConsoleText(path, utf8) + " does not exist yet; BARTER creates it at its first start.\n");
  }
  if (ledger.state == CheckedFile::kFailed) throw Ending(EndReason::kIoError, opening.findings.front());

  std::string view;
  // Totals by kind 1 to 7; place 0 gathers the records of no kind of goods.
  std::array<KindTotal, 8> totals{};
  int64_t items = 0;
  // The view is written as it is made, a row at a time, so that neither the
  // ledger nor its view is ever held whole.
  bool written = true;
  const auto flush = [&] {
    written = written && show(view);
    view.clear();
  };
  const uint64_t length = ForEachItemIn(ledger.file, [&](uint64_t, int64_t item, const Listing& l) {
    if (item == 1) view += Row("Item", "Seller (record)", "Kind", "What", "Price", utf8);
    // The seller's name as the game shows it, its colour codes left out.
    view += Row(Decimal(item), AsReadInTheGame(l.sellerName) + " (" + Decimal(l.sellerIndex) + ")", KindText(l.kind),
                GoodsText(l), Decimal(l.price), utf8);
    KindTotal& total = totals[ItemKindName(l.kind) != nullptr ? static_cast<size_t>(l.kind) : 0];
    ++total.listings;
    total.price += l.price;
    items = item;
    if (view.size() >= 65536) flush();
  });
  ledger.file.Close();
  const uint64_t records = length / kRecord;
  const uint64_t partial = length % kRecord;

  if (items == 0) {
    view += "No listings for sale (" + CountOf(static_cast<int64_t>(records), "record") + ", none in use).\n";
  } else {
    view += "\n" + CountOf(items, "listing") + " for sale in " + CountOf(static_cast<int64_t>(records), "record") + ":\n";
    KindTotal all;
    for (size_t kind = 1; kind <= totals.size(); ++kind) {
      const size_t at = kind % totals.size();  // kinds 1 to 7, then the others
      const KindTotal& t = totals[at];
      if (t.listings == 0) continue;
      const std::string name = at == 0 ? "Other" : ItemKindName(static_cast<int16_t>(at));
      view += "  " + Left(name, 8) + Right(CountOf(t.listings, "listing"), 12) + Right(Decimal(t.price), 14) + " gold\n";
      all.listings += t.listings;
      all.price += t.price;
    }
    view += "  " + Left("All", 8) + Right(CountOf(all.listings, "listing"), 12) + Right(Decimal(all.price), 14) +
            " gold\n";
  }
  if (partial != 0) {
    view += "The ledger ends in a partial record of " + Decimal(static_cast<int64_t>(partial)) +
            " bytes, which holds no listing (see BHINST --check).\n";
  }
  flush();
  return written;
}

}  // namespace bh::installer
