// Splitting comma- or tab-separated text into records of field texts.
//
// Rules: a double quote outside quotes opens a quoted section wherever it
// stands in a field, and is not stored; inside quotes, two double quotes give
// one and a single one closes the section. Outside quotes the delimiter ends a
// field and LF, CR LF or a lone CR end a record; inside quotes all of them are
// field text. A record whose fields are all empty is dropped. An unclosed
// quoted section runs to the end of the text. Nothing is trimmed, no
// byte-order mark is removed, nothing is converted, and nothing fails.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::import_export {

inline constexpr char kCommaDelimiter = ',';
inline constexpr char kTabDelimiter = '\t';

// Receives the records of a text in order. `fields` is valid only during the
// call: its views point into the text or into the splitter's own buffers.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void record(std::span<const std::string_view> fields) = 0;
};

// Splits `text` on `delimiter` and hands every kept record to `sink`.
void split_delimited(std::string_view text, char delimiter, RecordSink& sink);

// A list of records. Fields whose text stands unchanged in the source are
// views into it; the others are owned here. Views into the source are valid
// while the source text lives and is not moved; the owned ones while this
// list lives (moving it keeps them valid).
class Records {
 public:
  explicit Records(std::string_view source = {}) : source_(source) {}
  Records(Records&&) = default;
  Records& operator=(Records&&) = default;
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::span<const std::string_view> operator[](std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::span<const std::string_view>(fields_).subspan(begin, ends_[index] - begin);
  }

  // Room for `records` more records of `fields` fields in all.
  void reserve(std::size_t records, std::size_t fields) {
    ends_.reserve(ends_.size() + records);
    fields_.reserve(fields_.size() + fields);
  }
  // Appends a record, copying each field that does not view `source`.
  void add(std::span<const std::string_view> fields);
  // Appends a record, copying the fields that lie in `scratch` into one block
  // owned here; the others stay views, whose text the caller keeps alive as
  // long as this list.
  void add_kept(std::span<const std::string_view> fields, std::string_view scratch);
  // Removes every leading U+FEFF from the first field of the first record.
  void strip_leading_bom();

 private:
  std::string_view source_;
  std::vector<std::string_view> fields_;
  std::vector<std::size_t> ends_;  // one past each record's last field
  std::deque<std::string> owned_;  // never relocates its elements
};

// Every record of `text` (see the rules above).
Records parse_delimited_text(std::string_view text, char delimiter);

}  // namespace corvane::import_export
