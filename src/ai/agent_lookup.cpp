/*
 * Turns a program name into a path by listing candidates from the environment and returning the
 * first that passes the tests. Both public lookups share the splitting of PATH and the test for an
 * executable file; locate_cli_executable adds a candidate in the home folder and also requires the
 * resolved file to lie under a root. An empty Getenv falls back to the process's own environment.
 */
#include "ai/agent_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace corvane::ai {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kSystemRoots = {"/usr/local", "/usr", "/opt"};
constexpr char kPathSeparator = ':';

const char* lookup(const Getenv& getenv, const char* name) { return getenv ? getenv(name) : std::getenv(name); }

std::vector<fs::path> path_candidates(std::string_view name, const Getenv& getenv) {
  std::vector<fs::path> out;
  const char* path = lookup(getenv, "PATH");
  if (path == nullptr) {
    return out;
  }
  std::string_view rest(path);
  // Runs once more after the last separator, so "/a:/b" gives two entries; an empty PATH gives one
  // empty entry, which the absolute test drops.
  while (true) {
    const std::size_t end = rest.find(kPathSeparator);
    const fs::path dir(std::string(rest.substr(0, end)));
    // Relative and empty entries would depend on the working directory.
    if (dir.is_absolute()) {
      out.push_back(dir / name);
    }
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  return out;
}

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// `inner` lies inside `root` when every component of `root` starts `inner`.
bool lies_within(const fs::path& inner, const fs::path& root) {
  // Reaching the end of `root` means that all its components matched: "/usr" holds "/usr/bin/x",
  // but against "/usrlocal/x" the walk stops at the second component.
  auto [r, i] = std::mismatch(root.begin(), root.end(), inner.begin(), inner.end());
  return r == root.end();
}

bool is_under_roots(const fs::path& candidate, const Getenv& getenv) {
  std::error_code ec;
  const fs::path real = fs::canonical(candidate, ec);
  if (ec) {
    return false;
  }
  std::vector<fs::path> roots;
  if (const char* home = lookup(getenv, "HOME"); home != nullptr) {
    roots.emplace_back(home);
  }
  roots.insert(roots.end(), kSystemRoots.begin(), kSystemRoots.end());
  for (const auto& root : roots) {
    // The roots are resolved as the candidate was, so that a root which is itself a link still
    // matches. One that cannot be resolved sets `ec` and is skipped.
    const fs::path real_root = fs::canonical(root, ec);
    if (!ec && lies_within(real, real_root)) {
      return true;
    }
  }
  return false;
}

}  // namespace

Getenv agent_getenv(const app::AppHandle& app) {
  if (const auto* env = app.try_state<AgentEnvironment>(); env != nullptr && env->getenv) {
    return env->getenv;
  }
  return [](const char* name) { return std::getenv(name); };
}

std::optional<fs::path> locate_cli_executable(std::string_view name, const Getenv& getenv) {
  std::vector<fs::path> candidates = path_candidates(name, getenv);
  if (const char* home = lookup(getenv, "HOME"); home != nullptr && fs::path(home).is_absolute()) {
    candidates.push_back(fs::path(home) / ".local" / "bin" / name);
  }
  for (const auto& candidate : candidates) {
    if (is_executable_file(candidate) && is_under_roots(candidate, getenv)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_on_path(std::string_view name, const Getenv& getenv) {
  for (const auto& candidate : path_candidates(name, getenv)) {
    if (is_executable_file(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::ai
