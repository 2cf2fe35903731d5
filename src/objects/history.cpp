/*
 * Turns objects into JSON snapshots and keeps them as rows of the history table, where a higher id
 * means a newer entry. A save either overwrites the newest row, when it continues the same run of
 * editor saves, or inserts a new one and then trims the object's list. For an edit, the baseline
 * has to be stored before the entry of the change, since it is only written while the object has
 * no rows. The remaining functions list, read, delete and prune rows. State lives in the table
 * alone, and a database error ends each operation at once.
 */
#include "objects/history.h"

#include <cstdio>
#include <fmt/format.h>

#include "common/clock.h"
#include "objects/store.h"

namespace corvane::objects {

std::string_view history_source_text(HistorySource source) {
  switch (source) {
    case HistorySource::Local: return "local";
    case HistorySource::Sync: return "sync";
    case HistorySource::Restore: return "restore";
    case HistorySource::Baseline: return "baseline";
  }
  // The switch covers every enumerator, so this is reached only by a value cast from outside the
  // enum.
  return "local";
}

std::string history_snapshot(const Object& object) {
  // Members pushed in ascending byte order of their names, so the compact
  // writer needs no sort pass.
  json::Object snapshot;
  snapshot.reserve(3);
  snapshot.push_back("content", object.content);
  // Filtered before storing, because the snapshot text is later handed out exactly as stored.
  snapshot.push_back("props", strip_hidden_props(object.props));
  snapshot.push_back("title", object.title);
  return json::write(json::Value(std::move(snapshot)));
}

// The missing session start is ruled out first, as it is dereferenced below. Both limits are
// needed: saves 200,000 ms apart never exceed the idle limit, yet the one 1,800,000 ms after the
// session start is past the span limit of 1,799,999 and begins a new entry.
bool history_entry_merges(const NewestHistoryEntry& newest, std::int64_t now) {
  if (newest.source != "local" || newest.writer != kEditorWriter || !newest.session_start) {
    return false;
  }
  const std::int64_t since_start = now - *newest.session_start;
  const std::int64_t since_last = now - newest.ts;
  return since_start >= 0 && since_start <= HISTORY_MERGE_SPAN_MS && since_last >= 0 &&
         since_last <= HISTORY_MERGE_IDLE_MS;
}

namespace {

// The id of the object's newest entry when a save at `now` merges into it.
sqlite::Result<std::optional<std::int64_t>> mergeable_entry(sqlite::Connection& conn,
                                                            std::string_view object_id,
                                                            std::int64_t now) {
  // Newest is decided by id, not by ts, so a clock that was set back cannot change which row is
  // looked at. Source and writer are not filtered here: a sync or restore entry on top must end
  // the run, not be skipped in favour of an older editor entry.
  auto stmt = conn.prepare_cached(
      "SELECT id, ts, session_start, source, writer FROM history WHERE object_id = ?1 "
      "ORDER BY id DESC LIMIT 1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind({object_id}); !b) return std::unexpected(b.error());
  auto has = stmt->step();
  if (!has) return std::unexpected(has.error());
  // An object without history has nothing to merge into, which is an empty answer and not an
  // error.
  if (!*has) return std::optional<std::int64_t>{};
  const sqlite::Row row = stmt->row();
  auto id = row.get_int(0);
  auto ts = row.get_int(1);
  auto session_start = row.get_opt_int(2);
  auto source = row.get_text(3);
  auto writer = row.get_opt_text(4);
  if (!id) return std::unexpected(id.error());
  if (!ts) return std::unexpected(ts.error());
  if (!session_start) return std::unexpected(session_start.error());
  if (!source) return std::unexpected(source.error());
  if (!writer) return std::unexpected(writer.error());
  const NewestHistoryEntry newest{*ts, *session_start, std::move(*source), std::move(*writer)};
  if (!history_entry_merges(newest, now)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(*id);
}

// Sync and other entries are trimmed separately so that a burst of sync changes cannot push out
// local versions. A baseline counts among the others and, having the oldest id, is the first of
// them to go: with 51 such rows, the 51st newest is deleted.
sqlite::Result<void> trim_object_history(sqlite::Connection& conn, std::string_view object_id) {
  auto sync = conn.execute(
      "DELETE FROM history WHERE object_id = ?1 AND source = 'sync' AND id NOT IN (SELECT id "
      "FROM history WHERE object_id = ?1 AND source = 'sync' ORDER BY id DESC LIMIT ?2)",
      {object_id, HISTORY_KEEP_SYNC});
  if (!sync) return std::unexpected(sync.error());
  auto other = conn.execute(
      "DELETE FROM history WHERE object_id = ?1 AND source <> 'sync' AND id NOT IN (SELECT id "
      "FROM history WHERE object_id = ?1 AND source <> 'sync' ORDER BY id DESC LIMIT ?2)",
      {object_id, HISTORY_KEEP_OTHER});
  if (!other) return std::unexpected(other.error());
  return {};
}

// Compares the exact text, so an empty object written with a space inside does not count as blank.
bool is_blank(std::string_view text) {
  return text.empty() || text == "{}";
}

}  // namespace

sqlite::Result<void> record_history_entry(sqlite::Connection& conn, const Object& object,
                                          HistorySource source,
                                          std::optional<std::string_view> writer) {
  const std::string snapshot = history_snapshot(object);
  // The size is counted in bytes and checked before any query, so an oversized state leaves the
  // existing entries untouched.
  if (snapshot.size() > HISTORY_SNAPSHOT_CAP) {
    // One write keeps the line whole beside other threads' output.
    const std::string line =
        fmt::format("history: {} is {} bytes, over the snapshot cap; not recorded\n", object.id,
                    snapshot.size());
    std::fwrite(line.data(), 1, line.size(), stderr);
    return {};
  }
  const std::int64_t now = common::now_ms();

  // An absent writer compares unequal to the editor's name, so such saves go straight to the
  // insert.
  if (source == HistorySource::Local && writer == kEditorWriter) {
    auto merge_into = mergeable_entry(conn, object.id, now);
    if (!merge_into) return std::unexpected(merge_into.error());
    if (*merge_into) {
      // session_start is left alone so that the span is still measured from the first save of the
      // run; moving it along with ts would let a run merge without end. The number of rows does
      // not change, so no trim is needed here.
      auto updated = conn.execute("UPDATE history SET patch = ?2, ts = ?3 WHERE id = ?1",
                                  {**merge_into, std::string_view(snapshot), now});
      if (!updated) return std::unexpected(updated.error());
      return {};
    }
  }

  // ?2 fills both ts and session_start, making this row the start of a possible new run.
  auto inserted = conn.execute(
      "INSERT INTO history (object_id, ts, patch, source, writer, session_start) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?2)",
      {std::string_view(object.id), now, std::string_view(snapshot), history_source_text(source),
       writer ? sqlite::Param(*writer) : sqlite::Param(nullptr)});
  if (!inserted) return std::unexpected(inserted.error());
  return trim_object_history(conn, object.id);
}

// Title is left out of the blank test, so an object that has only a title gets no baseline.
sqlite::Result<void> ensure_history_baseline(sqlite::Connection& conn, const Object& before) {
  // A blank object is never preserved, whether or not it has entries, so the
  // existence query is only needed for the others.
  if (is_blank(before.content) && is_blank(before.props)) return {};
  auto exists = conn.query_row("SELECT EXISTS(SELECT 1 FROM history WHERE object_id = ?1)",
                               {std::string_view(before.id)},
                               [](const sqlite::Row& row) { return row.get_int(0); });
  if (!exists) return std::unexpected(exists.error());
  // Any existing entry, whatever its source, is enough to skip the baseline.
  if (*exists != 0) return {};
  const std::string snapshot = history_snapshot(before);
  if (snapshot.size() > HISTORY_SNAPSHOT_CAP) return {};
  // The time is that of the old version, not of the edit. With the source "baseline" and no writer
  // the row fails the merge test, so the first editor save after it gets its own row and the
  // earlier state survives.
  auto inserted = conn.execute(
      "INSERT INTO history (object_id, ts, patch, source, writer, session_start) "
      "VALUES (?1, ?2, ?3, 'baseline', NULL, ?2)",
      {std::string_view(before.id), before.updated_at, std::string_view(snapshot)});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

sqlite::Result<std::int64_t> prune_history_to_budget(sqlite::Connection& conn,
                                                     std::int64_t budget) {
  auto total = conn.query_row("SELECT COALESCE(SUM(length(patch)), 0) FROM history", {},
                              [](const sqlite::Row& row) { return row.get_int(0); });
  if (!total) return std::unexpected(total.error());
  // Entries are deleted whole, so the result may end below the budget. With 1,000 characters
  // stored and a budget of 700 the excess is 300; victims of 200 and 150 bring it to 100 and then
  // -50, two entries go and 650 characters remain.
  std::int64_t excess = *total - budget;
  if (excess <= 0) return 0;

  // Every victim is noted before the first delete, so the scan never runs
  // over rows that are changing under it.
  std::vector<std::int64_t> victims;
  {
    // The comparison yields 1 for sync rows, so DESC puts them first; ascending ids then give the
    // oldest first within each group, across all objects.
    auto stmt = conn.prepare_cached(
        "SELECT id, length(patch) FROM history ORDER BY (source = 'sync') DESC, id ASC");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind({}); !b) return std::unexpected(b.error());
    while (excess > 0) {
      auto has = stmt->step();
      if (!has) return std::unexpected(has.error());
      // The rows can run out before the excess is covered, for example with a negative budget.
      if (!*has) break;
      auto id = stmt->row().get_int(0);
      if (!id) return std::unexpected(id.error());
      auto size = stmt->row().get_int(1);
      if (!size) return std::unexpected(size.error());
      victims.push_back(*id);
      excess -= *size;
    }
  }
  // Without a transaction around the call, a failure here leaves the earlier deletions in place.
  for (std::int64_t id : victims) {
    auto deleted = conn.execute("DELETE FROM history WHERE id = ?1", {id});
    if (!deleted) return std::unexpected(deleted.error());
  }
  return static_cast<std::int64_t>(victims.size());
}

json::Value HistorySummary::to_json() const {
  return json::Object{{"id", id}, {"ts", ts}, {"source", source}, {"size", size}};
}

json::Value HistoryEntry::to_json() const {
  return json::Object{{"id", id}, {"ts", ts}, {"source", source}, {"patch", patch}};
}

sqlite::Result<std::vector<HistorySummary>> list_history(sqlite::Connection& conn,
                                                         std::string_view object_id,
                                                         std::int64_t limit) {
  // Only the length of each snapshot is selected, which keeps the list small however large the
  // texts are. SQLite reads a negative LIMIT as no limit, so bounding the value is up to the
  // caller.
  return conn.query_map(
      "SELECT id, ts, source, length(patch) FROM history WHERE object_id = ?1 "
      "ORDER BY id DESC LIMIT ?2",
      {object_id, limit}, [](const sqlite::Row& row) -> sqlite::Result<HistorySummary> {
        auto id = row.get_int(0);
        if (!id) return std::unexpected(id.error());
        auto ts = row.get_int(1);
        if (!ts) return std::unexpected(ts.error());
        auto source = row.get_text(2);
        if (!source) return std::unexpected(source.error());
        auto size = row.get_int(3);
        if (!size) return std::unexpected(size.error());
        return HistorySummary{*id, *ts, std::move(*source), *size};
      });
}

sqlite::Result<std::optional<HistoryEntry>> get_history_entry(sqlite::Connection& conn,
                                                              std::string_view object_id,
                                                              std::int64_t id) {
  // Matching the object as well as the id keeps an entry from being read through another object's
  // id.
  auto stmt = conn.prepare_cached(
      "SELECT id, ts, source, patch FROM history WHERE object_id = ?1 AND id = ?2");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind({object_id, id}); !b) return std::unexpected(b.error());
  auto has = stmt->step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return std::optional<HistoryEntry>{};
  const sqlite::Row row = stmt->row();
  auto entry_id = row.get_int(0);
  if (!entry_id) return std::unexpected(entry_id.error());
  auto ts = row.get_int(1);
  if (!ts) return std::unexpected(ts.error());
  auto source = row.get_text(2);
  if (!source) return std::unexpected(source.error());
  auto patch = row.get_text(3);
  if (!patch) return std::unexpected(patch.error());
  return std::optional<HistoryEntry>(
      HistoryEntry{*entry_id, *ts, std::move(*source), std::move(*patch)});
}

sqlite::Result<bool> delete_history_entry(sqlite::Connection& conn, std::string_view object_id,
                                          std::int64_t id) {
  auto changed =
      conn.execute("DELETE FROM history WHERE object_id = ?1 AND id = ?2", {object_id, id});
  if (!changed) return std::unexpected(changed.error());
  // An id that is unknown or belongs to another object changes no row and answers false, not an
  // error.
  return *changed > 0;
}

sqlite::Result<std::int64_t> clear_history(sqlite::Connection& conn, std::string_view object_id) {
  // The changed-row count is the answer, 0 when there was no history. Baselines go too, so the
  // next edit of a non-blank object can store a fresh one.
  return conn.execute("DELETE FROM history WHERE object_id = ?1", {object_id});
}

}  // namespace corvane::objects
