#include <algorithm>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "installer/directory.h"
#include "installer/sysop_commands.h"
#include "lord/mail.h"
#include "lord/mail_payment.h"

namespace bh::installer {

namespace {

// Every message, and the payment line above all, ends with CR LF. A file whose
// text (what the game reads, up to an end-of-file mark) stops inside a line
// was cut short while a message was written: the game would read the next
// message's first line as part of that line, a payment line included.
void CheckMailFile(const std::string& lordDir, const std::string& name, CheckReport& report) {
  CheckedFile opened = OpenForCheck(lordDir + name, report);
  if (opened.state != CheckedFile::kOpen) return;
  // A payment line is short: a last line longer than this is none, and only
  // its start is needed to say so.
  constexpr size_t kKeep = 200;
  std::string last;
  uint64_t lastNumber = 0;
  bool lastEnded = true;
  ReadForCheck(report, [&] {
    ForEachTextLine(opened.file, kKeep, true, [&](uint64_t number, std::string_view line, bool ended) {
      last = line;
      lastNumber = number;
      lastEnded = ended;
    });
  });
  if (lastEnded) return;
  if (!last.empty() && last.back() == '\r') last.pop_back();
  int64_t amount = 0;
  const std::string what = PaymentAmount(last, &amount) ? "payment line \"" + last + "\"" : "the last line";
  report.Add(name + ": line " + Decimal(static_cast<int64_t>(lastNumber)) + ": " + what +
                            " has no line end: the last message was cut short");
}

}  // namespace

int64_t MailFileNumber(const std::string& name) {
  auto upper = name;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (upper.size() < 9 || upper.compare(0, 4, "MAIL") != 0 || upper.compare(upper.size() - 4, 4, ".DAT") != 0) {
    return -1;
  }
  const std::string digits = upper.substr(4, upper.size() - 8);
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  return std::stoll(digits);
}


// Every entry named like a mail file counts, whatever its type: a directory
// or a FIFO in a mail file's place stops the purchase that writes to it.
void CheckMailFiles(const std::string& lordDir, CheckReport& report) {
  int err = 0;
  const std::vector<std::string> names = os::EntryNamesIn(lordDir, &err);
  if (err != 0) {
    report.Add(std::string(kConfigFileName) + ": line 4: the LORD directory " + lordDir +
                              " cannot be read: " + os::ErrorText(err) + ": its mail files were not checked");
    return;
  }
  std::vector<std::pair<int64_t, std::string>> files;
  for (const std::string& name : names) {
    if (const int64_t number = MailFileNumber(name); number >= 0) files.emplace_back(number, name);
  }
  std::sort(files.begin(), files.end());
  for (const auto& [number, name] : files) CheckMailFile(lordDir, name, report);
  report.checked.push_back(Decimal(static_cast<int64_t>(files.size())) +
                           (files.size() == 1 ? " mail file" : " mail files"));
}

}  // namespace bh::installer
