/*
 * Splits delimited text into records while copying little. Splitter walks the text and feeds runs
 * of characters to a FieldBuilder; finished fields gather in a list that goes to the RecordSink at
 * each record's end. A field is a view into the input where possible, otherwise into a builder
 * buffer that the next record reuses, so a sink must copy what it keeps, as Records::add does.
 */
#include "import_export/delimited_text.h"

#include <array>

namespace corvane::import_export {

namespace {

constexpr char kQuote = '"';
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The current field: a view while its characters stand contiguously in the
// text (the usual case), a buffer once a dropped quote splits them.
class FieldBuilder {
 public:
  // For "a""b" the view first grows to a", because the first of the doubled quotes adjoins the a.
  // The b comes after the dropped second quote, so view and b are joined in a buffer.
  void append(const char* begin, const char* end) {
    if (!owned_) {
      if (view_begin_ == nullptr) {
        view_begin_ = begin;
        view_end_ = end;
        return;
      }
      if (begin == view_end_) {
        view_end_ = end;
        return;
      }
      owned_ = &take_buffer();
      owned_->assign(view_begin_, view_end_);
    }
    owned_->append(begin, end);
  }
  // Callers append non-empty ranges only, so a set view always means text.
  bool empty() const { return owned_ ? owned_->empty() : view_begin_ == nullptr; }
  std::string_view text() const {
    if (owned_) return *owned_;
    if (view_begin_ == nullptr) return {};
    return std::string_view(view_begin_, static_cast<std::size_t>(view_end_ - view_begin_));
  }
  // Lets go of the buffer without clearing it, since the record's collected fields may still view
  // it.
  void reset() {
    owned_ = nullptr;
    view_begin_ = nullptr;
    view_end_ = nullptr;
  }
  // Buffers are reused record after record; their texts stay valid until
  // release_buffers().
  void release_buffers() { buffers_used_ = 0; }

 private:
  std::string& take_buffer() {
    if (buffers_used_ == buffers_.size()) {
      buffers_.emplace_back();
    }
    std::string& buffer = buffers_[buffers_used_++];
    buffer.clear();
    return buffer;
  }

  const char* view_begin_ = nullptr;
  const char* view_end_ = nullptr;
  std::string* owned_ = nullptr;
  // Growing a deque at its end leaves its strings in place, so earlier fields' views and `owned_`
  // stay valid.
  std::deque<std::string> buffers_;
  std::size_t buffers_used_ = 0;
};

// Bytes that stop the run of ordinary characters outside quotes.
std::array<bool, 256> special_bytes(char delimiter) {
  std::array<bool, 256> table{};
  for (char c : {delimiter, kQuote, kLineFeed, kCarriageReturn}) {
    // A plain char may be negative; the cast keeps the index within 0 to 255.
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}

class Splitter {
 public:
  Splitter(char delimiter, RecordSink& sink)
      : delimiter_(delimiter), special_(special_bytes(delimiter)), sink_(sink) {}

  void run(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      if (quoted_) {
        p = quoted_run(p, end);
        continue;
      }
      const char* run = p;
      while (p < end && !special_[static_cast<unsigned char>(*p)]) {
        ++p;
      }
      if (p != run) {
        field_.append(run, p);
        continue;
      }
      const char c = *p++;
      if (c == delimiter_) {
        end_field();
      } else if (c == kQuote) {
        quoted_ = true;
      } else if (c == kLineFeed) {
        end_record();
      } else {  // CR, alone or before LF
        if (p < end && *p == kLineFeed) {
          ++p;
        }
        end_record();
      }
    }
    // Ends a last record that has no line break. After "a," the open field is empty but one field
    // is collected, so the record still gets its second, empty field.
    if (!(field_.empty() && fields_.empty())) {
      end_record();
    }
  }

 private:
  // Inside quotes everything up to the next double quote is field text.
  const char* quoted_run(const char* p, const char* end) {
    const char* run = p;
    while (p < end && *p != kQuote) {
      ++p;
    }
    if (p != run) {
      field_.append(run, p);
    }
    // The section is unclosed; run() then stores what was gathered.
    if (p == end) {
      return p;
    }
    // A doubled quote stays inside and gives one; a single one closes.
    if (p + 1 < end && p[1] == kQuote) {
      field_.append(p, p + 1);
      return p + 2;
    }
    quoted_ = false;
    return p + 1;
  }

  void end_field() {
    const std::string_view text = field_.text();
    all_empty_ = all_empty_ && text.empty();
    fields_.push_back(text);
    field_.reset();
  }

  void end_record() {
    // A blank line is one empty field, which is dropped: nothing to collect.
    if (fields_.empty() && field_.empty()) {
      return;
    }
    end_field();
    if (!all_empty_) {
      // The sink must run before the fields are cleared and the buffers released, because the
      // fields may view those buffers.
      sink_.record(fields_);
    }
    fields_.clear();
    field_.release_buffers();
    all_empty_ = true;
  }

  const char delimiter_;
  const std::array<bool, 256> special_;
  RecordSink& sink_;
  bool quoted_ = false;
  bool all_empty_ = true;
  FieldBuilder field_;
  std::vector<std::string_view> fields_;
};

class RecordsSink : public RecordSink {
 public:
  explicit RecordsSink(Records& out) : out_(out) {}
  void record(std::span<const std::string_view> fields) override { out_.add(fields); }

 private:
  Records& out_;
};

// Compares addresses, not characters: equal text stored elsewhere does not count.
bool views_into(std::string_view source, std::string_view field) {
  return !field.empty() && field.data() >= source.data() &&
         field.data() + field.size() <= source.data() + source.size();
}

}  // namespace

void split_delimited(std::string_view text, char delimiter, RecordSink& sink) {
  Splitter(delimiter, sink).run(text);
}

void Records::add(std::span<const std::string_view> fields) {
  for (std::string_view field : fields) {
    if (field.empty() || views_into(source_, field)) {
      fields_.push_back(field);
    } else {
      // Such a field lies outside the source, for example in a splitter buffer, and needs its own
      // copy.
      fields_.push_back(owned_.emplace_back(field));
    }
  }
  // After records of 2 and 3 fields ends_ is {2, 5}, so record 1 covers fields 2 to 4.
  ends_.push_back(fields_.size());
}

void Records::add_kept(std::span<const std::string_view> fields, std::string_view scratch) {
  std::string_view block;
  if (!scratch.empty()) {
    block = owned_.emplace_back(scratch);
  }
  for (std::string_view field : fields) {
    if (views_into(scratch, field)) {
      // The block is a copy of `scratch`, so a field keeps its offset: one starting 3 bytes in is
      // found at 3 again.
      fields_.push_back(block.substr(static_cast<std::size_t>(field.data() - scratch.data()), field.size()));
    } else {
      fields_.push_back(field);
    }
  }
  ends_.push_back(fields_.size());
}

void Records::strip_leading_bom() {
  // With an empty first record, fields_[0] would be absent or belong to a later record.
  if (ends_.empty() || ends_[0] == 0) {
    return;
  }
  std::string_view& first = fields_[0];
  while (first.starts_with(kByteOrderMark)) {
    first.remove_prefix(kByteOrderMark.size());
  }
}

Records parse_delimited_text(std::string_view text, char delimiter) {
  // Passing `text` as the source lets add() keep fields that view it without copying.
  Records out(text);
  RecordsSink sink(out);
  split_delimited(text, delimiter, sink);
  return out;
}

}  // namespace corvane::import_export
