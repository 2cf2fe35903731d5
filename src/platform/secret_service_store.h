// The secret store on the desktop's Secret Service (libsecret), in the user's
// default collection, under the schema "com.corvane.Credential" with the
// string attributes `service` and `account`.
//
// Calls are asynchronous: they run on a thread of the store's own that turns a
// GLib main context, so they need no main loop of the caller's and never block
// it. Each call first reaches the service; failing that is Unavailable with
// the service's text (no session bus, say). Completions run on the store's
// thread.
#pragma once

#include <functional>
#include <memory>

#include "app/secret_store.h"

namespace corvane::platform {

class SecretServiceStore : public app::SecretStore {
 public:
  SecretServiceStore();
  ~SecretServiceStore() override;
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  void read(app::SecretEntry entry, std::function<void(app::SecretResult<std::string>)> done) override;
  void write(app::SecretEntry entry, std::string secret,
             std::function<void(app::SecretResult<void>)> done) override;
  void remove(app::SecretEntry entry, std::function<void(app::SecretResult<void>)> done) override;

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace corvane::platform
