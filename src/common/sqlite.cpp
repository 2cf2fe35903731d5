#include "common/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "common/text.h"

namespace corvane::sqlite {

static_assert(OpenOptions{}.flags ==
              (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));

namespace {

Error sqlite_error(sqlite3* db, int rc) {
  // sqlite3_errmsg describes the connection's most recent failure; it only
  // belongs to `rc` when the codes agree (a call that failed before reaching
  // the connection leaves an older message there).
  if (db != nullptr && (sqlite3_extended_errcode(db) & 0xff) == (rc & 0xff)) {
    return {Error::Kind::Sqlite, rc, sqlite3_errmsg(db)};
  }
  return {Error::Kind::Sqlite, rc, sqlite3_errstr(rc)};
}

Error misuse(std::string message) {
  return {Error::Kind::Sqlite, SQLITE_MISUSE, std::move(message)};
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

bool is_blank_sql(std::string_view sql) {
  return sql.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// Prepares exactly one statement. A tail that holds another statement is
// refused rather than silently dropped, as sqlite3_prepare would.
Result<sqlite3_stmt*> prepare_one(sqlite3* db, std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(
        Error{Error::Kind::Sqlite, SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG)});
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    return std::unexpected(sqlite_error(db, rc));
  }
  if (stmt == nullptr) {
    return std::unexpected(misuse("no SQL statement to prepare"));
  }
  const std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
  if (!is_blank_sql(rest)) {
    // The rest may be only comments, which prepare to nothing.
    sqlite3_stmt* second = nullptr;
    rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &second, nullptr);
    if (rc != SQLITE_OK || second != nullptr) {
      Error e = rc != SQLITE_OK ? sqlite_error(db, rc)
                                : misuse("more than one SQL statement given to prepare");
      sqlite3_finalize(second);
      sqlite3_finalize(stmt);
      return std::unexpected(std::move(e));
    }
  }
  return stmt;
}

}  // namespace

// ------------------------------------------------------------------ Error

std::string Error::to_string() const {
  switch (kind) {
    case Kind::Sqlite:
      return message.empty() ? std::string(sqlite3_errstr(code)) : message;
    case Kind::QueryReturnedNoRows:
      return "Query returned no rows";
    case Kind::InvalidQuery:
      return "Query is not read-only";
    case Kind::InvalidParameterName:
      return "Invalid parameter name: " + message;
    case Kind::InvalidColumnType:
    case Kind::InvalidPath:
      return message;
  }
  return message;
}

// -------------------------------------------------------- StatementCache

// Holds idle prepared statements, most recently returned first. A statement
// in use is not in the cache at all, so two simultaneous borrowers of one SQL
// text never share a sqlite3_stmt: the second one misses and prepares its own.
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() {
    for (auto& entry : entries_) {
      sqlite3_finalize(entry.second);
    }
  }

  // Removes and returns the idle statement for `sql`, or nullptr.
  sqlite3_stmt* take(std::string_view sql) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == sql) {
        sqlite3_stmt* stmt = it->second;
        entries_.erase(it);
        return stmt;
      }
    }
    return nullptr;
  }

  void give_back(std::string sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == sql) {
        // A second borrower of the same SQL came back first; one copy is
        // enough, and the returning one becomes the most recent.
        sqlite3_finalize(it->second);
        entries_.erase(it);
        break;
      }
    }
    entries_.emplace_front(std::move(sql), stmt);
    while (entries_.size() > capacity_) {
      sqlite3_finalize(entries_.back().second);
      entries_.pop_back();
    }
  }

 private:
  const std::size_t capacity_;
  std::list<std::pair<std::string, sqlite3_stmt*>> entries_;
};

// -------------------------------------------------------------------- Row

