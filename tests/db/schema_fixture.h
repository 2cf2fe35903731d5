// Small helpers for the database tests: a temporary folder, files at a chosen
// schema version, and reading result rows as text.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/sqlite.h"
#include "db/database.h"

namespace corvane::db::testing {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-db-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Opens `path` (":memory:" by default) and runs the steps up to `version`.
inline std::unique_ptr<sqlite::Connection> open_at_version(int version,
                                                           std::string_view path = ":memory:") {
  auto conn = sqlite::Connection::open(path);
  if (!conn) {
    ADD_FAILURE() << "open failed: " << conn.error().to_string();
    return nullptr;
  }
  if (auto r = run_migrations_to(**conn, version); !r) {
    ADD_FAILURE() << "migrating to " << version << " failed: " << r.error().to_string();
  }
  return std::move(*conn);
}

using Rows = std::vector<std::vector<std::string>>;

// Every row of `sql`, each value as SQLite's text form and NULL as "NULL".
inline Rows query(sqlite::Connection& conn, std::string_view sql) {
  Rows rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()), &stmt,
                         nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(conn.handle()) << " in " << sql;
    return rows;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      row.emplace_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    ADD_FAILURE() << "step failed: " << sqlite3_errmsg(conn.handle()) << " in " << sql;
  }
  sqlite3_finalize(stmt);
  return rows;
}

// The first column of every row.
inline std::vector<std::string> column(sqlite::Connection& conn, std::string_view sql) {
  std::vector<std::string> out;
  for (auto& row : query(conn, sql)) {
    out.push_back(row.at(0));
  }
  return out;
}

// The first column of the first row, or "<no row>".
inline std::string scalar(sqlite::Connection& conn, std::string_view sql) {
  auto rows = query(conn, sql);
  return rows.empty() ? "<no row>" : rows.front().at(0);
}

// The stored schema of a type, as its JSON text.
inline std::string schema_of(sqlite::Connection& conn, const std::string& type) {
  return scalar(conn, "SELECT schema FROM types WHERE name = '" + type + "'");
}

// Runs statements that must succeed.
inline void exec(sqlite::Connection& conn, std::string_view sql) {
  auto r = conn.execute_batch(sql);
  ASSERT_TRUE(r) << r.error().to_string() << " in " << sql;
}

}  // namespace corvane::db::testing
