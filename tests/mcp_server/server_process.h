// The MCP server program run as a child on pipes, as an agent runs it: the
// test writes lines to its standard input and reads lines from its output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"

namespace corvane::mcp_server::testing {

inline constexpr std::chrono::milliseconds kAnswerTimeout{20000};

// A tool's answer: the text of its one content item and its isError flag.
struct ToolAnswer {
  std::string text;
  bool is_error = false;
};

class ServerProcess {
 public:
  // Starts the program with exactly `env` ("NAME=value" entries) as its
  // environment.
  explicit ServerProcess(const std::vector<std::string>& env) {
    // A write to a server that has ended must fail, not end the test run.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> envp;
    for (const std::string& entry : env) {
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(CORVANE_MCP_BIN), nullptr};
    const int rc = ::posix_spawn(&pid_, CORVANE_MCP_BIN, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    errors_ = err[0];
    if (rc != 0) {
      ADD_FAILURE() << "posix_spawn failed: " << rc;
      pid_ = -1;
    }
  }

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  ~ServerProcess() {
    close_input();
    if (pid_ > 0 && !exit_code(kAnswerTimeout)) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    for (int fd : {from_child_, errors_}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }

  void send(std::string_view line) {
    std::string data(line);
    data.push_back('\n');
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(to_child_, data.data() + done, data.size() - done);
      if (n <= 0) {
        ADD_FAILURE() << "write to the server failed";
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  // The next output line, or none when the output ends or nothing comes in
  // time.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = kAnswerTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{from_child_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char chunk[65536];
      const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
      if (n <= 0) {
        return std::nullopt;
      }
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Sends a request with a fresh numeric id and answers the parsed reply
  // (null when none came).
  json::Value request(std::string_view method, json::Value params = json::Object{}) {
    json::Object message{{"jsonrpc", "2.0"}, {"id", ++last_id_}, {"method", method}};
    message.emplace_back("params", std::move(params));
    send(json::write(json::Value(std::move(message))));
    auto line = read_line();
    if (!line) {
      ADD_FAILURE() << "no answer to " << method;
      return nullptr;
    }
    auto reply = json::parse(*line);
    if (!reply) {
      ADD_FAILURE() << "answer is not JSON: " << *line;
      return nullptr;
    }
    return std::move(*reply);
  }

  // Calls a tool and answers its text and error flag.
  ToolAnswer tool(std::string_view name, json::Object arguments = {}) {
    json::Object params{{"name", name}};
    params.emplace_back("arguments", json::Value(std::move(arguments)));
    json::Value reply = request("tools/call", std::move(params));
    const json::Value* result = reply.find("result");
    if (result == nullptr) {
      ADD_FAILURE() << "no result: " << json::write(reply);
      return {};
    }
    const json::Value& item = result->find("content")->as_array().at(0);
    return {item.find("text")->as_string(), result->find("isError")->as_bool()};
  }

  // A tool's successful answer read as JSON (null after a failure).
  json::Value tool_json(std::string_view name, json::Object arguments = {}) {
    ToolAnswer answer = tool(name, std::move(arguments));
    EXPECT_FALSE(answer.is_error) << name << ": " << answer.text;
    auto value = json::parse(answer.text);
    return value ? std::move(*value) : json::Value(nullptr);
  }

  void close_input() {
    if (to_child_ >= 0) {
      ::close(to_child_);
      to_child_ = -1;
    }
  }

  // The exit status once the program has ended within `timeout`.
  std::optional<int> exit_code(std::chrono::milliseconds timeout = kAnswerTimeout) {
    if (status_) {
      return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        break;
      }
      ::usleep(2000);
    }
    return std::nullopt;
  }

  // What the program wrote to its error stream. REQUIRES: it has ended.
  std::string error_text() {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(errors_, chunk, sizeof chunk)) > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int errors_ = -1;
  std::string pending_;
  std::int64_t last_id_ = 0;
  std::optional<int> status_;
};

}  // namespace corvane::mcp_server::testing
