#include "objects/links.h"

#include <algorithm>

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

  for (const auto& target : parse_wikilinks(content)) {
    const std::string key = common::to_lower(common::trim(target));
    if (key.empty()) continue;
    auto stmt = conn.prepare_cached(
        "SELECT id FROM objects\n"
        "         WHERE archived_at IS NULL AND trashed_at IS NULL\n"
        "           AND (lower(trim(title)) = ?1 OR EXISTS (\n"
        "             SELECT 1 FROM json_each(CASE WHEN json_valid(props) THEN props ELSE '{}' "
        "END, '$.previousTitles') je\n"
        "             WHERE lower(trim(je.value)) = ?1))\n"
        "         ORDER BY lower(trim(title)) = ?1 DESC, created_at ASC, id ASC LIMIT 1");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind({std::string_view(key)}); !b) return std::unexpected(b.error());
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) continue;
    auto id = stmt->row().get_text(0);
    if (!id) return std::unexpected(id.error());
    if (*id != object_id && !contains(targets, *id)) targets.push_back(std::move(*id));
  }

  // Read the present links whole before removing any, so no cursor on
  // `relations` stays open while its rows change.
  auto present = conn.query_map(
      "SELECT from_id, to_id, kind FROM relations WHERE from_id = ?1 AND kind = 'links_to'",
      {object_id}, [](const sqlite::Row& row) -> sqlite::Result<Relation> {
        auto from = row.get_text(0);
        if (!from) return std::unexpected(from.error());
        auto to = row.get_text(1);
        if (!to) return std::unexpected(to.error());
        auto kind = row.get_text(2);
        if (!kind) return std::unexpected(kind.error());
        return Relation{std::move(*from), std::move(*to), std::move(*kind)};
      });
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
