// Putting an earlier version of an object back from its history.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/sqlite.h"
#include "objects/object.h"
#include "objects/store_error.h"

namespace corvane::objects {

// The props a restore writes, from the snapshot's props text and the object's
// current props: when both are JSON objects, the snapshot's members with the
// current values of the hidden members (HIDDEN_PROP_KEYS) copied in, written
// compact with sorted keys (also when nothing was copied); otherwise the
// snapshot's text unchanged.
std::string restored_props(std::string_view snapshot_props, std::string_view current_props);

// Puts entry `entry_id` of object `object_id` back as an edit through
// update_object_in_transaction with source "restore", no writer and no
// expected version: the snapshot's `title`, `content` and `props` members that
// are strings replace the stored values (props through restored_props); the
// others keep theirs. A missing entry, or one whose snapshot is not JSON, is
// NotFound. The restored state is recorded as a new "restore" entry.
// REQUIRES: no transaction is open on `conn`.
StoreResult<Object> restore_version(sqlite::Connection& conn, std::string_view object_id,
                                    std::int64_t entry_id);

}  // namespace corvane::objects
