/*
 * Turns a stored history snapshot into an ordinary edit of the object. The entry's text is read
 * and parsed first, then its string members become the fields of the edit. Props take a detour
 * through a merge with the object's present props, and the finished edit goes to the shared update
 * path.
 */
#include "objects/restore.h"

#include "common/json.h"
#include "objects/edit.h"
#include "objects/store.h"

namespace corvane::objects {

std::string restored_props(std::string_view snapshot_props, std::string_view current_props) {
  auto snapshot = json::parse(snapshot_props);
  auto current = json::parse(current_props);
  // Without two objects there is nothing to merge member by member.
  if (!snapshot || !current || !snapshot->is_object() || !current->is_object()) {
    return std::string(snapshot_props);
  }
  // Hidden members never enter snapshots, so the current ones are kept rather
  // than lost by the restore.
  snapshot->as_object().collapse_duplicates();
  // With h a hidden key, snapshot {"b":1} and current {"b":2,"h":3} give {"b":1,"h":3}. A hidden
  // key that the current props lack is not touched in the snapshot.
  for (auto key : HIDDEN_PROP_KEYS) {
    if (const json::Value* kept = current->find(key)) {
      snapshot->as_object().set(std::string(key), *kept);
    }
  }
  return json::write(*snapshot, {.pretty = false, .sort_keys = true});
}

namespace {

std::optional<std::string> string_member(const json::Value& snapshot, std::string_view key) {
  const json::Value* v = snapshot.find(key);
  // A missing member and one of another type, null included, both leave the edit's field unset,
  // which keeps the stored value.
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace

StoreResult<Object> restore_version(sqlite::Connection& conn, std::string_view object_id,
                                    std::int64_t entry_id) {
  // Matching the object as well as the entry makes an entry id of another object count as not
  // found.
  auto stmt = conn.prepare_cached("SELECT patch FROM history WHERE object_id = ?1 AND id = ?2");
  if (!stmt) return std::unexpected(StoreError::from(stmt.error()));
  if (auto b = stmt->bind({object_id, entry_id}); !b) {
    return std::unexpected(StoreError::from(b.error()));
  }
  auto has = stmt->step();
  if (!has) return std::unexpected(StoreError::from(has.error()));
  if (!*has) return std::unexpected(StoreError::not_found());
  auto patch = stmt->row().get_text(0);
  if (!patch) return std::unexpected(StoreError::from(patch.error()));
  // The statement goes back to the cache before the edit borrows statements.
  stmt = sqlite::Statement();

  auto snapshot = json::parse(*patch);
  if (!snapshot) return std::unexpected(StoreError::not_found());

  ObjectEdit edit;
  edit.source = HistorySource::Restore;
  edit.title = string_member(*snapshot, "title");
  edit.content = string_member(*snapshot, "content");
  // The current object is read only for this merge; a snapshot without string props skips the
  // lookup.
  if (auto props = string_member(*snapshot, "props")) {
    auto current = get_object(conn, object_id);
    if (!current) return std::unexpected(StoreError::from(current.error()));
    if (!*current) return std::unexpected(StoreError::not_found());
    edit.props = restored_props(*props, (*current)->props);
  }
  return update_object_in_transaction(conn, object_id, edit);
}

}  // namespace corvane::objects
