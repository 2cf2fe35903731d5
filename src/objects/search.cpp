#include "objects/search.h"

#include <string.h>  // memmem

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "common/text.h"
#include "objects/object_rows.h"

namespace corvane::objects {
namespace {

// The scans below first walk the live objects' rowids (and titles) in their
// order and then fetch whole rows one at a time. Sorting the full rows would
// push every object's content through SQLite's sorter, which spills to disk
// on a large workspace, and the scans often need the content of few rows.
const std::string& fetch_by_rowid_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM objects WHERE rowid = ?1", VISIBLE_OBJECT_COLUMNS);
  return sql;
}

sqlite::Result<Object> fetch_object(sqlite::Statement& fetch, std::int64_t rowid) {
  if (auto b = fetch.bind({rowid}); !b) return std::unexpected(b.error());
  auto has = fetch.step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return std::unexpected(sqlite::Error::no_rows());
  auto object = object_from_row(fetch.row());
  if (!object) report_unreadable_object_row(fetch.row(), object.error());
  fetch.reset();
  return object;
}

// The objects of `rowids`, in that order.
sqlite::Result<std::vector<Object>> fetch_objects(sqlite::Connection& conn,
                                                  const std::vector<std::int64_t>& rowids) {
  auto fetch = conn.prepare_cached(fetch_by_rowid_sql());
  if (!fetch) return std::unexpected(fetch.error());
  std::vector<Object> out;
  out.reserve(rowids.size());
  for (std::int64_t rowid : rowids) {
    auto object = fetch_object(*fetch, rowid);
    if (!object) {
      // A row that cannot be read is left out (and reported); a failing
      // statement ends the read.
      if (object.error().kind == sqlite::Error::Kind::InvalidColumnType) continue;
      return std::unexpected(object.error());
    }
    out.push_back(std::move(*object));
  }
  return out;
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Joins the title, content and visible props in three columns of `row` from
// `first`, with line feeds, into `out` (the text search's haystack, before
// lower-casing).
sqlite::Result<void> haystack_from_row(const sqlite::Row& row, int first, std::string& out) {
  out.clear();
  for (int column = first; column < first + 3; ++column) {
    auto value = read_object_text(row, column);
    if (!value) return std::unexpected(value.error());
    if (column > first) out += '\n';
    out += *value;
  }
  return {};
}

// Lower-cases `text` into `out`, reusing its storage, as common::to_lower
// would. On ASCII the full Unicode mapping changes only A-Z, so most text
// skips ICU. The one rule of the mapping that looks at neighbours (a capital
// sigma at the end of a word) never looks across white space, so text with
// other characters goes through ICU one white-space-delimited stretch at a time
// and the stretches of plain ASCII stay on the fast path.
void lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  const auto* __restrict src = reinterpret_cast<const unsigned char*>(text.data());
  auto* __restrict dst = reinterpret_cast<unsigned char*>(out.data());
  unsigned char seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = src[i];
    seen |= c;
    dst[i] = static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
  }
  if ((seen & 0x80u) == 0) return;

  // Keep the ASCII-lowered bytes up to each stretch that holds another
  // character, and put that stretch through ICU.
  std::string mixed;
  mixed.reserve(text.size() + text.size() / 8);
  std::size_t done = 0;  // text[0, done) is in `mixed`
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (src[i] < 0x80u) continue;
    std::size_t begin = i;
    while (begin > done && !is_ascii_space(text[begin - 1])) --begin;
    std::size_t end = i;
    while (end < text.size() && !is_ascii_space(text[end])) ++end;
    mixed.append(out, done, begin - done);
    mixed += common::to_lower(text.substr(begin, end - begin));
    done = end;
    i = end;
  }
  mixed.append(out, done, std::string::npos);
  out.swap(mixed);
}

bool contains(std::string_view haystack, std::string_view word) {
  return ::memmem(haystack.data(), haystack.size(), word.data(), word.size()) != nullptr;
}

sqlite::Result<std::vector<Object>> run_fts(sqlite::Connection& conn, std::string_view expression,
                                            std::int64_t limit) {
  auto stmt = conn.prepare_cached(FTS_SEARCH_SQL);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind({expression, limit}); !b) return std::unexpected(b.error());
  std::vector<Object> out;
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return out;
    auto object = object_from_row(stmt->row());
    if (!object) {
      report_unreadable_object_row(stmt->row(), object.error());
      continue;
    }
    out.push_back(std::move(*object));
  }
}

