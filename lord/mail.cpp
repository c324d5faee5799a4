#include "lord/mail.h"

#include <algorithm>
#include <string>

#include "common/ending.h"
#include "common/os.h"
#include "common/text.h"

namespace bh {

std::string MailPath(const std::string& lordDir, int32_t recordIndex) {
  return lordDir + "MAIL" + Decimal(recordIndex) + ".DAT";
}

uint64_t MailAppendOffset(uint64_t size, std::string_view tail) {
  if (tail.size() > kMailMarkWindow) tail = tail.substr(tail.size() - kMailMarkWindow);
  if (tail.size() > size) tail = tail.substr(tail.size() - size);
  const size_t mark = tail.find(kEndOfFileMark);
  if (mark == std::string_view::npos) return size;
  return size - tail.size() + mark;
}

MailAppend PlanMailAppend(uint64_t size, std::string_view tail) {
  if (tail.size() > size) tail = tail.substr(tail.size() - size);
  MailAppend plan{MailAppendOffset(size, tail), ""};
  // The text before the addition, as far as the tail reaches.
  const std::string_view before = tail.substr(0, tail.size() - (size - plan.offset));
  const size_t lineEnd = before.rfind('\n');
  const size_t lastLine = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
  const std::string_view last = before.substr(lastLine);
  const bool reachesLineStart = lineEnd != std::string_view::npos || tail.size() == size;
  if (!last.empty() && reachesLineStart && last.find_first_not_of('\0') == std::string_view::npos) {
    plan.offset -= last.size();
  } else if (!before.empty() && before.back() != '\n') {
    plan.lead = "\r\n";
  }
  return plan;
}

void AppendMail(const std::string& path, std::string_view text) {
  // Creating in the same open that would append keeps a missing file and an
  // existing one on one path; the open resolves the name without regard to case.
  os::File file = os::OpenShared(path, os::Access::kReadWrite, os::Create::kIfMissing);
  {
    os::ExclusiveLock lock(file);
    const uint64_t size = file.Size();
    std::string tail(static_cast<size_t>(std::min<uint64_t>(size, kMailTailRead)), '\0');
    tail.resize(file.ReadAt(size - tail.size(), tail.data(), tail.size()));
    const MailAppend plan = PlanMailAppend(size, tail);
    const uint64_t offset = plan.offset;
    const std::string message = plan.lead + std::string(text);
    // What the message replaces (the mark and whatever stood behind it), so
    // that a failed write can give the file back exactly as it was: a payment
    // line left behind by a refused purchase would pay the seller for nothing.
    const std::string replaced = tail.substr(tail.size() - (size - offset));
    try {
      // The mark goes before the message is written: cut short by a failure,
      // the file still ends in plain text the game can read.
      if (offset < size) file.Truncate(offset);
      file.WriteAt(offset, message.data(), message.size());
      // The message is the last write of a purchase: on the disk, and a new
      // file's name with it, before the buyer is told he has bought.
      os::MakeDurable(file);
    } catch (const Ending&) {
      try {
        file.Truncate(offset);
        if (!replaced.empty()) file.WriteAt(offset, replaced.data(), replaced.size());
        os::MakeDurable(file);
      } catch (const Ending&) {
        // The first failure is the one to report; this one only adds to it.
      }
      throw;
    }
  }
  file.CloseAfterCommit();
}

}  // namespace bh
