// How often a text stands in a run's output or a file, counted without overlap.
// Header only, so that the stress program, which is built without the test
// libraries, counts with the same rule as the tests.
#pragma once

#include <cstddef>
#include <string_view>

namespace bh::test {

inline size_t Occurrences(std::string_view text, std::string_view what) {
  if (what.empty()) return 0;
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

}  // namespace bh::test