sqlite::Result<std::vector<Object>> exact_title_lookup(sqlite::Connection& conn,
                                                       std::string_view trimmed,
                                                       std::int64_t limit) {
  if (limit == 0) return std::vector<Object>{};
  const std::string needle = common::to_lower(trimmed);
  // SQLite's lower() maps A-Z only, which is the whole mapping on an ASCII
  // title; a title with other characters (the byte length then differs from
  // the character length) is compared here, after the full mapping.
  auto candidates = conn.prepare_cached(
      "SELECT rowid, title FROM objects WHERE archived_at IS NULL AND trashed_at IS NULL "
      "AND (lower(title) = ?1 OR length(CAST(title AS BLOB)) <> length(title)) "
      "ORDER BY updated_at DESC");
  if (!candidates) return std::unexpected(candidates.error());
  if (auto b = candidates->bind({std::string_view(needle)}); !b) {
    return std::unexpected(b.error());
  }
  std::vector<std::int64_t> rowids;
  std::string lowered;
  for (;;) {
    if (limit > 0 && rowids.size() == static_cast<std::uint64_t>(limit)) break;
    auto has = candidates->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    const sqlite::Row row = candidates->row();
    auto title = read_object_text(row, 1);
    if (!title) return std::unexpected(title.error());
    lower_into(*title, lowered);
    if (lowered != needle) continue;
    auto rowid = row.get_int(0);
    if (!rowid) return std::unexpected(rowid.error());
    rowids.push_back(*rowid);
  }
  candidates->reset();

  return fetch_objects(conn, rowids);
}

// Whether every word occurs in the lower-cased haystack; `lowered` is scratch.
bool holds_every_word(std::string_view haystack, const std::vector<std::string_view>& words,
                      std::string& lowered) {
  lower_into(haystack, lowered);
  return std::all_of(words.begin(), words.end(),
                     [&](std::string_view word) { return contains(lowered, word); });
}

// Rows are first tested one by one in the order given, each read by its
// rowid; that ends early when the matches are common. After every batch the
// rows still needed at the rate met so far are projected; when they would
// pass this share of all rows, one pass in the table's own order tests the
// rest, since reading rows in storage order costs far less per row than
// seeking each.
constexpr std::size_t kProbeBatch = 1000;
constexpr std::size_t kSequentialShareDivisor = 2;

// The object forms of the word matches when the caller answers JSON, kept by
// rowid. Each is written once its row matches, read again by its rowid: the
// rows tested hold only the haystack, which keeps the many that do not match
// cheap to read.
struct MatchForms {
  sqlite::Statement& fetch;
  std::unordered_map<std::int64_t, std::string> texts;
};

sqlite::Result<void> keep_form(MatchForms& forms, std::int64_t rowid) {
  if (forms.texts.contains(rowid)) return {};
  if (auto b = forms.fetch.bind({rowid}); !b) return std::unexpected(b.error());
  auto has = forms.fetch.step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return std::unexpected(sqlite::Error::no_rows());
  std::string text;
  auto written = append_object_json_from_row(forms.fetch.row(), text);
  if (!written) report_unreadable_object_row(forms.fetch.row(), written.error());
  forms.fetch.reset();
  // An unreadable row keeps an empty form, which the answer leaves out.
  forms.texts.emplace(rowid, written ? std::move(text) : std::string());
  return {};
}

// The whole-table pass: the rowids of the live objects whose haystack holds
// every word, with their forms when `forms` is given. NOT INDEXED keeps
// SQLite from walking an index of live objects and seeking every row.
sqlite::Result<std::unordered_set<std::int64_t>> rows_holding_words(
    sqlite::Connection& conn, const std::vector<std::string_view>& words, MatchForms* forms) {
  auto scan = conn.prepare_cached(
      "SELECT rowid, title, content, CASE WHEN json_valid(props) THEN json_remove(props, "
      "'$._projectCalendarEvents') ELSE props END FROM objects NOT INDEXED WHERE archived_at IS "
      "NULL AND trashed_at IS NULL");
  if (!scan) return std::unexpected(scan.error());
  std::unordered_set<std::int64_t> found;
  std::string haystack;
  std::string lowered;
  for (;;) {
    auto has = scan->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    const sqlite::Row row = scan->row();
    if (auto r = haystack_from_row(row, 1, haystack); !r) return std::unexpected(r.error());
    if (!holds_every_word(haystack, words, lowered)) continue;
    auto rowid = row.get_int(0);
    if (!rowid) return std::unexpected(rowid.error());
    found.insert(*rowid);
    if (forms != nullptr) {
      if (auto kept = keep_form(*forms, *rowid); !kept) return std::unexpected(kept.error());
    }
  }
  scan->reset();
  return found;
}

