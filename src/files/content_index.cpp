#include "files/content_index.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "common/text.h"
#include "import_export/document_outline.h"

namespace corvane::files {

namespace {

constexpr std::int64_t kMinHeadingLevel = 1;
constexpr std::int64_t kMaxHeadingLevel = 6;
constexpr std::size_t kMaxLinkInnerChars = 199;
constexpr std::size_t kTaskPrefixBytes = 6;
constexpr std::string_view kFence = "```";

constexpr std::array<std::string_view, 6> kTaskPrefixes = {"- [ ] ", "- [x] ", "- [X] ",
                                                           "* [ ] ", "* [x] ", "* [X] "};

// The start offsets of the characters of `text`, and its size at the end,
// into `starts` (its storage reused). An ill-formed sequence counts as one
// character.
void char_starts(std::string_view text, std::vector<std::size_t>& starts) {
  starts.clear();
  starts.reserve(text.size() + 1);
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    starts.push_back(i);
    auto pos = static_cast<std::int32_t>(0);
    UChar32 c = 0;
    const auto left = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - i));
    U8_NEXT(s + i, pos, left, c);
    i += static_cast<std::size_t>(pos);
  }
  starts.push_back(text.size());
}

// The character at `pos`, which moves past it as char_starts steps (an
// ill-formed sequence answers a negative value).
UChar32 next_char(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + pos);
  auto step = static_cast<std::int32_t>(0);
  UChar32 c = 0;
  U8_NEXT(s, step, static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - pos)), c);
  pos += static_cast<std::size_t>(step);
  return c;
}

bool is_tag_char(UChar32 c) {
  if (c < 0) {
    return false;
  }
  if (c == '-' || c == '_' || c == '/') {
    return true;
  }
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0) {
    return true;
  }
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_task_kind(std::string_view kind) { return kind == "taskItem" || kind == "checkboxItem"; }
bool is_code_kind(std::string_view kind) { return kind == "codeBlock" || kind == "code_block"; }

bool is_fence_info(std::string_view info) {
  return std::all_of(info.begin(), info.end(), [](char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return (u < 0x80 && std::isalnum(u) != 0) || ch == '+' || ch == '-' || ch == '_';
  });
}

// One entry as the extraction finds it: the texts view the content being
// read and stay valid until the next entry is found.
struct EntryView {
  std::string_view kind;
  std::string_view value;
  std::optional<std::int64_t> level;
  std::optional<bool> checked;
  std::int64_t line = 0;
};

// Finds one object's entries under the per-object cap and hands each to
// `sink`, which answers false to stop the extraction.
template <typename Sink>
class Extractor {
 public:
  explicit Extractor(Sink& sink) : sink_(sink) {}

  bool full() const { return stopped_ || count_ >= kIndexEntriesPerObject; }

  void add(std::string_view kind, std::string_view text, std::optional<std::int64_t> level,
           std::optional<bool> checked, std::int64_t line) {
    if (full()) {
      return;
    }
    std::string_view value = common::trim(text);
    // A character takes at least one byte: only a longer text can need cutting.
    if (value.size() > kIndexValueChars) {
      char_starts(value, starts_);
      if (starts_.size() - 1 > kIndexValueChars) {
        value = value.substr(0, starts_[kIndexValueChars]);
      }
    }
    if (value.empty()) {
      return;
    }
    ++count_;
    if (!sink_(EntryView{kind, value, level, checked, line})) {
      stopped_ = true;
    }
  }

  void item(const import_export::OutlineItem& item, std::int64_t line) {
    const std::string_view t = common::trim(item.text);
    if (item.kind == "heading") {
      const std::int64_t level = std::clamp(item.level.value_or(kMinHeadingLevel), kMinHeadingLevel,
                                            kMaxHeadingLevel);
      add("heading", t, level, std::nullopt, line);
    } else if (is_task_kind(item.kind)) {
      add("task", t, std::nullopt, item.checked.value_or(false), line);
    }
    const bool hash_heading = item.kind != "heading" && this->hash_heading(t, line);
    fence_and_task_prefix(item.kind, t, line);
    links(item.text, line);
    if (!hash_heading) {
      tags(item.text, line);
    }
  }

 private:
  bool hash_heading(std::string_view t, std::int64_t line) {
    const std::size_t hashes = std::min(t.find_first_not_of('#'), t.size());
    if (hashes < 1 || hashes > static_cast<std::size_t>(kMaxHeadingLevel) || hashes >= t.size() ||
        t[hashes] != ' ') {
      return false;
    }
    add("heading", t.substr(hashes + 1), static_cast<std::int64_t>(hashes), std::nullopt, line);
    return true;
  }

