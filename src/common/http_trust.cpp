#include "common/http_trust.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include <fmt/format.h>

namespace corvane::common {
namespace {

// libcurl's default lifetime of its own cache of trusted certificates.
constexpr std::chrono::hours kStoreLifetime{24};

struct Cached {
  TrustSources sources;
  TrustStoreRef store;
  std::chrono::steady_clock::time_point read_at;
};

std::expected<TrustStoreRef, std::string> read_store(const TrustSources& sources) {
  TrustStoreRef store(X509_STORE_new());
  if (!store) {
    return std::unexpected(std::string("out of memory"));
  }
  if (!sources.ca_file.empty() && X509_STORE_load_file(store.get(), sources.ca_file.c_str()) != 1) {
    return std::unexpected(fmt::format("error setting certificate file: {}", sources.ca_file));
  }
  if (!sources.ca_path.empty() && X509_STORE_load_path(store.get(), sources.ca_path.c_str()) != 1) {
    return std::unexpected(fmt::format("error setting certificate path: {}", sources.ca_path));
  }
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

TrustStoreRef new_reference(X509_STORE* store) {
  X509_STORE_up_ref(store);
  return TrustStoreRef(store);
}

}  // namespace

std::expected<TrustStoreRef, std::string> shared_trust_store(const TrustSources& sources) {
  static std::mutex mutex;
  static std::vector<Cached> cache;  // guarded by mutex; one entry per set of sources in use
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex);
  auto it = std::find_if(cache.begin(), cache.end(), [&](const Cached& c) { return c.sources == sources; });
  if (it != cache.end() && now - it->read_at < kStoreLifetime) {
    return new_reference(it->store.get());
  }
  // Read under the lock: requests that need the same store wait for this
  // one reading instead of each reading it.
  auto fresh = read_store(sources);
  if (!fresh) {
    return std::unexpected(fresh.error());
  }
  if (it == cache.end()) {
    it = cache.insert(cache.end(), Cached{sources, nullptr, now});
  }
  it->store = std::move(*fresh);
  it->read_at = now;
  return new_reference(it->store.get());
}

}  // namespace corvane::common
