// The tag, type and project-document commands: their command functions and
// their command-table entries.
//
// Each command function locks AppState for its whole run (a lock that a failed
// task left poisoned is taken all the same) and answers its value or the error
// text the page receives.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/states.h"
#include "objects/object.h"
#include "objects/types.h"

namespace corvane::objects {

// The object with its `tags` replaced (see tags.h), or none for an unknown id.
std::expected<std::optional<Object>, std::string> set_tags(app::AppState& state,
                                                           const std::string& id,
                                                           const std::vector<std::string>& tags);

// Every distinct tag in use, sorted.
std::expected<std::vector<std::string>, std::string> list_all_tags(app::AppState& state);

// Every type, sorted by name.
std::expected<std::vector<ObjectType>, std::string> list_types(app::AppState& state);

// Stores the type after the plugin namespace rule (checked only with a plugin
// id) and answers the stored row.
std::expected<ObjectType, std::string> upsert_type(app::AppState& state, const std::string& name,
                                                   const std::string& schema,
                                                   const std::optional<std::string>& icon,
                                                   const std::optional<std::string>& color,
                                                   const std::optional<std::string>& plugin_id);

// The object moved to `new_type`; "not_found", "conflict" or the database's text.
std::expected<Object, std::string> set_object_type(
    app::AppState& state, const std::string& id, const std::string& new_type,
    std::optional<std::int64_t> expected_updated_at);

// The command-table entries of set_tags, list_all_tags, list_types,
// upsert_type, set_object_type and project_document.
std::span<const app::CommandEntry> type_tag_commands();

}  // namespace corvane::objects