  void fence_and_task_prefix(std::string_view kind, std::string_view t, std::int64_t line) {
    if (in_fence_) {
      if (t == kFence) {
        in_fence_ = false;
      }
      return;
    }
    if (t.starts_with(kFence) && is_fence_info(common::trim(t.substr(kFence.size())))) {
      in_fence_ = true;
      return;
    }
    if (is_task_kind(kind) || is_code_kind(kind) || t.size() < kTaskPrefixBytes) {
      return;
    }
    const std::string_view prefix = t.substr(0, kTaskPrefixBytes);
    if (std::find(kTaskPrefixes.begin(), kTaskPrefixes.end(), prefix) == kTaskPrefixes.end()) {
      return;
    }
    const bool done = prefix[3] == 'x' || prefix[3] == 'X';
    add("task", t.substr(kTaskPrefixBytes), std::nullopt, done, line);
  }

  void links(std::string_view text, std::int64_t line) {
    if (text.find("[[") == std::string_view::npos) {
      return;
    }
    char_starts(text, link_starts_);
    const std::vector<std::size_t>& starts = link_starts_;
    const std::size_t count = starts.size() - 1;
    std::size_t i = 0;
    while (i + 1 < count) {
      if (text.compare(starts[i], 2, "[[") != 0) {
        ++i;
        continue;
      }
      const std::size_t inner = i + 2;
      std::optional<std::size_t> close;
      for (std::size_t j = inner; j + 1 < count && j - inner <= kMaxLinkInnerChars; ++j) {
        if (text.compare(starts[j], 2, "]]") == 0) {
          close = j;
          break;
        }
      }
      if (!close) {
        ++i;
        continue;
      }
      std::string_view target = text.substr(starts[inner], starts[*close] - starts[inner]);
      target = target.substr(0, std::min(target.find('|'), target.find('#')));
      add("link", target, std::nullopt, std::nullopt, line);
      i = *close + 2;
    }
  }

  // Reads the text a character at a time; `previous` is the character
  // before `pos` (none at the start).
  void tags(std::string_view text, std::int64_t line) {
    if (text.find('#') == std::string_view::npos) {
      return;
    }
    std::size_t pos = 0;
    std::optional<UChar32> previous;
    while (pos < text.size()) {
      const UChar32 c = next_char(text, pos);
      const bool after_space =
          !previous || common::is_white_space(static_cast<char32_t>(std::max<UChar32>(0, *previous)));
      const bool starts_tag = c == '#' && after_space;
      previous = c;
      if (!starts_tag) {
        continue;
      }
      const std::size_t run = pos;
      while (pos < text.size()) {
        std::size_t after = pos;
        const UChar32 d = next_char(text, after);
        if (!is_tag_char(d)) {
          break;
        }
        previous = d;
        pos = after;
      }
      if (pos > run) {
        add("tag", text.substr(run, pos - run), std::nullopt, std::nullopt, line);
      }
    }
  }

  Sink& sink_;
  std::size_t count_ = 0;
  bool stopped_ = false;
  bool in_fence_ = false;
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> link_starts_;
};

// Reads `content` through the outline reader and hands its entries to `sink`
// in order.
template <typename Sink>
void extract_entries(std::string_view content, Sink& sink) {
  Extractor<Sink> extractor(sink);
  const std::vector<import_export::OutlineItem> items = import_export::document_outline(content);
  for (std::size_t i = 0; i < items.size() && !extractor.full(); ++i) {
    extractor.item(items[i], static_cast<std::int64_t>(i));
  }
}

// The scope filter of both statements when no id list is given (?2 is then
// NULL): the objects table is read whole.
#define CORVANE_INDEX_SCOPE                                 \
  "o.trashed_at IS NULL AND (?1 IS NULL OR o.id = ?1)\n" \
  "        AND (?2 IS NULL OR o.id IN (SELECT value FROM json_each(?2)))"
// The filters on the entries, ?3 to ?5, and the answer's order and page.
#define CORVANE_INDEX_ANSWER_TAIL                                                   \
  "\n             AND (?3 IS NULL OR e.kind = ?3) AND (?4 IS NULL OR e.folded_value = ?4)\n" \
  "             AND (?5 IS NULL OR e.checked = ?5)\n"                                \
  "             ORDER BY o.updated_at DESC, e.object_id, e.position LIMIT ?6 OFFSET ?7"

