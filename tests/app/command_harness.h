// Drives dispatch_command the way the shell does and captures the answer.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "common/json.h"

namespace corvane::testing {

// The captured answer of one request, in a printable form: the compact JSON of
// a success, or "error: {text}".
class AnswerBox {
 public:
  void set(const app::Answer& answer) {
    std::lock_guard lock(mutex_);
    text_ = answer ? json::write(*answer) : "error: " + answer.error();
    ++count_;
    cv_.notify_all();
  }
  std::optional<std::string> text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::string wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return text_.has_value(); });
    return *text_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<std::string> text_;
  int count_ = 0;
};

struct Sent {
  bool dispatched = false;
  std::shared_ptr<AnswerBox> box;
};

// Sends `name` with the JSON text `payload` from a window labelled "main".
inline Sent send(app::AppHandle& handle, const std::string& name, const std::string& payload,
                 const app::CommandTable& table = app::command_table(),
                 bool from_window = true) {
  auto box = std::make_shared<AnswerBox>();
  app::Request req;
  req.name = name;
  auto parsed = json::parse(payload);
  req.payload = parsed ? *parsed : json::Value();
  if (from_window) req.window = app::CallingWindow{"main"};
  req.responder = std::make_shared<app::Responder>([box](app::Answer a) { box->set(a); });
  bool dispatched = app::dispatch_command(handle, std::move(req), table);
  return {dispatched, box};
}

// Sends a request and answers like the shell: the command's answer, or
// "error: Command {} not found" when it was not dispatched.
inline std::string call(app::AppHandle& handle, const std::string& name, const std::string& payload,
                        const app::CommandTable& table = app::command_table()) {
  auto sent = send(handle, name, payload, table);
  if (!sent.dispatched) return "error: " + app::not_found_text(name);
  return sent.box->wait();
}

// A handle whose data home is `data_home` and whose resource folder is
// `resource_dir` (each none when empty).
inline std::unique_ptr<app::AppHandle> make_handle(std::string data_home = "/tmp/corvane-test-home",
                                                   std::string resource_dir = {}) {
  class FixedPaths : public app::PathService {
   public:
    FixedPaths(std::string home, std::string resources) : home_(std::move(home)), resources_(std::move(resources)) {}
    std::optional<std::filesystem::path> data_home() const override { return given(home_); }
    std::optional<std::filesystem::path> resource_dir() const override { return given(resources_); }

   private:
    static std::optional<std::filesystem::path> given(const std::string& p) {
      if (p.empty()) return std::nullopt;
      return std::filesystem::path(p);
    }
    std::string home_;
    std::string resources_;
  };
  return std::make_unique<app::AppHandle>(std::make_unique<FixedPaths>(std::move(data_home), std::move(resource_dir)));
}

}  // namespace corvane::testing
