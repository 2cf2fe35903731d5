// Opening a URL with the user's default handler (for an https URL, the
// default browser), and bringing the main window forward: the desktop
// services a browser sign-in needs. The shell registers both as managed
// states; back-end tests register the recording doubles below.
#pragma once

#include <expected>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::app {

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands `url` to the default handler and returns once it has been launched
  // (not when the handler is done). Error: the desktop's own text. Any thread.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
};

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Un-minimises, shows and focuses the main window; nothing when there is
  // none. Returns at once (the work is posted to the main loop). Any thread.
  virtual void show_main_window() = 0;
};

// Records every URL; `follow`, when set, runs for each one on its own thread
// (as a browser would fetch the page while the caller goes on waiting);
// `fail_with` makes every call fail with that text instead. Threads started for
// `follow` are joined when the opener goes.
class RecordingOpener : public Opener {
 public:
  using Follow = std::function<void(const std::string& url)>;
  ~RecordingOpener() override;

  std::expected<void, std::string> open_url(const std::string& url) override;

  void follow(Follow follow);
  void fail_with(std::optional<std::string> error);
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  Follow follow_;
  std::optional<std::string> failure_;
  std::vector<std::thread> browsers_;
};

// Counts the calls.
class RecordingMainWindow : public MainWindow {
 public:
  void show_main_window() override { shown_.fetch_add(1); }
  int shown() const { return shown_.load(); }

 private:
  std::atomic<int> shown_{0};
};

}  // namespace corvane::app