namespace {

Error column_type_error(sqlite3_stmt* stmt, int index, const char* wanted) {
  const char* name = sqlite3_column_name(stmt, index);
  return {Error::Kind::InvalidColumnType, 0,
          fmt::format("Invalid column type {} at index {} (column `{}`), expected {}",
                      storage_class_name(sqlite3_column_type(stmt, index)), index,
                      name != nullptr ? name : "", wanted)};
}

std::optional<Error> check_index(sqlite3_stmt* stmt, int index) {
  const int count = sqlite3_column_count(stmt);
  if (index < 0 || index >= count) {
    return Error{Error::Kind::InvalidColumnType, 0,
                 fmt::format("Invalid column index {}: the row has {} columns", index, count)};
  }
  return std::nullopt;
}

std::string column_text(sqlite3_stmt* stmt, int index) {
  return std::string(Row(stmt).text_view(index));
}

}  // namespace

int Row::column_count() const { return sqlite3_column_count(stmt_); }

bool Row::is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

Row::Storage Row::storage(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return Storage::Integer;
    case SQLITE_FLOAT:
      return Storage::Real;
    case SQLITE_TEXT:
      return Storage::Text;
    case SQLITE_BLOB:
      return Storage::Blob;
    default:
      return Storage::Null;
  }
}

std::int64_t Row::int_value(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string_view Row::text_view(int index) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int n = sqlite3_column_bytes(stmt_, index);
  return p != nullptr ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

Result<std::int64_t> Row::get_int(int index) const {
  if (auto e = check_index(stmt_, index)) {
    return std::unexpected(std::move(*e));
  }
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) {
    return std::unexpected(column_type_error(stmt_, index, "INTEGER"));
  }
  return sqlite3_column_int64(stmt_, index);
}

Result<double> Row::get_double(int index) const {
  if (auto e = check_index(stmt_, index)) {
    return std::unexpected(std::move(*e));
  }
  const int type = sqlite3_column_type(stmt_, index);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    return std::unexpected(column_type_error(stmt_, index, "REAL"));
  }
  return sqlite3_column_double(stmt_, index);
}

Result<std::string> Row::get_text(int index) const {
  if (auto e = check_index(stmt_, index)) {
    return std::unexpected(std::move(*e));
  }
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) {
    return std::unexpected(column_type_error(stmt_, index, "TEXT"));
  }
  return column_text(stmt_, index);
}

Result<std::optional<std::int64_t>> Row::get_opt_int(int index) const {
  if (auto e = check_index(stmt_, index)) {
    return std::unexpected(std::move(*e));
  }
  const int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) {
    return std::nullopt;
  }
  if (type != SQLITE_INTEGER) {
    return std::unexpected(column_type_error(stmt_, index, "INTEGER or NULL"));
  }
  return sqlite3_column_int64(stmt_, index);
}

Result<std::optional<std::string>> Row::get_opt_text(int index) const {
  if (auto e = check_index(stmt_, index)) {
    return std::unexpected(std::move(*e));
  }
  const int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) {
    return std::nullopt;
  }
  if (type != SQLITE_TEXT) {
    return std::unexpected(column_type_error(stmt_, index, "TEXT or NULL"));
  }
  return column_text(stmt_, index);
}

Result<std::vector<unsigned char>> Row::get_blob(int index) const {
  if (auto e = check_index(stmt_, index)) {
    return std::unexpected(std::move(*e));
  }
  if (sqlite3_column_type(stmt_, index) != SQLITE_BLOB) {
    return std::unexpected(column_type_error(stmt_, index, "BLOB"));
  }
  const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, index));
  const int n = sqlite3_column_bytes(stmt_, index);
  // A zero-length blob comes back as a null pointer.
  if (p == nullptr) {
    return std::vector<unsigned char>();
  }
  return std::vector<unsigned char>(p, p + n);
}

// -------------------------------------------------------------- Statement