constexpr const char* kUnindexedSql =
    "SELECT o.id, o.content FROM objects o WHERE " CORVANE_INDEX_SCOPE
    "\n            AND NOT EXISTS (SELECT 1 FROM content_index_sources WHERE object_id = o.id)";
constexpr const char* kInsertEntrySql =
    "INSERT INTO content_index_entries (object_id, position, kind, value, folded_value, level, checked, line)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// ?1 of both inserts; the entry insert takes eight parameters.
constexpr int kObjectIdParam = 1;
constexpr std::size_t kEntryParams = 8;
constexpr const char* kInsertSourceSql = "INSERT INTO content_index_sources (object_id) VALUES (?1)";
constexpr const char* kAnswerSql =
    "SELECT e.object_id, e.kind, e.value, e.level, e.checked, e.line\n"
    "             FROM content_index_entries e JOIN objects o ON o.id = e.object_id WHERE " CORVANE_INDEX_SCOPE
    CORVANE_INDEX_ANSWER_TAIL;

// The same two reads for a list of ids (?2, a JSON array without
// duplicates): driven from the list, each id looked up by key, so that their
// cost follows the length of the list, not the size of the workspace. An id
// that already has its index costs one look-up in the sources; an object
// without entries never reaches the objects table in the answer. CROSS JOIN
// keeps that order of the tables.
constexpr const char* kUnindexedByIdsSql =
    "SELECT o.id, o.content FROM json_each(?2) j CROSS JOIN objects o ON o.id = j.value\n"
    "             WHERE NOT EXISTS (SELECT 1 FROM content_index_sources WHERE object_id = j.value)\n"
    "             AND o.trashed_at IS NULL AND (?1 IS NULL OR o.id = ?1)";
constexpr const char* kAnswerByIdsSql =
    "SELECT e.object_id, e.kind, e.value, e.level, e.checked, e.line\n"
    "             FROM json_each(?2) j CROSS JOIN content_index_entries e ON e.object_id = j.value\n"
    "             CROSS JOIN objects o ON o.id = e.object_id\n"
    "             WHERE o.trashed_at IS NULL AND (?1 IS NULL OR o.id = ?1)" CORVANE_INDEX_ANSWER_TAIL;

#undef CORVANE_INDEX_ANSWER_TAIL
#undef CORVANE_INDEX_SCOPE

struct Unindexed {
  std::string id;
  std::string content;
};

sqlite::Result<Unindexed> unindexed_from_row(const sqlite::Row& row) {
  auto id = row.get_text(0);
  if (!id) return std::unexpected(id.error());
  auto content = row.get_text(1);
  if (!content) return std::unexpected(content.error());
  return Unindexed{std::move(*id), std::move(*content)};
}

// Texts are bound without a copy: each stays alive until the statement has
// run. The object's id is bound once per object; the other parameters are all
// bound again for every entry, so no clearing is needed between entries.
int bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
  // A null pointer would bind NULL; an empty text needs a pointer of its own.
  static constexpr char kEmpty[] = "";
  return sqlite3_bind_text64(stmt, index, text.empty() ? kEmpty : text.data(), text.size(), SQLITE_STATIC,
                             SQLITE_UTF8);
}

int bind_optional(sqlite3_stmt* stmt, int index, std::optional<std::int64_t> value) {
  return value ? sqlite3_bind_int64(stmt, index, *value) : sqlite3_bind_null(stmt, index);
}

sqlite::Error bind_error(int rc) { return {sqlite::Error::Kind::Sqlite, rc, sqlite3_errstr(rc)}; }

// `value` lower-cased as common::to_lower does: the value itself when that
// changes nothing, else the mapping written to `buffer`, whose storage is
// reused. ASCII text changes A-Z only.
std::string_view folded_value(std::string_view value, std::string& buffer) {
  bool upper = false;
  for (const char c : value) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      buffer = common::to_lower(value);
      return buffer;
    }
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  if (!upper) {
    return value;
  }
  buffer.assign(value);
  for (char& c : buffer) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return buffer;
}

