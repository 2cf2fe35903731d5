// Creating objects, and the removal of hidden members from props.
//
// The operations here open no transaction: they run inside whatever
// transaction the caller holds, or as separate autocommit statements.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::objects {

// The content of a fresh, empty note. Content left out of a creation is stored
// as "{}", not as this text.
inline constexpr std::string_view EMPTY_DOCUMENT =
    R"({"type":"doc","content":[{"type":"paragraph"}]})";

// Props members that listings, history snapshots and event payloads leave out.
inline constexpr std::array<std::string_view, 1> HIDDEN_PROP_KEYS = {"_projectCalendarEvents"};

// Inserts an object row under `id` with created_at = updated_at = now, content
// and props "{}" when not given, then (with a parent) adds the `in` relation
// from the new object to the parent. Validates nothing (type, JSON, parent).
// Returns the object as read back; a duplicate id or any other failure is the
// database's error. The row, the relation and what the sync journal notes of
// them are stored together under a savepoint: a failure leaves none of them,
// and without a caller's transaction the whole is one commit.
sqlite::Result<Object> insert_object(sqlite::Connection& conn, std::string_view id,
                                     std::string_view type, std::string_view title,
                                     std::optional<std::string_view> content,
                                     std::optional<std::string_view> props,
                                     std::optional<std::string_view> parent_id);

// insert_object under a fresh random version-4 UUID (canonical lower case).
sqlite::Result<Object> create_object(sqlite::Connection& conn, std::string_view type,
                                     std::string_view title,
                                     std::optional<std::string_view> content,
                                     std::optional<std::string_view> props,
                                     std::optional<std::string_view> parent_id);

// Removes the hidden members from a props text. When the text is a JSON object
// holding one, answers the rest written compact with keys in ascending byte
// order at every level; otherwise (not JSON, not an object, no hidden member)
// answers the text unchanged, byte for byte. Never fails.
std::string strip_hidden_props(std::string_view props);

}  // namespace corvane::objects
