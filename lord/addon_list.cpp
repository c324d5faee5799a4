#include "lord/addon_list.h"

#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"

namespace bh {

namespace {

// Runs `work` on the open list under an exclusive lock. A rewrite renames a new
// file over the name, so a waiter that got its lock on the old file afterwards
// opens the name again, until its lock is on the file the name now holds.
template <typename Work>
void WithLockedList(const std::string& path, os::Create create, Work work) {
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    os::File file = os::OpenShared(path, os::Access::kReadWrite, create);
    os::ExclusiveLock lock(file);
    if (!os::SameFile(file, path)) {
      if (attempt < kAttempts) continue;
      throw IoError(path, "lock: the file keeps being replaced");
    }
    work(file);
    file.Close();
    return;
  }
}

// One line of the list as it lies in the file: its text, and the bytes it
// takes from its first to the end of its line end.
struct LineSpan {
  std::string_view text;
  size_t start = 0;
  size_t end = 0;
};

// The lines up to the first end-of-file mark, split as SplitLines splits them.
std::vector<LineSpan> LineSpans(std::string_view content) {
  const std::string_view kept = content.substr(0, content.find(kEndOfFileMark));
  std::vector<LineSpan> spans;
  size_t start = 0;
  while (start < kept.size()) {
    const size_t lf = kept.find('\n', start);
    const size_t end = lf == std::string_view::npos ? kept.size() : lf + 1;
    std::string_view text = kept.substr(start, (lf == std::string_view::npos ? end : lf) - start);
    if (lf != std::string_view::npos && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    spans.push_back({text, start, end});
    start = end;
  }
  return spans;
}

// A program's path as it is opened: every '\' read as '/'.
std::string AsOpened(std::string_view program) {
  std::string path(program);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A text as the game shows it: each colour code, a backtick and the character
// after it, takes no place on the screen.
std::string WithoutColourCodes(std::string_view text) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`') {
      ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

}  // namespace

std::vector<std::string> AddonLines(std::string_view content) {
  return SplitLines(content.substr(0, content.find(kEndOfFileMark)));
}

AddonAppend PlanAddonAppend(std::string_view content, const std::vector<std::string>& entry) {
  AddonAppend plan;
  std::string_view kept = content.substr(0, content.find(kEndOfFileMark));
  plan.offset = kept.size();
  if (!kept.empty() && kept.back() != '\n') plan.bytes = "\r\n";
  plan.bytes += JoinLines(entry);
  return plan;
}

std::string_view AddonProgram(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  return line.substr(0, line.find_first_of(" \t"));
}

bool IsEntryCommand(std::string_view line, const std::vector<std::string>& entry) {
  if (entry.empty()) return false;
  const std::string ours = AsOpened(AddonProgram(entry.front()));
  const std::string theirs = AsOpened(AddonProgram(line));
  if (ours.empty() || ours.size() != theirs.size()) return false;
  const size_t slash = ours.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  return theirs.compare(0, name, ours, 0, name) == 0 && SameIgnoringCase(theirs.substr(name), ours.substr(name));
}

bool IsEntryTitle(std::string_view line, const std::vector<std::string>& entry) {
  return entry.size() > 1 && SameIgnoringCase(WithoutColourCodes(line), WithoutColourCodes(entry[1]));
}

int FindAddonEntry(const std::vector<std::string>& lines, const std::vector<std::string>& entry) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsEntryCommand(lines[i], entry)) return static_cast<int>(i) + 1;
  }
  return 0;
}

AddonRemovalPlan PlanAddonRemoval(std::string_view content, int line, const std::vector<std::string>& entry) {
  AddonRemovalPlan plan;
  plan.content = std::string(content);
  const std::vector<LineSpan> spans = LineSpans(content);
  std::vector<std::string> lines;
  lines.reserve(spans.size());
  for (const LineSpan& span : spans) lines.emplace_back(span.text);
  plan.entryLine = FindAddonEntry(lines, entry);
  if (line < 1 || static_cast<size_t>(line) > lines.size()) {
    plan.outcome = AddonRemoval::kNoSuchLine;
    return plan;
  }
  const auto first = static_cast<size_t>(line) - 1;
  if (!IsEntryCommand(lines[first], entry)) {
    plan.outcome = AddonRemoval::kNotTheEntry;
    return plan;
  }
  size_t last = first;
  if (first + 1 < lines.size() && IsEntryTitle(lines[first + 1], entry)) last = first + 1;
  plan.outcome = AddonRemoval::kRemoved;
  plan.content.erase(spans[first].start, spans[last].end - spans[first].start);
  return plan;
}

std::vector<std::string> ReadAddonList(const std::string& lordDir) {
  const std::string path = lordDir + kAddonListName;
  os::File file = os::OpenShared(path, os::Access::kReadOnly);
  std::string content = ReadAll(file);
  file.Close();
  return AddonLines(content);
}

bool RunsBarter(std::string_view line) {
  const std::string_view program = AddonProgram(line);
  const size_t slash = program.find_last_of("/\\");
  const std::string_view base = program.substr(slash == std::string_view::npos ? 0 : slash + 1);
  return SameIgnoringCase(base, "BARTER") || SameIgnoringCase(base, "BARTER.EXE");
}

int AppendAddonEntry(const std::string& lordDir, const std::vector<std::string>& entry) {
  int listed = 0;
  WithLockedList(lordDir + kAddonListName, os::Create::kIfMissing, [&](os::File& file) {
    const std::string content = ReadAll(file);
    // Looked for under the lock: another installer may have added it since
    // this one last read the list.
    listed = FindAddonEntry(AddonLines(content), entry);
    if (listed != 0) return;
    const AddonAppend plan = PlanAddonAppend(content, entry);
    // Half an entry would give the game a command line without its title.
    WriteEnd(file, plan.offset, plan.bytes.data(), plan.bytes.size());
  });
  return listed;
}

AddonRemovalPlan RemoveAddonEntry(const std::string& lordDir, int line, const std::vector<std::string>& entry) {
  const std::string path = lordDir + kAddonListName;
  AddonRemovalPlan plan;
  WithLockedList(path, os::Create::kNo, [&](os::File& file) {
    plan = PlanAddonRemoval(ReadAll(file), line, entry);
    if (plan.outcome == AddonRemoval::kRemoved) os::ReplaceFile(path, plan.content);
  });
  return plan;
}

}  // namespace bh