// The haystack columns of one row, the props as the scan above reads them.
constexpr const char* kHaystackByRowidSql =
    "SELECT title, content, CASE WHEN json_valid(props) THEN json_remove(props, "
    "'$._projectCalendarEvents') ELSE props END FROM objects WHERE rowid = ?1";

// The first `wanted` of `rows` (in their order) whose haystack holds every
// word, with their forms when `forms` is given.
sqlite::Result<std::vector<std::int64_t>> word_matches(sqlite::Connection& conn,
                                                       const std::vector<std::string_view>& words,
                                                       const std::vector<std::int64_t>& rows,
                                                       std::size_t wanted, MatchForms* forms) {
  std::vector<std::int64_t> matches;
  if (wanted == 0) return matches;
  std::string haystack;
  std::string lowered;
  std::size_t next = 0;
  {
    auto probe = conn.prepare_cached(kHaystackByRowidSql);
    if (!probe) return std::unexpected(probe.error());
    for (; next < rows.size() && matches.size() < wanted; ++next) {
      if (next > 0 && next % kProbeBatch == 0) {
        const std::size_t projected =
            matches.empty() ? rows.size() : (wanted - matches.size()) * next / matches.size();
        if (projected > rows.size() / kSequentialShareDivisor) break;
      }
      if (auto b = probe->bind({rows[next]}); !b) return std::unexpected(b.error());
      auto has = probe->step();
      if (!has) return std::unexpected(has.error());
      if (!*has) return std::unexpected(sqlite::Error::no_rows());
      auto read = haystack_from_row(probe->row(), 0, haystack);
      probe->reset();
      if (!read) return std::unexpected(read.error());
      if (!holds_every_word(haystack, words, lowered)) continue;
      matches.push_back(rows[next]);
      if (forms != nullptr) {
        if (auto kept = keep_form(*forms, rows[next]); !kept) return std::unexpected(kept.error());
      }
    }
  }
  if (next == rows.size() || matches.size() == wanted) return matches;

  auto holding = rows_holding_words(conn, words, forms);
  if (!holding) return std::unexpected(holding.error());
  for (; next < rows.size() && matches.size() < wanted; ++next) {
    if (holding->contains(rows[next])) matches.push_back(rows[next]);
  }
  return matches;
}

// The rowids of the text search's answer, in its order (see
// search_objects_text); with `forms`, the object forms of the word matches.
sqlite::Result<std::vector<std::int64_t>> text_search_rows(sqlite::Connection& conn,
                                                           std::string_view query,
                                                           std::int64_t limit,
                                                           MatchForms* forms) {
  const std::string needle = common::to_lower(common::trim(query));
  if (needle.empty() || limit < 1) return std::vector<std::int64_t>{};
  const auto cap = static_cast<std::uint64_t>(limit);

  // The live objects newest first, from the titles alone (an index holds
  // them in this order with their titles): the title matches, and the order
  // in which the others are offered as word matches.
  auto order = conn.prepare_cached(
      "SELECT rowid, title FROM objects WHERE archived_at IS NULL AND trashed_at IS NULL "
      "ORDER BY updated_at DESC");
  if (!order) return std::unexpected(order.error());
  std::vector<std::int64_t> title_rows;
  std::vector<std::int64_t> other_rows;
  std::string lowered;
  for (;;) {
    auto has = order->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    const sqlite::Row row = order->row();
    auto rowid = row.get_int(0);
    if (!rowid) return std::unexpected(rowid.error());
    auto title = read_object_text(row, 1);
    if (!title) return std::unexpected(title.error());
    lower_into(common::trim(*title), lowered);
    if (lowered != needle) {
      other_rows.push_back(*rowid);
      continue;
    }
    title_rows.push_back(*rowid);
    if (title_rows.size() >= cap) break;
  }
  order->reset();

  auto words =
      word_matches(conn, split_words(needle), other_rows, cap - title_rows.size(), forms);
  if (!words) return std::unexpected(words.error());
  title_rows.insert(title_rows.end(), words->begin(), words->end());
  return title_rows;
}

