/*
 * Reads an ODS workbook by streaming content.xml through an XML event handler. open_ods() vets the
 * archive and hands it to OdsWorkbook, which parses afresh for a range and keeps the table names
 * between calls. ContentHandler follows the element nesting: a cell's start tag settles where its
 * value comes from, text events gather its paragraphs, and its end tag passes the value to the
 * RangeBuilder, with rows and columns advanced by their repeat counts. The names-only pass uses
 * the same handler without a builder, so cell handling has to stay behind reading_.
 */
#include "import_export/spreadsheet/ods_reader.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import_export/spreadsheet/cell_values.h"
#include "import_export/spreadsheet/range_builder.h"
#include "import_export/spreadsheet/xml_stream.h"
#include "import_export/spreadsheet/zip_archive.h"

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.spreadsheet";
// Limit passed when the mimetype entry is read; the expected text has 46 characters.
constexpr std::size_t kMaxMimeTypeBytes = 256;
constexpr std::string_view kContentPart = "content.xml";
constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kCalcExtNs = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
// One cell's text; more is refused rather than kept.
constexpr std::size_t kMaxCellTextBytes = std::size_t{32} << 20;
constexpr std::size_t kMaxTables = 65536;

SpreadsheetError error(std::string text) { return SpreadsheetError{std::move(text)}; }

// Compares against the room left, so the test itself cannot overflow: for a = max - 1 and b = 5
// the room is 1 and the result is max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A repeat count attribute: 1 when absent; malformed or 0 is refused.
std::optional<std::uint64_t> repeat_count(const XmlAttributes& attributes, std::string_view local) {
  const auto text = attributes.get(kTableNs, local);
  if (!text) {
    return 1;
  }
  std::uint64_t value = 0;
  // from_chars takes no sign or leading blank here and reports values past 64 bits. The end test
  // refuses leftovers, so "3x" fails although 3 was parsed.
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc{} || end != text->data() + text->size() || value == 0) {
    return std::nullopt;
  }
  return value;
}

// Where finish_cell() takes the value from: Number from number_, Stored from an attribute's text,
// Text and ShownText from the gathered paragraphs. None means no declared type; its paragraphs are
// still used if they hold text.
enum class ValueKind { None, Number, Stored, Text, ShownText };

// The table names of content.xml, and the cells of one table (the one at
// `wanted` in document order) into a builder.
class ContentHandler : public XmlHandler {
 public:
  // `builder` is borrowed and must outlive the handler. When it is null, reading_ stays false and
  // the pass gathers names alone.
  ContentHandler(std::optional<std::size_t> wanted, RangeBuilder* builder) : wanted_(wanted), builder_(builder) {}

  std::vector<std::string> names;

  void start(XmlName name, const XmlAttributes& attributes) override {
    // Counts nesting, not names: an annotation holding one paragraph goes 1, 2, 1, 0, and its own
    // end tag is consumed by the matching branch in end().
    if (ignored_depth_ > 0) {
      ++ignored_depth_;
      return;
    }
    // Handled ahead of the reading_ test because a top-level table must be named and counted even
    // when its cells are not wanted.
    if (name.is(kTableNs, "table")) {
      start_table(attributes);
      return;
    }
    if (!reading_) {
      return;
    }
    if (in_cell_) {
      start_in_cell(name, attributes);
    } else if (name.is(kTableNs, "table-row")) {
      start_row(attributes);
    } else if (name.is(kTableNs, "table-cell") || name.is(kTableNs, "covered-table-cell")) {
      start_cell(attributes);
    }
  }

  void end(XmlName name) override {
    if (ignored_depth_ > 0) {
      --ignored_depth_;
      return;
    }
    if (name.is(kTableNs, "table")) {
      // A table nested in one that is not being read takes the depth from 2 back to 1, so its end
      // tag stops nothing.
      if (--table_depth_ == 0 && reading_) {
        reading_ = false;
      }
      return;
    }
    if (!reading_) {
      return;
    }
    if (in_cell_) {
      if (name.is(kTableNs, "table-cell") || name.is(kTableNs, "covered-table-cell")) {
        finish_cell();
      } else if (name.is(kTextNs, "p") || name.is(kTextNs, "h")) {
        --paragraph_depth_;
      }
    } else if (name.is(kTableNs, "table-row")) {
      finish_row();
    }
  }

  void text(std::string_view chars) override {
    // Characters between paragraphs, such as the indentation of the XML, are not part of the cell.
    if (ignored_depth_ == 0 && in_cell_ && paragraph_depth_ > 0) {
      append(chars);
    }
  }

 private:
  void start_table(const XmlAttributes& attributes) {
    ++table_depth_;
    if (table_depth_ != 1) {
      if (reading_) {
        ignored_depth_ = 1;  // a table inside a cell is not the sheet's
        // The nested table's end tag will go to the ignored_depth_ branch of end() and miss the
        // decrement there, so the increment above is undone here.
        --table_depth_;
      }
      return;
    }
    if (names.size() >= kMaxTables) {
      fail(error("too many tables"));
      return;
    }
    names.emplace_back(attributes.get(kTableNs, "name").value_or(std::string_view{}));
    // The table just added has index names.size() - 1. An empty wanted_ compares unequal to any
    // index.
    reading_ = builder_ != nullptr && wanted_ == names.size() - 1;
    row_ = 0;
  }