Statement::Statement(sqlite3_stmt* stmt, StatementCache* cache, std::string sql)
    : stmt_(stmt), cache_(cache), sql_(std::move(sql)) {}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      cache_(std::exchange(other.cache_, nullptr)),
      sql_(std::move(other.sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Statement old(std::move(*this));
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_ = std::exchange(other.cache_, nullptr);
    sql_ = std::move(other.sql_);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ == nullptr) {
    return;
  }
  if (cache_ != nullptr) {
    cache_->give_back(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

namespace {

// SQLite reads a null text or blob pointer as NULL, so empty values need a
// pointer of their own to stay empty rather than turn into NULL.
constexpr char kEmpty[] = "";

int bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
  return sqlite3_bind_text64(stmt, index, text.empty() ? kEmpty : text.data(), text.size(),
                             SQLITE_TRANSIENT, SQLITE_UTF8);
}

int bind_value(sqlite3_stmt* stmt, int index, const Param& value) {
  struct Binder {
    sqlite3_stmt* stmt;
    int index;
    int operator()(std::nullptr_t) const { return sqlite3_bind_null(stmt, index); }
    int operator()(std::int64_t v) const { return sqlite3_bind_int64(stmt, index, v); }
    int operator()(double v) const { return sqlite3_bind_double(stmt, index, v); }
    int operator()(std::string_view v) const { return bind_text(stmt, index, v); }
    int operator()(const std::string& v) const { return bind_text(stmt, index, v); }
    int operator()(const Blob& v) const {
      if (v.bytes.empty()) {
        return sqlite3_bind_zeroblob(stmt, index, 0);
      }
      return sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
    }
    int operator()(const std::optional<std::string>& v) const {
      return v ? bind_text(stmt, index, *v) : sqlite3_bind_null(stmt, index);
    }
    int operator()(const std::optional<std::int64_t>& v) const {
      return v ? sqlite3_bind_int64(stmt, index, *v) : sqlite3_bind_null(stmt, index);
    }
    int operator()(const char* v) const {
      return v != nullptr ? bind_text(stmt, index, v) : sqlite3_bind_null(stmt, index);
    }
  };
  return std::visit(Binder{stmt, index}, value);
}

template <class Range>
Result<void> bind_all(sqlite3_stmt* stmt, const Range& params) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const int expected = sqlite3_bind_parameter_count(stmt);
  if (params.size() != static_cast<std::size_t>(expected)) {
    // SQLite would leave missing parameters NULL and refuse extra ones only
    // at the first index past the end; a count mismatch is always a mistake.
    return std::unexpected(
        Error{Error::Kind::Sqlite, SQLITE_RANGE,
              fmt::format("wrong number of parameters: {} given, the statement takes {}",
                          params.size(), expected)});
  }
  int index = 1;
  for (const Param& p : params) {
    const int rc = bind_value(stmt, index, p);
    if (rc != SQLITE_OK) {
      Error e = sqlite_error(sqlite3_db_handle(stmt), rc);
      sqlite3_clear_bindings(stmt);
      return std::unexpected(std::move(e));
    }
    ++index;
  }
  return {};
}

}  // namespace

Result<void> Statement::bind(Params params) { return bind_all(stmt_, params); }

Result<void> Statement::bind(const std::vector<Param>& params) { return bind_all(stmt_, params); }

Result<void> Statement::bind_at(int index, const Param& value) {
  if (sqlite3_stmt_busy(stmt_) != 0) {
    sqlite3_reset(stmt_);
  }
  const int rc = bind_value(stmt_, index, value);
  if (rc != SQLITE_OK) {
    return std::unexpected(sqlite_error(sqlite3_db_handle(stmt_), rc));
  }
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    return true;
  }
  if (rc == SQLITE_DONE) {
    return false;
  }
  return std::unexpected(sqlite_error(sqlite3_db_handle(stmt_), rc));
}

void Statement::reset() { sqlite3_reset(stmt_); }

