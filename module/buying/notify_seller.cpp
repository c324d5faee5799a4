/*
 * Writes the mail that tells a seller of a sale and carries his payment. SaleNotification builds
 * the lines, with the goods phrase picked by the listing's kind, and NotifySeller joins them and
 * appends them to his mail file. The purchase flow also puts SaleNotification's text in its trade
 * record, from the same handle and listing, so the recorded mail and the sent one agree.
 */
#include "common/text.h"
#include "lord/mail.h"
#include "lord/mail_payment.h"
#include "module/buying/buying.h"
#include "module/screen_parts.h"

namespace bh {

namespace {

std::string WhatWasBought(const Listing& l) {
  const std::string bought = " `0has bought your `%";
  switch (static_cast<ItemKind>(l.kind)) {
    case ItemKind::kWeapon: return bought + WithoutControlBytes(l.weaponName) + " `0at the barterhold!";
    case ItemKind::kArmour: return bought + WithoutControlBytes(l.armourName) + " `0at the barterhold!";
    case ItemKind::kCharm: return bought + Decimal(l.charmCount) + " `0charm at the barterhold!";
    case ItemKind::kHorse: return bought + "Horse `0at the barterhold!";
    case ItemKind::kFairy: return bought + "Fairy `0at the barterhold!";
    case ItemKind::kGems: return bought + Decimal(l.gemCount) + " `0gem(s) at the barterhold!";
    case ItemKind::kKids: return bought + Decimal(l.kidCount) + " `0kid(s) at the Barterhold!";
  }
  // A kind outside the seven yields no phrase, which would leave the buyer's handle alone on its
  // line; BuyCounter starts no flow for such a kind.
  return {};
}

}  // namespace

// The names come from other players' files: a line end inside one would start a
// line of the message's own, a forged payment line among them.
std::vector<std::string> SaleNotification(const std::string& buyerHandle, const Listing& l) {
  // The sentence and the payment line both take l.price, so the sum the seller reads is the one
  // the payment line names.
  return {
      "  `%YOU HAVE SOLD SOMETHING AT BARTERHOLD!",
      "`0" + Rule(75) + "`2",
      "  `0" + WithoutControlBytes(buyerHandle) + WhatWasBought(l),
      "  `0You recieve `%" + Decimal(l.price) + " `0gold!",
      PaymentLine(l.price),
      "",
  };
}

void NotifySeller(const ModuleConfig& config, const std::string& buyerHandle,
                  const Listing& listing) {
  AppendMail(MailPath(config.lordDir, listing.sellerIndex),
             JoinLines(SaleNotification(buyerHandle, listing)));
}

}  // namespace bh