  void start_row(const XmlAttributes& attributes) {
    const auto repeat = repeat_count(attributes, "number-rows-repeated");
    if (!repeat) {
      fail(error("invalid row repeat"));
      return;
    }
    row_repeat_ = *repeat;
    column_ = 0;
  }

  void finish_row() {
    // The first copy is already in the builder. For a repeat of 3 at row 5, repeat_row(5, 2) asks
    // for the other two and row_ moves on to 8.
    if (row_repeat_ > 1) {
      if (auto repeated = builder_->repeat_row(row_, row_repeat_ - 1); !repeated) {
        fail(std::move(repeated.error()));
        return;
      }
    }
    // Saturates so that a huge repeat count cannot wrap round and put later rows back at low
    // positions.
    row_ = saturating_add(row_, row_repeat_);
    row_repeat_ = 1;
  }

  void start_cell(const XmlAttributes& attributes) {
    const auto repeat = repeat_count(attributes, "number-columns-repeated");
    if (!repeat) {
      fail(error("invalid column repeat"));
      return;
    }
    // One handler serves the whole table, so what the previous cell left behind is reset here.
    in_cell_ = true;
    column_repeat_ = *repeat;
    text_.clear();
    paragraphs_ = 0;
    paragraph_depth_ = 0;
    stored_.clear();
    kind_ = ValueKind::None;
    number_ = 0;
    const auto type = attributes.get(kOfficeNs, "value-type");
    const auto extension_type = attributes.get(kCalcExtNs, "value-type");
    // Checked before the office type, so an error cell keeps its shown text whatever type is
    // declared alongside.
    if (extension_type && *extension_type == "error") {
      kind_ = ValueKind::ShownText;
    } else if (!type) {
      kind_ = ValueKind::None;
    } else if (*type == "float" || *type == "percentage" || *type == "currency") {
      start_number(attributes.get(kOfficeNs, "value"));
    } else if (*type == "date" || *type == "time" || *type == "boolean") {
      const std::string_view attribute = *type == "date" ? "date-value" : *type == "time" ? "time-value" : "boolean-value";
      const auto value = attributes.get(kOfficeNs, attribute);
      // The attribute's text is kept unparsed, so a boolean reads as "true"; without the attribute
      // the shown paragraphs stand in.
      kind_ = value ? ValueKind::Stored : ValueKind::ShownText;
      stored_ = value.value_or(std::string_view{});
    } else if (const auto string_value = attributes.get(kOfficeNs, "string-value")) {
      // The attribute wins over the paragraphs, which are still gathered but not used.
      kind_ = ValueKind::Stored;
      stored_ = *string_value;
    } else {
      kind_ = ValueKind::Text;
    }
  }

  // A missing attribute falls back to the shown text, but one that is present and malformed is an
  // error.
  void start_number(std::optional<std::string_view> text) {
    if (!text) {
      kind_ = ValueKind::ShownText;
      return;
    }
    double value = 0;
    // The decimal separator is a point in any locale, so "12,5" stops at the comma and is refused.
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc{} || end != text->data() + text->size()) {
      fail(error("invalid number in a cell"));
      return;
    }
    // from_chars accepts "inf" and "nan", so a successful parse still needs this check.
    if (auto checked = finite_number(value); !checked) {
      fail(std::move(checked.error()));
      return;
    }
    kind_ = ValueKind::Number;
    number_ = value;
  }

  void start_in_cell(XmlName name, const XmlAttributes& attributes) {
    if (name.is(kOfficeNs, "annotation") || name.is(kTableNs, "table")) {
      ignored_depth_ = 1;
    } else if (name.is(kTextNs, "p") || name.is(kTextNs, "h")) {
      // Counts outermost paragraphs and puts an LF before each but the first: "a" and "b" give
      // "a", LF, "b". An empty paragraph counts too, so its line is kept.
      if (paragraph_depth_ == 0 && paragraphs_++ > 0) {
        append("\n");
      }
      ++paragraph_depth_;
    } else if (paragraph_depth_ == 0) {
      // Space, tab and break elements count inside a paragraph only, the same rule text() follows.
      return;
    } else if (name.is(kTextNs, "s")) {
      // from_chars leaves `count` unchanged when it fails, so an absent or unreadable c gives one
      // space.
      std::uint64_t count = 1;
      if (const auto c = attributes.get(kTextNs, "c")) {
        std::from_chars(c->data(), c->data() + c->size(), count);
      }
      // text_ never exceeds the limit, so the subtraction cannot wrap. The 64-bit count is judged
      // before it is narrowed to size_t.
      if (count > kMaxCellTextBytes - text_.size()) {
        fail(error("cell text too long"));
        return;
      }
      text_.append(static_cast<std::size_t>(count), ' ');
    } else if (name.is(kTextNs, "tab")) {
      append("\t");
    } else if (name.is(kTextNs, "line-break")) {
      append("\n");
    }
  }

  void append(std::string_view chars) {
    if (chars.size() > kMaxCellTextBytes - text_.size()) {
      fail(error("cell text too long"));
      return;
    }
    text_.append(chars);
  }

  void finish_cell() {
    in_cell_ = false;
    Cell value;
    switch (kind_) {
      case ValueKind::None:
        // Without text the value stays a default Cell, yet it still goes through add() and moves
        // column_ on.
        if (!text_.empty()) {
          value = std::move(text_);
        }
        break;
      case ValueKind::Number:
        value = number_;
        break;
      case ValueKind::Stored:
        value = std::move(stored_);
        break;
      case ValueKind::Text:
      case ValueKind::ShownText:
        value = std::move(text_);
        break;
    }
    text_ = {};
    stored_ = {};
    // One call covers the whole run of repeated columns. A cell repeated 4 times at column 2
    // leaves column_ at 6.
    if (auto added = builder_->add(row_, column_, std::move(value), column_repeat_); !added) {
      fail(std::move(added.error()));
      return;
    }
    column_ = saturating_add(column_, column_repeat_);
  }

  std::optional<std::size_t> wanted_;
  RangeBuilder* builder_;
  bool reading_ = false;
  int table_depth_ = 0;
  int ignored_depth_ = 0;
  std::uint64_t row_ = 0, row_repeat_ = 1, column_ = 0, column_repeat_ = 1;
  bool in_cell_ = false;
  // Above 0 while inside a paragraph or heading; paragraphs_ counts the outermost ones of the
  // current cell.
  int paragraph_depth_ = 0;
  std::size_t paragraphs_ = 0;
  ValueKind kind_ = ValueKind::None;
  double number_ = 0;
  std::string text_, stored_;
};

