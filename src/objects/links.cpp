#include "objects/links.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "common/clock.h"
#include "common/text.h"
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

// For each wiki target in order, the id of the live object it names by its
// current title or by an entry of its props' `previousTitles` (compared by
// link_key), when one does. One pass over the live objects serves every target
// of the content: titles cannot be folded by Unicode rules inside SQLite, and a
// scan per target would multiply the cost of an edit by its number of links.
sqlite::Result<std::vector<std::string>> resolve_wiki_targets(
    sqlite::Connection& conn, const std::vector<std::string>& targets) {
  std::vector<std::string> keys;
  keys.reserve(targets.size());
  std::unordered_map<std::string, std::optional<Candidate>> best;
  for (const auto& target : targets) {
    keys.push_back(link_key(target));
    if (!keys.back().empty()) best.try_emplace(keys.back());
  }
  if (best.empty()) return std::vector<std::string>{};

  // One row per entry of `previousTitles` (json_each's reading of it, scalars
  // and object members included), or one row with NULL when there is none; the
  // rows of one object come together. CAST gives a title or an entry as text
  // the way lower() would read it.
  auto stmt = conn.prepare_cached(
      "SELECT o.rowid, CAST(o.title AS TEXT), o.created_at, CAST(je.value AS TEXT), o.id "
      "FROM objects o "
      "LEFT JOIN json_each(CASE WHEN json_valid(o.props) THEN o.props ELSE '{}' END, "
      "'$.previousTitles') je WHERE o.archived_at IS NULL AND o.trashed_at IS NULL");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind({}); !b) return std::unexpected(b.error());

  std::optional<std::int64_t> current_rowid;
  std::string title_key;
  std::optional<std::int64_t> created_at;
  // Offers the current object as the match of `key` when a target has it.
  auto offer = [&](const sqlite::Row& row, const std::string& key) -> sqlite::Result<void> {
    auto slot = best.find(key);
    if (slot == best.end()) return {};
    auto id = row.get_text(4);
    if (!id) return std::unexpected(id.error());
    const bool by_title = key == title_key;
    if (!slot->second || ranks_before(by_title, created_at, *id, *slot->second)) {
      slot->second = Candidate{by_title, created_at, std::move(*id)};
    }
    return {};
  };
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    const sqlite::Row row = stmt->row();
    auto rowid = row.get_int(0);
    if (!rowid) return std::unexpected(rowid.error());
    if (*rowid != current_rowid) {
      current_rowid = *rowid;
      auto title = row.get_text(1);
      if (!title) return std::unexpected(title.error());
      auto created = row.get_opt_int(2);
      if (!created) return std::unexpected(created.error());
      title_key = link_key(*title);
      created_at = *created;
      if (auto r = offer(row, title_key); !r) return std::unexpected(r.error());
    }
    if (row.is_null(3)) continue;
    auto previous = row.get_text(3);
    if (!previous) return std::unexpected(previous.error());
    if (auto r = offer(row, link_key(*previous)); !r) return std::unexpected(r.error());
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