// Runs `read` in one read transaction unless one is open already. Each
// statement outside a transaction takes and drops the file's lock and checks
// the file anew, which for the thousands of row reads of a search costs more
// than the reads.
template <class Read>
auto in_one_read(sqlite::Connection& conn, Read read) -> decltype(read()) {
  if (conn.in_transaction()) return read();
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto result = read();
  if (!result) return result;
  if (auto done = tx->commit(); !done) return std::unexpected(done.error());
  return result;
}

// The answer of text_search_rows as the JSON array of the objects' forms. The
// word matches come written already; only the title matches are read here.
sqlite::Result<json::Value> text_search_json(sqlite::Connection& conn, std::string_view query,
                                             std::int64_t limit) {
  auto fetch = conn.prepare_cached(fetch_by_rowid_sql());
  if (!fetch) return std::unexpected(fetch.error());
  MatchForms forms{*fetch, {}};
  auto rows = text_search_rows(conn, query, limit, &forms);
  if (!rows) return std::unexpected(rows.error());
  std::size_t size = 2 + rows->size();
  for (const auto& [rowid, text] : forms.texts) size += text.size();
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::int64_t rowid : *rows) {
    const std::size_t before = out.size();
    if (before > 1) out += ',';
    if (auto held = forms.texts.find(rowid); held != forms.texts.end()) {
      if (held->second.empty()) {
        out.resize(before);
      } else {
        out += held->second;
      }
      continue;
    }
    if (auto b = fetch->bind({rowid}); !b) return std::unexpected(b.error());
    auto has = fetch->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return std::unexpected(sqlite::Error::no_rows());
    auto appended = append_object_json_from_row(fetch->row(), out);
    if (!appended) {
      report_unreadable_object_row(fetch->row(), appended.error());
      out.resize(before);
    }
    fetch->reset();
  }
  out += ']';
  return json::Value(json::Text{std::move(out)});
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t start = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    // Look at no more than one sequence's worth of bytes, which keeps ICU's
    // 32-bit indexes small whatever the text's length.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - i));
    std::int32_t pos = 0;
    UChar32 c = 0;
    U8_NEXT(bytes + i, pos, window, c);
    i += static_cast<std::size_t>(pos);
    const bool space = c >= 0 && common::is_white_space(static_cast<char32_t>(c));
    if (space && in_word) {
      words.push_back(text.substr(start, at - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = at;
      in_word = true;
    }
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

std::vector<std::string> fts_prefix_terms(std::string_view text) {
  std::vector<std::string> terms;
  for (std::string_view word : split_words(text)) {
    terms.push_back(fmt::format("\"{}\"*", word));
  }
  return terms;
}

std::string fts_expression(std::string_view text) {
  std::string unquoted(text);
  for (char& c : unquoted) {
    if (c == '"') c = ' ';
  }
  std::string expression;
  for (const auto& term : fts_prefix_terms(unquoted)) {
    if (!expression.empty()) expression += ' ';
    expression += term;
  }
  return expression;
}

sqlite::Result<std::vector<Object>> search_objects(sqlite::Connection& conn,
                                                   std::string_view query, std::int64_t limit) {
  const std::string expression = fts_expression(query);
  if (expression.empty()) return std::vector<Object>{};
  return run_fts(conn, expression, limit);
}

sqlite::Result<std::vector<Object>> search_objects_text(sqlite::Connection& conn,
                                                        std::string_view query,
                                                        std::int64_t limit) {
  return in_one_read(conn, [&]() -> sqlite::Result<std::vector<Object>> {
    auto rows = text_search_rows(conn, query, limit, nullptr);
    if (!rows) return std::unexpected(rows.error());
    return fetch_objects(conn, *rows);
  });
}

sqlite::Result<json::Value> search_objects_text_json(sqlite::Connection& conn,
                                                     std::string_view query, std::int64_t limit) {
  return in_one_read(conn, [&] { return text_search_json(conn, query, limit); });
}

sqlite::Result<std::vector<Object>> find_objects_by_title(sqlite::Connection& conn,
                                                          std::string_view query, bool exact,
                                                          std::int64_t limit) {
  const std::string_view trimmed = common::trim(query);
  if (trimmed.empty()) return std::vector<Object>{};
  if (exact) return exact_title_lookup(conn, trimmed, limit);
  const std::string terms = fts_expression(trimmed);
  if (terms.empty()) return std::vector<Object>{};
  // The parentheses put every term under the column filter; "title: a b"
  // would restrict only the first term and let the others match content.
  return run_fts(conn, "title: (" + terms + ")", limit);
}

}  // namespace corvane::objects
