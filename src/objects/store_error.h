// The error of the store's edit operations (update, restore of a version,
// type change): the object is missing, the caller's expected version is stale,
// or the database failed.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "common/sqlite.h"

namespace corvane::objects {

struct StoreError {
  enum class Kind { Database, NotFound, Conflict };
  Kind kind = Kind::Database;
  sqlite::Error database;  // set for Kind::Database

  static StoreError not_found() { return {Kind::NotFound, {}}; }
  static StoreError conflict() { return {Kind::Conflict, {}}; }
  static StoreError from(sqlite::Error e) { return {Kind::Database, std::move(e)}; }

  // "not_found", "conflict", or the database error's own display text.
  std::string to_string() const {
    switch (kind) {
      case Kind::NotFound: return "not_found";
      case Kind::Conflict: return "conflict";
      case Kind::Database: break;
    }
    return database.to_string();
  }
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

}  // namespace corvane::objects
