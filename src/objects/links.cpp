#include "objects/links.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/text.h"
#include "db/read_indexes.h"
#include "objects/relations.h"

namespace corvane::objects {
namespace {

constexpr std::string_view kIdLinkPrefix = "corvane://";
constexpr std::size_t kIdLength = 36;

bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The form in which wiki targets, titles and previous titles are compared:
// trimmed of Unicode white space and lower-cased by full Unicode rules, so that
// [[über]] finds "Über" as [[road map]] finds "Road Map".
std::string link_key(std::string_view text) {
  return common::to_lower(common::trim(text));
}

// The object a wiki target names, as the ORDER BY of a title lookup would
// rank it: a current-title match before a previous-title match, then the
// earliest created_at (a missing one first, as SQLite orders NULL), then the
// smallest id (byte order).
struct Candidate {
  bool by_title = false;
  std::optional<std::int64_t> created_at;
  std::string id;
};

bool ranks_before(bool by_title, std::optional<std::int64_t> created_at, std::string_view id,
                  const Candidate& other) {
  if (by_title != other.by_title) return by_title;
  if (created_at != other.created_at) return created_at < other.created_at;
  return id < other.id;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The matches found so far: for each non-empty key, the best candidate.
using Matches = std::unordered_map<std::string, std::optional<Candidate>>;

// Offers the object of a row (created_at, id in columns `created_column` and
// `created_column` + 1) as the match of `key` when a target has that key.
sqlite::Result<void> offer(Matches& best, const std::string& key, bool by_title,
                           const sqlite::Row& row, int created_column) {
  auto slot = best.find(key);
  if (slot == best.end()) return {};
  auto created_at = row.get_opt_int(created_column);
  if (!created_at) return std::unexpected(created_at.error());
  auto id = row.get_text(created_column + 1);
  if (!id) return std::unexpected(id.error());
  if (!slot->second || ranks_before(by_title, *created_at, *id, *slot->second)) {
    slot->second = Candidate{by_title, *created_at, std::move(*id)};
  }
  return {};
}

// Steps through the rows of `stmt` (bound), each a title in column 0 followed
// by created_at and id, and offers each object as a current-title match of
// its title's key.
sqlite::Result<void> offer_titles(sqlite::Statement& stmt, Matches& best) {
  for (;;) {
    auto has = stmt.step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    const sqlite::Row row = stmt.row();
    auto title = row.get_text(0);
    if (!title) return std::unexpected(title.error());
    if (auto r = offer(best, link_key(*title), true, row, 1); !r) return r;
  }
  stmt.reset();
  return {};
}

// Current titles. An ASCII title folds by Unicode rules exactly as
// kTitleAsciiFold folds it, so one indexed lookup per key finds those; a title
// with other characters is found that way only when the two foldings agree.
// The rest are read from a partial index: for ASCII keys only the rare titles
// that can fold into ASCII text otherwise, for other keys every title outside
// ASCII, once for all keys.
sqlite::Result<void> match_current_titles(sqlite::Connection& conn, Matches& best) {
  static const std::string by_fold =
      fmt::format("SELECT CAST(title AS TEXT), created_at, id FROM objects WHERE {} = ?1 AND {}",
                  db::kTitleAsciiFold, db::kLiveRowTerms);
  static const std::string non_ascii =
      fmt::format("SELECT CAST(title AS TEXT), created_at, id FROM objects WHERE {} AND {}",
                  db::kLiveRowTerms, db::kTitleHasNonAsciiTerm);
  static const std::string folds_unlike_ascii =
      fmt::format("SELECT CAST(title AS TEXT), created_at, id FROM objects WHERE {} AND {}",
                  db::kLiveRowTerms, db::kTitleFoldsUnlikeAsciiTerm);

  auto lookup = conn.prepare_cached(by_fold);
  if (!lookup) return std::unexpected(lookup.error());
  bool all_ascii = true;
  for (const auto& [key, found] : best) {
    all_ascii = all_ascii && is_ascii(key);
    if (auto b = lookup->bind({std::string_view(key)}); !b) return std::unexpected(b.error());
    if (auto r = offer_titles(*lookup, best); !r) return r;
  }
  auto rest = conn.prepare_cached(all_ascii ? folds_unlike_ascii : non_ascii);
  if (!rest) return std::unexpected(rest.error());
  if (auto b = rest->bind({}); !b) return std::unexpected(b.error());
  return offer_titles(*rest, best);
}

// Entries of `previousTitles` (json_each's reading of the member: array
// elements, object member values or the scalar itself), offered for the keys
// of `best` only. CAST gives an entry as text the way lower() would read it.
sqlite::Result<void> match_previous_titles(sqlite::Connection& conn, Matches& best) {
  static const std::string sql = fmt::format(
      "SELECT CAST(je.value AS TEXT), objects.created_at, objects.id FROM objects JOIN "
      "json_each(CASE WHEN json_valid(props) THEN props ELSE '{{}}' END, '$.previousTitles') je "
      "WHERE {} AND {}",
      db::kLiveRowTerms, db::kHasPreviousTitlesTerm);
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind({}); !b) return std::unexpected(b.error());
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    const sqlite::Row row = stmt->row();
    if (row.is_null(0)) continue;
    auto previous = row.get_text(0);
    if (!previous) return std::unexpected(previous.error());
    if (auto r = offer(best, link_key(*previous), false, row, 1); !r) return r;
  }
  stmt->reset();
  return {};
}

// For each wiki target in order, the id of the live object it names by its
// current title or by an entry of its props' `previousTitles` (compared by
// link_key), when one does. Titles cannot be folded by Unicode rules inside
// SQLite, so the candidates come from indexes on foldings it can compute and
// are compared here. A previous title never beats a current one, so the
// previous titles are read only when some key has no current-title match.
sqlite::Result<std::vector<std::string>> resolve_wiki_targets(
    sqlite::Connection& conn, const std::vector<std::string>& targets) {
  std::vector<std::string> keys;
  keys.reserve(targets.size());
  Matches best;
  for (const auto& target : targets) {
    keys.push_back(link_key(target));
    if (!keys.back().empty()) best.try_emplace(keys.back());
  }
  if (best.empty()) return std::vector<std::string>{};

  if (auto r = match_current_titles(conn, best); !r) return std::unexpected(r.error());
  Matches open;
  for (const auto& [key, found] : best) {
    if (!found) open.try_emplace(key);
  }
  if (!open.empty()) {
    if (auto r = match_previous_titles(conn, open); !r) return std::unexpected(r.error());
    for (auto& [key, found] : open) best[key] = std::move(found);
  }

  std::vector<std::string> ids;
  for (const auto& key : keys) {
    if (key.empty()) continue;
    if (const auto& found = best[key]; found) ids.push_back(found->id);
  }
  return ids;
}

}  // namespace