Result<std::int64_t> Statement::execute() {
  sqlite3* db = sqlite3_db_handle(stmt_);
  for (;;) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      continue;
    }
    if (rc == SQLITE_DONE) {
      break;
    }
    // Read the message before the reset, which would otherwise be the last
    // call on the connection.
    Error e = sqlite_error(db, rc);
    sqlite3_reset(stmt_);
    return std::unexpected(std::move(e));
  }
  const std::int64_t changed = sqlite3_changes64(db);
  sqlite3_reset(stmt_);
  return changed;
}

bool Statement::readonly() const { return sqlite3_stmt_readonly(stmt_) != 0; }

// ------------------------------------------------------------- Connection

Connection::Connection(sqlite3* db)
    : db_(db), cache_(std::make_unique<StatementCache>(kStatementCacheCapacity)) {}

Connection::~Connection() {
  cache_.reset();
  sqlite3_close_v2(db_);
}

// SQLite's own time-out sleeps ever longer between tries (up to 100 ms) and
// counts the sleeps it asked for, not the time that passed. A lock held by
// another connection for a commit of 150 ms then costs the waiter 230 ms, and
// the window that waits answers that much later. Here the lock is tried again
// every millisecond for the first 100 ms and every 5 ms after that, until the
// time-out has passed by the clock.
int Connection::wait_while_busy(void* self, int tries) {
  auto* conn = static_cast<Connection*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) {
    conn->busy_since_ = now;
  }
  const auto waited = now - conn->busy_since_;
  if (waited >= conn->busy_timeout_) {
    return 0;
  }
  const std::chrono::steady_clock::duration step =
      waited < std::chrono::milliseconds(100) ? std::chrono::milliseconds(1) : std::chrono::milliseconds(5);
  std::this_thread::sleep_for(std::min(step, conn->busy_timeout_ - waited));
  return 1;
}

void Connection::set_busy_timeout(int ms) {
  busy_timeout_ = std::chrono::milliseconds(ms);
  if (ms > 0) {
    sqlite3_busy_handler(db_, &Connection::wait_while_busy, this);
  } else {
    sqlite3_busy_handler(db_, nullptr, nullptr);
  }
}

