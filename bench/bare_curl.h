// The bare libcurl transfer of a baseline: one easy handle that trusts the
// benchmark's CA as the program's HTTP client does (the CA file plus the
// system's certificate folder) and may pin host names to the loopback.
#pragma once

#include <curl/curl.h>

#include <string>

#include <benchmark/benchmark.h>

namespace corvane::bench {

class BareCurl {
 public:
  BareCurl(const std::string& url, const std::string& ca_file) : curl_(curl_easy_init()) {
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl_, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  BareCurl(const BareCurl&) = delete;
  BareCurl& operator=(const BareCurl&) = delete;
  ~BareCurl() {
    curl_slist_free_all(pins_);
    curl_easy_cleanup(curl_);
  }

  CURL* get() { return curl_; }

  // One pin: `option` is CURLOPT_RESOLVE ("host:port:address") or
  // CURLOPT_CONNECT_TO ("host:port:address:port").
  void pin(CURLoption option, const std::string& entry) {
    pins_ = curl_slist_append(pins_, entry.c_str());
    curl_easy_setopt(curl_, option, pins_);
  }

  // Runs the transfer; a failure skips the benchmark with curl's text.
  bool perform(benchmark::State& state) {
    const CURLcode rc = curl_easy_perform(curl_);
    if (rc != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(rc));
      return false;
    }
    return true;
  }

 private:
  CURL* curl_;
  curl_slist* pins_ = nullptr;
};

}  // namespace corvane::bench
