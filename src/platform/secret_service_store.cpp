/*
 * Turns each read, write and removal of a credential into a chain of GLib callbacks on one worker
 * thread. A public method packs its arguments into a heap-allocated Call and posts it; start_call
 * asks for the service, on_service picks the libsecret operation from the variant, and on_read,
 * on_written or on_removed reports through `done`. The Call travels as the raw user-data pointer,
 * and the last callback of the chain takes it back into a unique_ptr. A call does not wait for the
 * one before it, so two posted in a row may complete in either order.
 */
#include "platform/secret_service_store.h"

#include <libsecret/secret.h>

#include <thread>
#include <utility>
#include <variant>

namespace corvane::platform {
namespace {

constexpr const char* kSchemaName = "com.corvane.Credential";
constexpr const char* kServiceAttribute = "service";
constexpr const char* kAccountAttribute = "account";

const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = kSchemaName;
    // Matching goes by the two attributes alone; the schema name of a stored item is not compared.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

using ReadDone = std::function<void(app::SecretResult<std::string>)>;
using VoidDone = std::function<void(app::SecretResult<void>)>;

struct ReadCall {
  ReadDone done;
};
struct WriteCall {
  std::string secret;
  VoidDone done;
};
struct RemoveCall {
  VoidDone done;
};

// One call in flight: its entry, its attributes (pointing into the entry) and
// what to do. Owned by the GLib callbacks until it completes.
struct Call {
  app::SecretEntry entry;
  std::variant<ReadCall, WriteCall, RemoveCall> what;
  GHashTable* attributes = nullptr;

  // The table has no destroy functions: it borrows its keys and the character data of `entry`. It
  // is filled from the member, after the argument has been moved in, and `entry` must stay
  // unchanged while the call is in flight.
  Call(app::SecretEntry e, std::variant<ReadCall, WriteCall, RemoveCall> w) : entry(std::move(e)), what(std::move(w)) {
    attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>(kServiceAttribute), entry.service.data());
    g_hash_table_insert(attributes, const_cast<char*>(kAccountAttribute), entry.account.data());
  }
  ~Call() { g_hash_table_unref(attributes); }
  // A copy would hold pointers into the other call's entry and release the same table twice.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // Works for all three kinds of call, so on_service can report a failure without knowing which it
  // holds. The error may be moved because visit runs the lambda for one alternative only.
  void fail(app::SecretError error) {
    std::visit([&](auto& c) { c.done(std::unexpected(std::move(error))); }, what);
  }
};

// Takes ownership of `error`: the message is copied, then the GError is freed. Null is accepted
// and gives a generic text.
app::SecretError error_of(GError* error, app::SecretError::Kind kind) {
  app::SecretError out{kind, error != nullptr ? error->message : "unknown error"};
  if (error != nullptr) {
    g_error_free(error);
  }
  return out;
}

app::SecretError no_entry() { return {app::SecretError::Kind::NoEntry, "No matching entry found in secure storage"}; }

void on_read(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_finish(result, &error);
  auto& done = std::get<ReadCall>(call->what).done;
  // Null stands for a failure as well as for no match; only the GError tells them apart.
  if (secret == nullptr) {
    done(std::unexpected(error != nullptr ? error_of(error, app::SecretError::Kind::Failed) : no_entry()));
    return;
  }
  std::string text(secret);
  secret_password_free(secret);
  done(std::move(text));
}

void on_written(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  auto& done = std::get<WriteCall>(call->what).done;
  if (secret_password_store_finish(result, &error) == FALSE) {
    done(std::unexpected(error_of(error, app::SecretError::Kind::Failed)));
    return;
  }
  done({});
}

void on_removed(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  const gboolean removed = secret_password_clear_finish(result, &error);
  auto& done = std::get<RemoveCall>(call->what).done;
  // FALSE comes back for a failure too, so the error is tested before the flag.
  if (error != nullptr) {
    done(std::unexpected(error_of(error, app::SecretError::Kind::Failed)));
  } else if (removed == FALSE) {
    done(std::unexpected(no_entry()));
  } else {
    done({});
  }
}

// The service is reached; the call proper follows.
void on_service(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  GError* error = nullptr;
  SecretService* service = secret_service_get_finish(result, &error);
  if (service == nullptr) {
    // No callback follows a failure, so ownership is taken back here; on success the raw pointer
    // goes on to the next callback.
    std::unique_ptr<Call> owned(call);
    owned->fail(error_of(error, app::SecretError::Kind::Unavailable));
    return;
  }
  // Only reaching the service mattered; the password functions below take no service argument.
  g_object_unref(service);
  const SecretSchema* schema = credential_schema();
  if (std::holds_alternative<ReadCall>(call->what)) {
    secret_password_lookupv(schema, call->attributes, nullptr, &on_read, call);
  } else if (auto* write = std::get_if<WriteCall>(&call->what)) {
    // Text for people, e.g. service "sync" and account "main" give "sync (main)"; lookups use the
    // attributes instead.
    const std::string label = call->entry.service + " (" + call->entry.account + ")";
    secret_password_storev(schema, call->attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), write->secret.c_str(),
                           nullptr, &on_written, call);
  } else {
    secret_password_clearv(schema, call->attributes, nullptr, &on_removed, call);
  }
}

// Runs on the worker thread. Removing the source keeps it to one run; a second would start another
// chain on the same Call.
gboolean start_call(gpointer data) {
  secret_service_get(SECRET_SERVICE_NONE, nullptr, &on_service, data);
  return G_SOURCE_REMOVE;
}

gboolean quit_loop(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

struct SecretServiceStore::Worker {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  Worker() {
    thread = std::thread([this] {
      // Makes asynchronous calls started on this thread deliver their callbacks to this context
      // instead of the global default one.
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }
  ~Worker() {
    // The quit is queued as a source of the context, so it also takes effect when the thread has
    // not entered its loop yet. The join comes before the unrefs because the thread uses both
    // objects until it ends. A completion must not destroy the store: it runs on this very thread,
    // which cannot join itself.
    g_main_context_invoke(context, &quit_loop, loop);
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void post(std::unique_ptr<Call> call) {
    g_main_context_invoke(context, &start_call, call.release());
  }
};

SecretServiceStore::SecretServiceStore() : worker_(std::make_unique<Worker>()) {}

SecretServiceStore::~SecretServiceStore() = default;

void SecretServiceStore::read(app::SecretEntry entry, std::function<void(app::SecretResult<std::string>)> done) {
  worker_->post(std::make_unique<Call>(std::move(entry), ReadCall{std::move(done)}));
}

void SecretServiceStore::write(app::SecretEntry entry, std::string secret,
                               std::function<void(app::SecretResult<void>)> done) {
  worker_->post(std::make_unique<Call>(std::move(entry), WriteCall{std::move(secret), std::move(done)}));
}

void SecretServiceStore::remove(app::SecretEntry entry, std::function<void(app::SecretResult<void>)> done) {
  worker_->post(std::make_unique<Call>(std::move(entry), RemoveCall{std::move(done)}));
}

}  // namespace corvane::platform