Result<std::unique_ptr<Connection>> Connection::open(std::string_view path,
                                                      const OpenOptions& options) {
  if (const auto nul = path.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(Error{Error::Kind::InvalidPath, 0,
                                 fmt::format("path contains a NUL byte at offset {}", nul)});
  }
  if (!common::is_valid_utf8(path)) {
    return std::unexpected(Error{Error::Kind::InvalidPath, 0, "path is not valid UTF-8"});
  }
  const std::string c_path(path);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(c_path.c_str(), &db, options.flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = db != nullptr ? sqlite_error(db, sqlite3_extended_errcode(db))
                            : Error{Error::Kind::Sqlite, rc, sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  std::unique_ptr<Connection> conn(new Connection(db));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, kMaxVariableNumber);
  if (options.busy_timeout_ms) {
    conn->set_busy_timeout(*options.busy_timeout_ms);
  }
  if (options.foreign_keys) {
    if (auto r = conn->execute_batch("PRAGMA foreign_keys = ON"); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  return conn;
}

Result<void> Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  char* errmsg = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &errmsg);
  if (rc != SQLITE_OK) {
    Error e{Error::Kind::Sqlite, rc, errmsg != nullptr ? errmsg : sqlite3_errstr(rc)};
    sqlite3_free(errmsg);
    return std::unexpected(std::move(e));
  }
  return {};
}

Result<std::int64_t> Connection::execute(std::string_view sql, Params params) {
  auto stmt = prepare_cached(sql);
  if (!stmt) {
    return std::unexpected(std::move(stmt.error()));
  }
  if (auto b = stmt->bind(params); !b) {
    return std::unexpected(std::move(b.error()));
  }
  return stmt->execute();
}

Result<std::int64_t> Connection::execute(std::string_view sql, const std::vector<Param>& params) {
  auto stmt = prepare_cached(sql);
  if (!stmt) {
    return std::unexpected(std::move(stmt.error()));
  }
  if (auto b = stmt->bind(params); !b) {
    return std::unexpected(std::move(b.error()));
  }
  return stmt->execute();
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  if (sqlite3_stmt* idle = cache_->take(sql)) {
    return Statement(idle, cache_.get(), std::string(sql));
  }
  auto stmt = prepare_one(db_, sql);
  if (!stmt) {
    return std::unexpected(std::move(stmt.error()));
  }
  return Statement(*stmt, cache_.get(), std::string(sql));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  auto stmt = prepare_one(db_, sql);
  if (!stmt) {
    return std::unexpected(std::move(stmt.error()));
  }
  return Statement(*stmt, nullptr, std::string());
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// ------------------------------------------------------------ Transaction

Result<Transaction> Transaction::begin(Connection& conn, Mode mode) {
  const char* sql = mode == Mode::Immediate   ? "BEGIN IMMEDIATE"
                    : mode == Mode::Exclusive ? "BEGIN EXCLUSIVE"
                                              : "BEGIN DEFERRED";
  // BEGIN and COMMIT run through the statement cache: short transactions run
  // often, and parsing them each time costs about as much as a point read.
  if (auto r = conn.execute(sql); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return Transaction(&conn);
}

Transaction::Transaction(Transaction&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

Transaction::~Transaction() {
  if (conn_ == nullptr) {
    return;
  }
  // SQLite ends the transaction itself after some failures (a full disk, an
  // ON CONFLICT ROLLBACK); a ROLLBACK then would only fail.
  if (!conn_->in_transaction()) {
    return;
  }
  if (auto r = conn_->execute_batch("ROLLBACK"); !r) {
    std::fprintf(stderr, "transaction rollback failed: %s\n", r.error().to_string().c_str());
  }
}

Result<void> Transaction::commit() {
  if (conn_ == nullptr) {
    return std::unexpected(misuse("transaction already finished"));
  }
  // On failure (a deferred foreign key violation, a busy database) the
  // transaction stays open and the guard stays armed, so the destructor rolls
  // it back instead of leaving the connection inside it.
  if (auto r = conn_->execute("COMMIT"); !r) {
    return std::unexpected(std::move(r.error()));
  }
  conn_ = nullptr;
  return {};
}

Result<void> Transaction::rollback() {
  if (conn_ == nullptr) {
    return std::unexpected(misuse("transaction already finished"));
  }
  Connection* conn = std::exchange(conn_, nullptr);
  if (!conn->in_transaction()) {
    return {};
  }
  return conn->execute_batch("ROLLBACK");
}

// -------------------------------------------------------------- Savepoint

namespace {

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  out += '"';
  return out;
}

}  // namespace

Result<Savepoint> Savepoint::begin(Connection& conn, std::string name) {
  if (auto r = conn.execute_batch("SAVEPOINT " + quote_identifier(name)); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return Savepoint(&conn, std::move(name));
}

Savepoint::Savepoint(Savepoint&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), name_(std::move(other.name_)) {}

Savepoint::~Savepoint() {
  if (conn_ == nullptr || !conn_->in_transaction()) {
    return;
  }
  const std::string quoted = quote_identifier(name_);
  auto r = conn_->execute_batch("ROLLBACK TO SAVEPOINT " + quoted);
  if (r) {
    // After ROLLBACK TO the savepoint still exists (and, when it was the
    // outermost, so does the transaction); releasing it ends both, with
    // nothing left to commit.
    r = conn_->execute_batch("RELEASE SAVEPOINT " + quoted);
  }
  if (!r) {
    std::fprintf(stderr, "savepoint rollback failed: %s\n", r.error().to_string().c_str());
  }
}

Result<void> Savepoint::release() {
  if (conn_ == nullptr) {
    return std::unexpected(misuse("savepoint already released"));
  }
  if (auto r = conn_->execute_batch("RELEASE SAVEPOINT " + quote_identifier(name_)); !r) {
    return r;
  }
  conn_ = nullptr;
  return {};
}

}  // namespace corvane::sqlite
