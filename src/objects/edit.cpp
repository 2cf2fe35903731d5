#include "objects/edit.h"

#include <algorithm>
#include <fmt/format.h>

#include "common/clock.h"
#include "common/text.h"
#include "objects/links.h"
#include "objects/rollover.h"

namespace corvane::objects {

std::expected<void, std::string> check_json_argument(std::string_view name,
                                                     const std::optional<std::string>& text) {
  if (!text) return {};
  auto parsed = json::parse(*text);
  if (!parsed) {
    return std::unexpected(fmt::format("invalid {} JSON: {}", name, parsed.error().to_string()));
  }
  return {};
}

bool has_previous_title(const json::Array& titles, std::string_view lowered_title) {
  return std::any_of(titles.begin(), titles.end(), [&](const json::Value& v) {
    return v.is_string() && common::to_lower(common::trim(v.as_string())) == lowered_title;
  });
}

namespace {

sqlite::Param text_or_null(const std::optional<std::string>& text) {
  return text ? sqlite::Param(std::string_view(*text)) : sqlite::Param(nullptr);
}

// Whether a live note other than the object still links to it by `old_lower`.
// Stops reading at the first such note.
sqlite::Result<bool> linked_by_old_title(sqlite::Connection& conn, std::string_view id,
                                         std::string_view old_lower) {
  auto stmt = conn.prepare_cached(
      "SELECT o.content FROM relations r JOIN objects o ON o.id = r.from_id\n"
      "         WHERE r.to_id = ?1 AND r.kind = 'links_to' AND o.id != ?1 "
      "AND o.trashed_at IS NULL");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind({id}); !b) return std::unexpected(b.error());
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return false;
    auto content = stmt->row().get_text(0);
    if (!content) return std::unexpected(content.error());
    for (const auto& target : parse_wikilinks(*content)) {
      if (common::to_lower(common::trim(target)) == old_lower) return true;
    }
  }
}

// Keeps the old title findable for links that still use it: appends it to
// `previousTitles` of the props about to be stored (`props`, or the stored
// props when the edit sends none). Leaves `props` alone when nobody links by
// the old title or the base props are JSON but not an object.
sqlite::Result<void> note_previous_title(sqlite::Connection& conn, const Object& before,
                                         std::string_view new_title,
                                         std::optional<std::string>& props) {
  const std::string_view old_title = common::trim(before.title);
  if (old_title.empty()) return {};
  const std::string old_lower = common::to_lower(old_title);
  if (old_lower == common::to_lower(common::trim(new_title))) return {};

  auto linked = linked_by_old_title(conn, before.id, old_lower);
  if (!linked) return std::unexpected(linked.error());
  if (!*linked) return {};

  auto parsed = json::parse(props ? *props : before.props);
  json::Value base = parsed ? std::move(*parsed) : json::Value(json::Object{});
  if (!base.is_object()) return {};
  json::Object& members = base.as_object();
  // Read as a map would: of a repeated key the last value counts.
  members.collapse_duplicates();
  json::Value* titles = members.find("previousTitles");
  if (titles == nullptr || !titles->is_array()) {
    members.set("previousTitles", json::Array{});
    titles = members.find("previousTitles");
  }
  if (!has_previous_title(titles->as_array(), old_lower)) {
    titles->as_array().emplace_back(std::string(old_title));
  }
  props = json::write(base, {.pretty = false, .sort_keys = true});
  return {};
}

StoreError db_error(sqlite::Error e) {
  return StoreError::from(std::move(e));
}

}  // namespace

StoreResult<Object> update_object(sqlite::Connection& conn, std::string_view id,
                                  const ObjectEdit& edit) {
  auto loaded = get_object(conn, id);
  if (!loaded) return std::unexpected(db_error(loaded.error()));
  if (!*loaded) return std::unexpected(StoreError::not_found());
  const Object before = std::move(**loaded);

  const std::int64_t stamp = std::max(common::now_ms(), before.updated_at + 1);

  std::optional<std::string> props = edit.props;
  if (edit.title) {
    if (auto noted = note_previous_title(conn, before, *edit.title, props); !noted) {
      return std::unexpected(db_error(noted.error()));
    }
  }

  auto changed = conn.execute(
      "UPDATE objects SET\n"
      "                title   = COALESCE(?2, title),\n"
      "                content = COALESCE(?3, content),\n"
      "                props   = COALESCE(?4, props),\n"
      "                updated_at = ?5\n"
      "             WHERE id = ?1 AND (?6 IS NULL OR updated_at = ?6)",
      {id, text_or_null(edit.title), text_or_null(edit.content), text_or_null(props), stamp,
       edit.expected_updated_at});
  if (!changed) return std::unexpected(db_error(changed.error()));
  if (*changed == 0) {
    auto again = get_object(conn, id);
    if (!again) return std::unexpected(db_error(again.error()));
    return std::unexpected(*again ? StoreError::conflict() : StoreError::not_found());
  }

  if (edit.content) {
    if (auto linked = sync_object_links(conn, id, *edit.content); !linked) {
      return std::unexpected(db_error(linked.error()));
    }
  }

  auto reloaded = get_object(conn, id);
  if (!reloaded) return std::unexpected(db_error(reloaded.error()));
  if (!*reloaded) return std::unexpected(StoreError::not_found());
  Object after = std::move(**reloaded);

  if (auto baseline = ensure_history_baseline(conn, before); !baseline) {
    return std::unexpected(db_error(baseline.error()));
  }
  std::optional<std::string_view> writer;
  if (edit.writer) writer = *edit.writer;
  if (auto recorded = record_history_entry(conn, after, edit.source, writer); !recorded) {
    return std::unexpected(db_error(recorded.error()));
  }
  if (auto task = roll_over_recurring_task(conn, before.props, after); !task) {
    return std::unexpected(task.error());
  }
  if (auto cycle = roll_over_completed_cycle(conn, before.props, after); !cycle) {
    return std::unexpected(cycle.error());
  }
  return after;
}

StoreResult<Object> update_object_in_transaction(sqlite::Connection& conn, std::string_view id,
                                                 const ObjectEdit& edit) {
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) return std::unexpected(db_error(tx.error()));
  auto updated = update_object(conn, id, edit);
  if (!updated) {
    // A failing rollback changes nothing for the caller: the edit's error is
    // what it needs to see.
    (void)tx->rollback();
    return updated;
  }
  // A failed COMMIT leaves the guard armed; its destructor rolls back, so the
  // next command can begin its own transaction.
  if (auto committed = tx->commit(); !committed) {
    return std::unexpected(db_error(committed.error()));
  }
  return updated;
}

}  // namespace corvane::objects
