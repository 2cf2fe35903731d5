// A workbook's table of strings, stored end to end in one buffer so that
// reading a table of many short strings allocates little.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::import_export::spreadsheet {

class StringPool {
 public:
  // The buffer the string being read is appended to.
  std::string& text() { return text_; }
  // Ends the string being read: what was appended since the last close.
  void close() { ends_.push_back(text_.size()); }
  std::size_t size() const { return ends_.size(); }
  // REQUIRES: index < size().
  std::string_view at(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

}  // namespace corvane::import_export::spreadsheet