void push_unique_link_target(std::vector<std::string>& targets, std::string_view text) {
  const std::string_view trimmed = common::trim(text);
  if (trimmed.empty() || contains(targets, trimmed)) return;
  targets.emplace_back(trimmed);
}

std::vector<std::string> parse_wikilinks(std::string_view text) {
  std::vector<std::string> targets;
  std::string_view rest = text;
  for (;;) {
    const auto open = rest.find("[[");
    if (open == std::string_view::npos) break;
    const std::string_view after_open = rest.substr(open + 2);
    const auto close = after_open.find("]]");
    if (close == std::string_view::npos) break;
    const std::string_view inner = after_open.substr(0, close);
    rest = after_open.substr(close + 2);
    if (inner.find_first_of("[]") != std::string_view::npos) continue;
    const std::string_view name = common::trim(inner.substr(0, inner.find('|')));
    if (name.empty()) continue;
    push_unique_link_target(targets, name);
    const auto hash = name.find('#');
    if (hash != std::string_view::npos && hash > 0) {
      push_unique_link_target(targets, name.substr(0, hash));
    }
  }
  return targets;
}

std::vector<std::string> parse_id_links(std::string_view text) {
  std::vector<std::string> ids;
  std::size_t pos = 0;
  while ((pos = text.find(kIdLinkPrefix, pos)) != std::string_view::npos) {
    pos += kIdLinkPrefix.size();
    const std::string_view candidate = text.substr(pos, kIdLength);
    if (candidate.size() == kIdLength && std::all_of(candidate.begin(), candidate.end(), is_id_char) &&
        !contains(ids, candidate)) {
      ids.emplace_back(candidate);
    }
  }
  return ids;
}

sqlite::Result<void> sync_object_links(sqlite::Connection& conn, std::string_view object_id,
                                       std::string_view content) {
  std::vector<std::string> targets = parse_id_links(content);

  auto resolved = resolve_wiki_targets(conn, parse_wikilinks(content));
  if (!resolved) return std::unexpected(resolved.error());
  for (auto& id : *resolved) {
    if (id != object_id && !contains(targets, id)) targets.push_back(std::move(id));
  }

  // Read the present links whole before removing any, so no cursor on
  // `relations` stays open while its rows change.
  auto present = conn.query_map(
      "SELECT from_id, to_id, kind FROM relations WHERE from_id = ?1 AND kind = 'links_to'",
      {object_id}, relation_from_row);
  if (!present) return std::unexpected(present.error());
  for (const auto& link : *present) {
    if (contains(targets, link.to_id)) continue;
    auto removal = delete_relation_with_tombstone(conn, link.from_id, link.to_id, link.kind,
                                                  common::now_ms());
    if (!removal) return std::unexpected(removal.error());
  }

  for (const auto& target : targets) {
    if (target == object_id) continue;
    auto exists = conn.query_row("SELECT EXISTS(SELECT 1 FROM objects WHERE id = ?1)",
                                 {std::string_view(target)},
                                 [](const sqlite::Row& row) { return row.get_int(0); });
    if (!exists) return std::unexpected(exists.error());
    if (*exists == 0) continue;
    auto added = add_relation(conn, object_id, target, "links_to");
    if (!added) return std::unexpected(added.error());
  }
  return {};
}

}  // namespace corvane::objects
