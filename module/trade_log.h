// The trade log barthld.log beside the configuration, for the sysop who wants
// to know who sold what to whom. The design keeps no log, so there is one only
// when the sysop has made the file: it is never created here. Each event is
// one line, "<date> <time> node <n>: <event>", added in one write under the
// file's lock so that lines of nodes logging at once never mix. Nothing of it
// reaches the caller, and a log that cannot be written never stops a visit.
#pragma once

#include <string>
#include <string_view>


namespace bh {

class TradeLog {
 public:
  TradeLog(const std::string& moduleDir, std::string nodeText);

  void Event(std::string_view text) const;

 private:
  std::string path_;
  std::string node_;
};

}  // namespace bh