// Extracts one object's entries and stores each as it is found, then the
// object's source row, through the two insert statements, prepared once per
// query.
sqlite::Result<void> index_object(sqlite::Statement& insert_entry, sqlite::Statement& insert_source,
                                  const Unindexed& object) {
  sqlite3_stmt* entry_stmt = insert_entry.handle();
  insert_entry.reset();
  if (const int rc = bind_text(entry_stmt, kObjectIdParam, object.id); rc != SQLITE_OK) {
    return std::unexpected(bind_error(rc));
  }
  std::int64_t position = 0;
  std::string folded_buffer;
  std::optional<sqlite::Error> failure;
  auto store = [&](const EntryView& e) {
    std::optional<std::int64_t> checked;
    if (e.checked) {
      checked = *e.checked ? 1 : 0;
    }
    const std::array<int, kEntryParams - 1> codes = {
        sqlite3_bind_int64(entry_stmt, kObjectIdParam + 1, position),
        bind_text(entry_stmt, kObjectIdParam + 2, e.kind),
        bind_text(entry_stmt, kObjectIdParam + 3, e.value),
        bind_text(entry_stmt, kObjectIdParam + 4, folded_value(e.value, folded_buffer)),
        bind_optional(entry_stmt, kObjectIdParam + 5, e.level),
        bind_optional(entry_stmt, kObjectIdParam + 6, checked),
        sqlite3_bind_int64(entry_stmt, kObjectIdParam + 7, e.line)};
    for (const int rc : codes) {
      if (rc != SQLITE_OK) {
        failure = bind_error(rc);
        return false;
      }
    }
    if (auto inserted = insert_entry.execute(); !inserted) {
      failure = std::move(inserted.error());
      return false;
    }
    ++position;
    return true;
  };
  extract_entries(object.content, store);
  if (failure) {
    return std::unexpected(std::move(*failure));
  }
  insert_source.reset();
  if (const int rc = bind_text(insert_source.handle(), kObjectIdParam, object.id); rc != SQLITE_OK) {
    return std::unexpected(bind_error(rc));
  }
  if (auto inserted = insert_source.execute(); !inserted) {
    return std::unexpected(inserted.error());
  }
  return {};
}

// The ids as a JSON array, each once: the statements that read the list join
// it, where a repeated id would repeat rows.
std::string distinct_ids_json(const std::vector<std::string>& ids) {
  std::vector<std::string_view> distinct(ids.begin(), ids.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::string out = "[";
  for (const std::string_view id : distinct) {
    if (out.size() > 1) out += ',';
    json::append_quoted(out, id);
  }
  out += ']';
  return out;
}

// One answered row, its texts viewing the statement's row.
struct EntryRow {
  std::string_view object_id;
  std::string_view kind;
  std::string_view value;
  std::optional<std::int64_t> level;
  std::optional<bool> checked;
  std::int64_t line = 0;
};

// A row whose columns do not hold what the answer needs fails with the
// error of the first typed read that refuses it, naming the column.
sqlite::Result<EntryRow> entry_row(const sqlite::Row& row) {
  using Storage = sqlite::Row::Storage;
  const auto integer_or_null = [&row](int column) {
    const Storage storage = row.storage(column);
    return storage == Storage::Integer || storage == Storage::Null;
  };
  if (row.storage(0) != Storage::Text || row.storage(1) != Storage::Text || row.storage(2) != Storage::Text ||
      !integer_or_null(3) || !integer_or_null(4) || row.storage(5) != Storage::Integer) {
    for (const int column : {0, 1, 2}) {
      if (auto text = row.get_text(column); !text) return std::unexpected(std::move(text.error()));
    }
    for (const int column : {3, 4}) {
      if (auto number = row.get_opt_int(column); !number) return std::unexpected(std::move(number.error()));
    }
    if (auto line = row.get_int(5); !line) return std::unexpected(std::move(line.error()));
  }
  EntryRow entry{row.text_view(0), row.text_view(1), row.text_view(2), std::nullopt, std::nullopt, row.int_value(5)};
  if (row.storage(3) == Storage::Integer) {
    entry.level = row.int_value(3);
  }
  if (row.storage(4) == Storage::Integer) {
    entry.checked = row.int_value(4) != 0;
  }
  return entry;
}

void append_integer(std::string& out, std::int64_t value) {
  std::array<char, 24> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), written.ptr);
}

// The JSON of one entry as ContentIndexEntry::to_json writes it.
void append_entry_json(std::string& out, const EntryRow& e) {
  out += R"({"object_id":)";
  json::append_quoted(out, e.object_id);
  out += R"(,"kind":)";
  json::append_quoted(out, e.kind);
  out += R"(,"value":)";
  json::append_quoted(out, e.value);
  out += R"(,"level":)";
  if (e.level) {
    append_integer(out, *e.level);
  } else {
    out += "null";
  }
  out += R"(,"checked":)";
  out += e.checked ? (*e.checked ? "true" : "false") : "null";
  out += R"(,"line":)";
  append_integer(out, e.line);
  out += '}';
}

