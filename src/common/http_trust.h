// The certificates the HTTP client trusts, read into one store per set of
// sources and shared by every request, instead of parsed again for each one
// (reading a PEM file costs far more than the rest of a loopback request, and
// the system bundle takes milliseconds). A store is read again once it is a
// day old, as libcurl's own cache does, so that a change to the system's
// certificates reaches a program that runs for long.
//
// Internal to the HTTP client (common/http.cpp).
#pragma once

#include <openssl/x509_vfy.h>

#include <expected>
#include <memory>
#include <string>

namespace corvane::common {

struct TrustSources {
  std::string ca_file;  // PEM file of trusted certificates; empty for none
  std::string ca_path;  // folder of hashed certificate links; empty for none
  bool operator==(const TrustSources&) const = default;
};

struct TrustStoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustStoreRef = std::unique_ptr<X509_STORE, TrustStoreFree>;

// A reference of the caller's own to the shared store of `sources`, read now
// when there is none yet or it is a day old. The store carries the flags
// libcurl gives a store it reads itself: issuers are looked for among the
// trusted certificates first, and a trusted intermediate certificate ends a
// chain as a root does. Nothing changes a store once it is shared.
// Error: "error setting certificate file: {file}" or "error setting
// certificate path: {folder}"; a failed read is not kept, so the next request
// tries again. Any thread.
std::expected<TrustStoreRef, std::string> shared_trust_store(const TrustSources& sources);

}  // namespace corvane::common