class OdsWorkbook : public Workbook {
 public:
  explicit OdsWorkbook(ZipArchive archive) : archive_(std::move(archive)) {}

  std::vector<std::string> sheet_names() override {
    // Parses when no names are held yet; a successful read() fills them too and spares this pass.
    if (!names_) {
      ContentHandler handler(std::nullopt, nullptr);
      // A damaged document lists the tables met before the damage; reading
      // a range reports it.
      (void)parse_xml_entry(archive_, kContentPart, handler);
      names_ = std::move(handler.names);
    }
    return *names_;
  }

  std::expected<Range, SpreadsheetError> worksheet_range(std::string_view name, const RangeLimits& limits) override {
    // Unless the names are already held, this costs two passes: one to turn the name into an
    // index, one for the cells. With duplicate names the first table wins.
    const std::vector<std::string> names = sheet_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        auto read_one = read(i, limits);
        if (!read_one) {
          return std::unexpected(std::move(read_one.error()));
        }
        return std::move(read_one->second);
      }
    }
    return std::unexpected(error("no sheet named " + std::string(name)));
  }

  std::expected<std::optional<Range>, SpreadsheetError> first_worksheet_range(const RangeLimits& limits) override {
    // Reads table 0 without asking for the names first, so one pass is enough. An empty name list
    // afterwards means the document has no table, which is nullopt and not an error.
    auto read_first = read(0, limits);
    if (!read_first) {
      return std::unexpected(std::move(read_first.error()));
    }
    if (read_first->first.empty()) {
      return std::nullopt;
    }
    return std::optional<Range>(std::move(read_first->second));
  }

 private:
  // One pass: the table names and the cells of table `index`.
  std::expected<std::pair<std::vector<std::string>, Range>, SpreadsheetError> read(std::size_t index,
                                                                                   const RangeLimits& limits) {
    RangeBuilder builder(limits);
    ContentHandler handler(index, &builder);
    if (auto parsed = parse_xml_entry(archive_, kContentPart, handler); !parsed) {
      return std::unexpected(std::move(parsed.error()));
    }
    // Has to be copied before the next line moves the vector out.
    names_ = handler.names;
    return std::pair(std::move(handler.names), std::move(builder).finish());
  }

  ZipArchive archive_;
  std::optional<std::vector<std::string>> names_;
};

}  // namespace

OpenResult open_ods(const std::filesystem::path& path) {
  auto archive = ZipArchive::open(path);
  if (!archive) {
    return std::unexpected(std::move(archive.error()));
  }
  if (!archive->contains("mimetype")) {
    return std::unexpected(error(kNotOdsText));
  }
  auto mime = archive->read_all("mimetype", kMaxMimeTypeBytes);
  // The match is exact, so even a trailing newline in the type is refused, with the same text as a
  // missing entry. content.xml is checked for presence alone; damage in it shows when a range is
  // read.
  if (!mime || *mime != kMimeType || !archive->contains(std::string(kContentPart))) {
    return std::unexpected(error(kNotOdsText));
  }
  return std::make_unique<OdsWorkbook>(std::move(*archive));
}

}  // namespace corvane::import_export::spreadsheet
