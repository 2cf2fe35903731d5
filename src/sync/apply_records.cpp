#include "sync/apply_records.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/clock.h"
#include "objects/history.h"
#include "objects/lifecycle.h"
#include "objects/relations.h"
#include "sync/journal.h"

namespace corvane::sync {
namespace {

// The stored row of ?1 as the decision needs it, and whether SQLite reads the
// peer's props ?2 as JSON, in one row also when no object is stored (its
// columns are then NULL). `visible_props` is props as a peer sees them: the
// hidden member taken out exactly as the export does (instr spares the JSON
// parse for the many props that cannot hold it).
// The first ten columns are those object_from_row reads (no parent).
constexpr std::string_view kStoredRow =
    "SELECT o.id, o.type, o.title, o.content, o.props, o.created_at, o.updated_at, o.archived_at, "
    "o.trashed_at, NULL AS parent_id, "
    "CASE WHEN instr(o.props, '_projectCalendarEvents') = 0 THEN o.props "
    "WHEN json_valid(o.props) AND json_type(o.props, '$._projectCalendarEvents') IS NOT NULL "
    "THEN json_remove(o.props, '$._projectCalendarEvents') ELSE o.props END, "
    "json_valid(?2) "
    "FROM (SELECT 1) LEFT JOIN objects o ON o.id = ?1";

constexpr std::string_view kInsertObject =
    "INSERT INTO objects (id, type, title, content, props, created_at, updated_at, archived_at, "
    "trashed_at)\n             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// ?10: whether the stored props hold the hidden member; it is carried over
// into the peer's props when those are an object.
constexpr std::string_view kOverwriteObject =
    "UPDATE objects SET type = ?2, title = ?3, content = ?4, props = CASE WHEN ?10 AND "
    "json_type(?5) = 'object' THEN json_set(?5, '$._projectCalendarEvents', "
    "json(props -> '$._projectCalendarEvents')) ELSE ?5 END,\n"
    "             created_at = MIN(created_at, ?6), updated_at = ?7, archived_at = ?8, "
    "trashed_at = ?9\n             WHERE id = ?1";

constexpr int kVisiblePropsColumn = 10;
constexpr int kPropsReadableColumn = 11;

struct StoredRow {
  objects::Object object;  // props as stored; no parent
  std::string visible_props;
};

// What the object step reads before it decides.
struct StoredRead {
  std::optional<StoredRow> stored;
  bool props_readable = false;  // the peer's props
};

sqlite::Result<StoredRead> read_stored_row(sqlite::Connection& conn, const objects::Object& incoming) {
  return conn.query_row(
      kStoredRow, {std::string_view(incoming.id), std::string_view(incoming.props)},
      [](const sqlite::Row& row) -> sqlite::Result<StoredRead> {
        StoredRead read;
        auto readable = row.get_int(kPropsReadableColumn);
        if (!readable) {
          return std::unexpected(readable.error());
        }
        read.props_readable = *readable != 0;
        if (row.is_null(0)) {
          return read;
        }
        auto object = objects::object_from_row(row);
        if (!object) {
          return std::unexpected(object.error());
        }
        auto visible = row.get_text(kVisiblePropsColumn);
        if (!visible) {
          return std::unexpected(visible.error());
        }
        read.stored = StoredRow{std::move(*object), std::move(*visible)};
        return read;
      });
}

// The fields that settle a tie of equal `updated_at`, in the order compared.
// std::optional orders none below every value.
auto tie_key(const objects::Object& o, const std::string& props) {
  return std::tie(o.type, o.title, o.content, props, o.archived_at, o.trashed_at);
}

bool incoming_wins(const objects::Object& incoming, const StoredRow& stored) {
  if (incoming.updated_at != stored.object.updated_at) {
    return incoming.updated_at > stored.object.updated_at;
  }
  return tie_key(incoming, incoming.props) > tie_key(stored.object, stored.visible_props);
}

void report_unreadable_props(std::string_view id) {
  // One write keeps the line whole beside other threads' output.
  const std::string line = fmt::format("sync apply skipped {}: props are not valid JSON\n", id);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

sqlite::Param opt(const std::optional<std::int64_t>& v) {
  return v ? sqlite::Param(*v) : sqlite::Param(nullptr);
}

sqlite::Result<ObjectApplied> insert_peer_row(sqlite::Connection& conn,
                                              const objects::Object& incoming,
                                              const std::optional<SyncTombstone>& tombstone) {
  if (tombstone) {
    // The object changed after that deletion and brings the id back.
    auto dropped = conn.execute("DELETE FROM sync_tombstones WHERE object_id = ?1",
                                {std::string_view(incoming.id)});
    if (!dropped) {
      return std::unexpected(dropped.error());
    }
  }
  auto inserted = conn.execute(
      kInsertObject, {std::string_view(incoming.id), std::string_view(incoming.type),
                      std::string_view(incoming.title), std::string_view(incoming.content),
                      std::string_view(incoming.props), incoming.created_at, incoming.updated_at,
                      opt(incoming.archived_at), opt(incoming.trashed_at)});
  if (!inserted) {
    return std::unexpected(inserted.error());
  }
  // The history snapshot reads title, content and props only: the row just
  // written holds exactly the peer's.
  auto recorded =
      objects::record_history_entry(conn, incoming, objects::HistorySource::Sync, std::nullopt);
  if (!recorded) {
    return std::unexpected(recorded.error());
  }
  return ObjectApplied::Inserted;
}

sqlite::Result<ObjectApplied> overwrite_row(sqlite::Connection& conn,
                                            const objects::Object& incoming,
                                            const StoredRow& stored) {
  const bool text_changed = stored.object.title != incoming.title ||
                            stored.object.content != incoming.content ||
                            stored.visible_props != incoming.props;
  if (text_changed) {
    if (auto kept = objects::ensure_history_baseline(conn, stored.object); !kept) {
      return std::unexpected(kept.error());
    }
  }
  const bool has_hidden = stored.visible_props != stored.object.props;
  auto updated = conn.execute(
      kOverwriteObject,
      {std::string_view(incoming.id), std::string_view(incoming.type),
       std::string_view(incoming.title), std::string_view(incoming.content),
       std::string_view(incoming.props), incoming.created_at, incoming.updated_at,
       opt(incoming.archived_at), opt(incoming.trashed_at), std::int64_t{has_hidden ? 1 : 0}});
  if (!updated) {
    return std::unexpected(updated.error());
  }
  if (!text_changed) {
    return ObjectApplied::Taken;
  }

  if (!has_hidden) {
    auto recorded =
        objects::record_history_entry(conn, incoming, objects::HistorySource::Sync, std::nullopt);
    if (!recorded) {
      return std::unexpected(recorded.error());
    }
    return ObjectApplied::Taken;
  }
  auto after = objects::get_object(conn, incoming.id);
  if (!after) {
    return std::unexpected(after.error());
  }
  if (*after) {
    auto recorded =
        objects::record_history_entry(conn, **after, objects::HistorySource::Sync, std::nullopt);
    if (!recorded) {
      return std::unexpected(recorded.error());
    }
  }
  return ObjectApplied::Taken;
}

// The stored deletion time of a relation, or none.
sqlite::Result<std::optional<std::int64_t>> relation_deleted_at(sqlite::Connection& conn,
                                                                std::string_view from_id,
                                                                std::string_view to_id,
                                                                std::string_view kind) {
  return conn.query_optional_row(
      "SELECT deleted_at FROM sync_relation_tombstones\n"
      "             WHERE from_id = ?1 AND to_id = ?2 AND kind = ?3",
      {from_id, to_id, kind}, [](const sqlite::Row& row) { return row.get_int(0); });
}

// A child's parent rows with their creation stamps, the one that stays first:
// the later stamp, and on equal stamps the greater parent id by bytes.
constexpr std::string_view kParentsByPrecedence =
    "SELECT r.to_id, COALESCE(s.created_at, 0) FROM relations r LEFT JOIN sync_relation_state s "
    "ON s.from_id = r.from_id AND s.to_id = r.to_id AND s.kind = r.kind "
    "WHERE r.from_id = ?1 AND r.kind = 'in' ORDER BY 2 DESC, 1 DESC";

struct ParentLink {
  std::string parent_id;
  std::int64_t stamp = 0;
};

sqlite::Result<std::vector<ParentLink>> parents_by_precedence(sqlite::Connection& conn,
                                                             std::string_view child_id) {
  return conn.query_map(kParentsByPrecedence, {child_id},
                        [](const sqlite::Row& row) -> sqlite::Result<ParentLink> {
                          auto parent = row.get_text(0);
                          if (!parent) {
                            return std::unexpected(parent.error());
                          }
                          auto stamp = row.get_int(1);
                          if (!stamp) {
                            return std::unexpected(stamp.error());
                          }
                          return ParentLink{std::move(*parent), *stamp};
                        });
}

// Removes an "in" row that lost to another. Its deletion carries the row's own
// creation stamp (a deletion wins a tie), which every device that settles the
// same rows computes alike whatever its clock, and a later re-creation of the
// row still beats.
sqlite::Result<void> drop_losing_parent(sqlite::Connection& conn, std::string_view child_id,
                                        const ParentLink& link) {
  const std::string_view parent = link.parent_id;
  auto kept = conn.execute(
      "INSERT INTO sync_relation_tombstones (from_id, to_id, kind, deleted_at)\n"
      "         VALUES (?1, ?2, 'in', ?3)\n"
      "         ON CONFLICT(from_id, to_id, kind) DO UPDATE SET deleted_at = "
      "MAX(sync_relation_tombstones.deleted_at, excluded.deleted_at)",
      {child_id, parent, link.stamp});
  if (!kept) {
    return std::unexpected(kept.error());
  }
  auto removed = conn.execute("DELETE FROM relations WHERE from_id = ?1 AND to_id = ?2 AND kind = 'in'",
                              {child_id, parent});
  if (!removed) {
    return std::unexpected(removed.error());
  }
  return {};
}

// Leaves `child_id` one "in" row, the first by precedence, and answers it.
sqlite::Result<std::optional<ParentLink>> keep_one_parent(sqlite::Connection& conn,
                                                          std::string_view child_id) {
  auto links = parents_by_precedence(conn, child_id);
  if (!links) {
    return std::unexpected(links.error());
  }
  if (links->empty()) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < links->size(); ++i) {
    if (auto r = drop_losing_parent(conn, child_id, (*links)[i]); !r) {
      return std::unexpected(r.error());
    }
  }
  return std::move(links->front());
}

// When following parents up from `child_id` leads back to it, the "in" row of
// that ring with the earliest stamp (then the smallest child id by bytes)
// goes, as a losing parent: moves made on two devices that put two objects
// under each other end the same way on every device. Answers the child of
// the row that went, or none.
// The walk of break_parent_cycle, also for a child without children.
sqlite::Result<std::optional<std::string>> walk_parent_cycle(sqlite::Connection& conn,
                                                             std::string_view child_id) {
  struct Edge {
    std::string child;
    ParentLink link;
  };
  std::vector<Edge> ring;
  std::set<std::string, std::less<>> visited{std::string(child_id)};
  std::string current(child_id);
  for (;;) {
    auto links = parents_by_precedence(conn, current);
    if (!links) {
      return std::unexpected(links.error());
    }
    if (links->empty()) {
      return std::nullopt;
    }
    ring.push_back({current, std::move(links->front())});
    const std::string& parent = ring.back().link.parent_id;
    if (parent == child_id) {
      break;
    }
    if (!visited.insert(parent).second) {
      return std::nullopt;  // a ring above that does not pass through this child
    }
    current = parent;
  }
  Edge& weakest = *std::min_element(ring.begin(), ring.end(), [](const Edge& a, const Edge& b) {
    return std::tie(a.link.stamp, a.child) < std::tie(b.link.stamp, b.child);
  });
  if (auto r = drop_losing_parent(conn, weakest.child, weakest.link); !r) {
    return std::unexpected(r.error());
  }
  return std::move(weakest.child);
}

sqlite::Result<std::optional<std::string>> break_parent_cycle(sqlite::Connection& conn,
                                                              std::string_view child_id) {
  // Only an object with children can lie above its own parent.
  auto has_children = conn.query_row(
      "SELECT EXISTS(SELECT 1 FROM relations WHERE to_id = ?1 AND kind = 'in')", {child_id},
      [](const sqlite::Row& row) { return row.get_int(0); });
  if (!has_children) {
    return std::unexpected(has_children.error());
  }
  if (*has_children == 0) {
    return std::nullopt;
  }
  return walk_parent_cycle(conn, child_id);
}

// What a child's "in" rows looked like: how many parents it has and whether
// any object lies in it.
struct ChildShape {
  std::int64_t parents = 0;
  bool has_children = false;
};

// One parent per object, and no object above itself, for a child whose "in"
// row to `stored_parent` is in place and whose rows now look like `shape`.
// Answers the parent the child keeps, or none.
sqlite::Result<std::optional<std::string>> settle_parents(sqlite::Connection& conn,
                                                          std::string_view child_id,
                                                          std::string_view stored_parent,
                                                          const ChildShape& shape) {
  // Most children have that one parent and no children: the ordered list of
  // parents and the walk are left out.
  // A single "in" row is the one to `stored_parent`.
  std::string kept(stored_parent);
  if (shape.parents != 1) {
    auto first = keep_one_parent(conn, child_id);
    if (!first) {
      return std::unexpected(first.error());
    }
    if (!*first) {
      return std::nullopt;
    }
    kept = std::move((*first)->parent_id);
  }
  // Losing parents went with rows whose child is this one: a child without
  // children before still has none.
  if (!shape.has_children) {
    return kept;
  }
  auto broken = walk_parent_cycle(conn, child_id);
  if (!broken) {
    return std::unexpected(broken.error());
  }
  if (*broken && **broken == child_id) {
    return std::nullopt;
  }
  return kept;
}

// For a peer's "in" row, in one read: its stored deletion time, and the shape
// of its child's rows before the row goes in.
struct IncomingParent {
  std::optional<std::int64_t> deleted_at;
  ChildShape child;
};

sqlite::Result<IncomingParent> read_incoming_parent(sqlite::Connection& conn, std::string_view child_id,
                                                    std::string_view parent_id) {
  return conn.query_row(
      "SELECT (SELECT deleted_at FROM sync_relation_tombstones "
      "WHERE from_id = ?1 AND to_id = ?2 AND kind = 'in'), "
      "(SELECT count(*) FROM relations WHERE from_id = ?1 AND kind = 'in'), "
      "EXISTS(SELECT 1 FROM relations WHERE to_id = ?1 AND kind = 'in')",
      {child_id, parent_id}, [](const sqlite::Row& row) -> sqlite::Result<IncomingParent> {
        IncomingParent read;
        auto deleted_at = row.get_opt_int(0);
        if (!deleted_at) {
          return std::unexpected(deleted_at.error());
        }
        read.deleted_at = *deleted_at;
        auto parents = row.get_int(1);
        if (!parents) {
          return std::unexpected(parents.error());
        }
        auto has_children = row.get_int(2);
        if (!has_children) {
          return std::unexpected(has_children.error());
        }
        read.child = ChildShape{*parents, *has_children != 0};
        return read;
      });
}

// The tombstone step after its savepoint is open.
sqlite::Result<bool> delete_for_tombstone(sqlite::Connection& conn, const SyncTombstone& tombstone) {
  const std::string_view id = tombstone.object_id;
  auto updated_at = object_updated_at(conn, id);
  if (!updated_at) {
    return std::unexpected(updated_at.error());
  }
  if (*updated_at && **updated_at > tombstone.deleted_at) {
    return false;
  }

  auto stored = find_sync_tombstone(conn, id);
  if (!stored) {
    return std::unexpected(stored.error());
  }
  if (*stored && (*stored)->deleted_at >= tombstone.deleted_at) {
    return false;
  }

  auto kept = conn.execute(
      "INSERT INTO sync_tombstones (object_id, deleted_at) VALUES (?1, ?2)\n"
      "             ON CONFLICT(object_id) DO UPDATE SET deleted_at = "
      "MAX(sync_tombstones.deleted_at, excluded.deleted_at)",
      {id, tombstone.deleted_at});
  if (!kept) {
    return std::unexpected(kept.error());
  }
  // Every relation is read before the first one goes.
  auto relations = objects::relation_triples_of(conn, id);
  if (!relations) {
    return std::unexpected(relations.error());
  }
  for (const objects::Relation& r : *relations) {
    auto removed =
        objects::delete_relation_with_tombstone(conn, r.from_id, r.to_id, r.kind, tombstone.deleted_at);
    if (!removed) {
      return std::unexpected(removed.error());
    }
  }
  if (auto r = conn.execute("DELETE FROM history WHERE object_id = ?1", {id}); !r) {
    return std::unexpected(r.error());
  }
  auto deleted = conn.execute("DELETE FROM objects WHERE id = ?1", {id});
  if (!deleted) {
    return std::unexpected(deleted.error());
  }
  return *deleted > 0 || !*stored;
}

}  // namespace

sqlite::Result<std::optional<std::int64_t>> object_updated_at(sqlite::Connection& conn,
                                                              std::string_view id) {
  return conn.query_optional_row("SELECT updated_at FROM objects WHERE id = ?1", {id},
                                 [](const sqlite::Row& row) { return row.get_int(0); });
}

sqlite::Result<ObjectApplied> apply_sync_object(sqlite::Connection& conn,
                                                const objects::Object& incoming,
                                                const std::optional<SyncTombstone>& tombstone) {
  auto read = read_stored_row(conn, incoming);
  if (!read) {
    return std::unexpected(read.error());
  }
  const std::optional<StoredRow>& stored = read->stored;
  if (stored && !incoming_wins(incoming, *stored)) {
    return ObjectApplied::Kept;
  }

  // A row SQLite cannot read as JSON would fail the object triggers now and on
  // every later attempt; it is left out rather than stopping sync for good.
  if (!read->props_readable) {
    report_unreadable_props(incoming.id);
    return ObjectApplied::Skipped;
  }
  if (!stored) {
    return insert_peer_row(conn, incoming, tombstone);
  }
  return overwrite_row(conn, incoming, *stored);
}

sqlite::Result<bool> apply_sync_tombstone(sqlite::Connection& conn, const SyncTombstone& tombstone) {
  auto savepoint = sqlite::Savepoint::begin(conn, "apply_sync_tombstone");
  if (!savepoint) {
    return std::unexpected(savepoint.error());
  }
  // On an error the guard rolls back to the savepoint and releases it, so no
  // half-deleted object remains inside the caller's transaction.
  auto answer = delete_for_tombstone(conn, tombstone);
  if (!answer) {
    return answer;
  }
  if (auto released = savepoint->release(); !released) {
    return std::unexpected(released.error());
  }
  return answer;
}

sqlite::Result<void> apply_parent_relation(sqlite::Connection& conn, std::string_view child_id,
                                           const std::optional<std::string>& parent_id) {
  if (parent_id) {
    auto parent = object_updated_at(conn, *parent_id);
    if (!parent) {
      return std::unexpected(parent.error());
    }
    if (!*parent) {
      return {};
    }
  }
  const std::int64_t now = common::now_ms();
  auto parents = objects::parent_link_triples(conn, child_id);
  if (!parents) {
    return std::unexpected(parents.error());
  }
  bool already = false;
  std::int64_t floor = now;
  for (const objects::Relation& r : *parents) {
    if (parent_id && r.to_id == *parent_id) {
      already = true;
      continue;
    }
    auto removed = objects::delete_relation_with_tombstone(conn, child_id, r.to_id, "in", now);
    if (!removed) {
      return std::unexpected(removed.error());
    }
    floor = std::max(floor, removed->stamp);
  }
  if (!parent_id) {
    return {};
  }
  if (already) {
    auto broken = break_parent_cycle(conn, child_id);
    return broken ? sqlite::Result<void>{} : std::unexpected(broken.error());
  }

  // Stamped after the parents it replaces, so that it also wins where a peer
  // meets both rows.
  auto stamp = relation_sync_stamp(conn, child_id, *parent_id, "in", floor);
  if (!stamp) {
    return std::unexpected(stamp.error());
  }
  auto added = conn.execute("INSERT OR IGNORE INTO relations (from_id, to_id, kind) VALUES (?1, ?2, 'in')",
                            {child_id, std::string_view(*parent_id)});
  if (!added) {
    return std::unexpected(added.error());
  }
  if (auto r = record_relation_state(conn, child_id, *parent_id, "in", *stamp); !r) {
    return r;
  }
  auto broken = break_parent_cycle(conn, child_id);
  return broken ? sqlite::Result<void>{} : std::unexpected(broken.error());
}

sqlite::Result<bool> apply_sync_relation(sqlite::Connection& conn, const SyncRelation& relation) {
  const std::string_view from = relation.from_id;
  const std::string_view to = relation.to_id;
  const std::string_view kind = relation.kind;
  const bool parent = kind == "in";
  IncomingParent before;
  if (parent) {
    auto read = read_incoming_parent(conn, from, to);
    if (!read) {
      return std::unexpected(read.error());
    }
    before = *read;
  } else {
    auto read = relation_deleted_at(conn, from, to, kind);
    if (!read) {
      return std::unexpected(read.error());
    }
    before.deleted_at = *read;
  }
  const std::optional<std::int64_t>& deleted_at = before.deleted_at;
  if (deleted_at && (relation.created_at == 0 || *deleted_at >= relation.created_at)) {
    return false;
  }
  // The key is the whole row: nothing inserted means it was there before.
  auto added = conn.execute("INSERT OR IGNORE INTO relations (from_id, to_id, kind) VALUES (?1, ?2, ?3)",
                            {from, to, kind});
  if (!added) {
    return std::unexpected(added.error());
  }
  const bool is_new = *added > 0;
  auto stamped = conn.execute(
      "INSERT INTO sync_relation_state (from_id, to_id, kind, created_at)\n"
      "         VALUES (?1, ?2, ?3, ?4)\n"
      "         ON CONFLICT(from_id, to_id, kind) DO UPDATE SET created_at = "
      "MAX(sync_relation_state.created_at, excluded.created_at)",
      {from, to, kind, relation.created_at});
  if (!stamped) {
    return std::unexpected(stamped.error());
  }
  if (deleted_at) {
    auto dropped = conn.execute(
        "DELETE FROM sync_relation_tombstones\n"
        "             WHERE from_id = ?1 AND to_id = ?2 AND kind = ?3 AND deleted_at <= ?4",
        {from, to, kind, relation.created_at});
    if (!dropped) {
      return std::unexpected(dropped.error());
    }
  }
  if (!parent) {
    return is_new;
  }
  // A peer's parent arriving next to another one: the later stamp stays. The
  // new row is one more parent, and a row from the child to itself makes it
  // one of its own children.
  ChildShape now = before.child;
  now.parents += is_new ? 1 : 0;
  now.has_children = now.has_children || from == to;
  auto kept = settle_parents(conn, from, to, now);
  if (!kept) {
    return std::unexpected(kept.error());
  }
  return is_new && *kept == to;
}

sqlite::Result<bool> apply_sync_relation_tombstone(sqlite::Connection& conn,
                                                   const SyncRelationTombstone& tombstone) {
  const std::string_view from = tombstone.from_id;
  const std::string_view to = tombstone.to_id;
  const std::string_view kind = tombstone.kind;
  auto created_at = conn.query_optional_row(
      "SELECT created_at FROM sync_relation_state\n"
      "             WHERE from_id = ?1 AND to_id = ?2 AND kind = ?3",
      {from, to, kind}, [](const sqlite::Row& row) { return row.get_int(0); });
  if (!created_at) {
    return std::unexpected(created_at.error());
  }
  if (*created_at && **created_at > tombstone.deleted_at) {
    return false;
  }

  auto deleted_at = relation_deleted_at(conn, from, to, kind);
  if (!deleted_at) {
    return std::unexpected(deleted_at.error());
  }
  if (*deleted_at && **deleted_at >= tombstone.deleted_at) {
    return false;
  }

  auto kept = conn.execute(
      "INSERT INTO sync_relation_tombstones (from_id, to_id, kind, deleted_at)\n"
      "         VALUES (?1, ?2, ?3, ?4)\n"
      "         ON CONFLICT(from_id, to_id, kind) DO UPDATE SET deleted_at = "
      "MAX(sync_relation_tombstones.deleted_at, excluded.deleted_at)",
      {from, to, kind, tombstone.deleted_at});
  if (!kept) {
    return std::unexpected(kept.error());
  }
  auto removed = conn.execute("DELETE FROM relations WHERE from_id = ?1 AND to_id = ?2 AND kind = ?3",
                              {from, to, kind});
  if (!removed) {
    return std::unexpected(removed.error());
  }
  return *removed > 0 || !*deleted_at;
}

}  // namespace corvane::sync
