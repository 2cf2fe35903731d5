// Backlinks: the live objects whose content links to a given object.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::objects {

// One object that links to another, with the kind of its relation.
struct Backlink {
  Object object;     // props as stored, the hidden member included
  std::string kind;  // "links_to"

  // The ten keys of the object's JSON form, then `kind`.
  json::Value to_json() const;
};

// Every live object with a `links_to` relation to `id`, the most recently
// updated first (ties in the database's order). An id that no object has gives
// an empty list. Reads only; opens no transaction.
sqlite::Result<std::vector<Backlink>> get_backlinks(sqlite::Connection& conn, std::string_view id);

}  // namespace corvane::objects
