// The read of the relations that touch any of a list of objects. (The read for
// one object is relation_triples_of, lifecycle.h.)
#pragma once

#include <string>
#include <vector>

#include "common/sqlite.h"
#include "objects/relations.h"

namespace corvane::objects {

// Every relation in which any of `ids` is either end, each once, in the
// database's order; duplicate ids are harmless. An empty list answers an empty
// list without touching the database. The ids are bound twice (one placeholder
// list per end), so more than kMaxVariableNumber / 2 = 16,383 ids fail with
// the database's "too many SQL variables" error. Reads only; opens no
// transaction.
sqlite::Result<std::vector<Relation>> list_relations_bulk(sqlite::Connection& conn,
                                                          const std::vector<std::string>& ids);

}  // namespace corvane::objects