// Indexes what the query's scope still lacks, then hands each answered row
// to `on_row` in answer order, all in one transaction. A limit of 0 or an empty id list hands nothing over and
// touches nothing.
template <typename OnRow>
sqlite::Result<void> run_query(sqlite::Connection& conn, const ContentIndexQuery& query, OnRow&& on_row) {
  const std::uint32_t limit = std::min(query.limit.value_or(kIndexDefaultLimit), kIndexMaxLimit);
  if (limit == 0 || (query.object_ids && query.object_ids->empty())) {
    return {};
  }
  std::optional<std::string> ids_json;
  if (query.object_ids) {
    ids_json = distinct_ids_json(*query.object_ids);
  }
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) {
    return std::unexpected(tx.error());
  }
  // Read whole before writing: the entries are inserted while nothing reads
  // the tables they change.
  auto unindexed =
      conn.query_map(ids_json ? kUnindexedByIdsSql : kUnindexedSql, {query.object_id, ids_json}, unindexed_from_row);
  if (!unindexed) {
    return std::unexpected(unindexed.error());
  }
  if (!unindexed->empty()) {
    auto insert_entry = conn.prepare_cached(kInsertEntrySql);
    if (!insert_entry) {
      return std::unexpected(insert_entry.error());
    }
    auto insert_source = conn.prepare_cached(kInsertSourceSql);
    if (!insert_source) {
      return std::unexpected(insert_source.error());
    }
    for (const Unindexed& object : *unindexed) {
      if (auto indexed = index_object(*insert_entry, *insert_source, object); !indexed) {
        return std::unexpected(indexed.error());
      }
    }
  }
  std::optional<std::string> folded;
  if (query.value) {
    folded = common::to_lower(*query.value);
  }
  std::optional<std::int64_t> checked;
  if (query.checked) {
    checked = *query.checked ? 1 : 0;
  }
  auto answer = conn.prepare_cached(ids_json ? kAnswerByIdsSql : kAnswerSql);
  if (!answer) {
    return std::unexpected(answer.error());
  }
  if (auto bound = answer->bind({query.object_id, ids_json, query.kind, folded, checked,
                                 static_cast<std::int64_t>(limit), static_cast<std::int64_t>(query.offset.value_or(0))});
      !bound) {
    return std::unexpected(bound.error());
  }
  for (;;) {
    auto has = answer->step();
    if (!has) {
      return std::unexpected(has.error());
    }
    if (!*has) {
      break;
    }
    auto entry = entry_row(answer->row());
    if (!entry) {
      return std::unexpected(entry.error());
    }
    on_row(*entry);
  }
  if (auto committed = tx->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return {};
}

}  // namespace

std::vector<ExtractedEntry> extract_index_entries(std::string_view content) {
  std::vector<ExtractedEntry> entries;
  auto keep = [&entries](const EntryView& e) {
    entries.push_back({std::string(e.kind), std::string(e.value), e.level, e.checked, e.line});
    return true;
  };
  extract_entries(content, keep);
  return entries;
}

json::Value ContentIndexEntry::to_json() const {
  json::Object out;
  out.reserve(6);
  out.push_back("object_id", object_id);
  out.push_back("kind", kind);
  out.push_back("value", value);
  out.push_back("level", level ? json::Value(*level) : json::Value(nullptr));
  out.push_back("checked", checked ? json::Value(*checked) : json::Value(nullptr));
  out.push_back("line", line);
  return json::Value(std::move(out));
}

sqlite::Result<std::vector<ContentIndexEntry>> query_content_index(sqlite::Connection& conn,
                                                                   const ContentIndexQuery& query) {
  std::vector<ContentIndexEntry> entries;
  auto keep = [&entries](const EntryRow& e) {
    entries.push_back({std::string(e.object_id), std::string(e.kind), std::string(e.value), e.level, e.checked, e.line});
  };
  if (auto done = run_query(conn, query, keep); !done) {
    return std::unexpected(done.error());
  }
  return entries;
}

sqlite::Result<json::Value> query_content_index_json(sqlite::Connection& conn, const ContentIndexQuery& query) {
  std::string out = "[";
  auto write = [&out](const EntryRow& e) {
    if (out.size() > 1) out += ',';
    append_entry_json(out, e);
  };
  if (auto done = run_query(conn, query, write); !done) {
    return std::unexpected(done.error());
  }
  out += ']';
  return json::Value(json::Text{std::move(out)});
}

}  // namespace corvane::files
