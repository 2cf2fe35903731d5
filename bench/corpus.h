// The generated workspace the benchmarks share: titles, markdown content of
// 0.5-5 KB (most of it small), props with status, due date, priority and tags,
// and tasks and issues placed under the first ten objects (projects). The
// same count gives the same workspace in every program.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/json.h"
#include "common/sqlite.h"
#include "db/database.h"

namespace corvane::bench {

const char* const kWords[] = {
    "quarterly", "budget",  "review",    "launch",    "plan",     "customer", "interview",
    "notes",     "design",  "system",    "migration", "database", "sprint",   "retro",
    "hiring",    "roadmap", "invoice",   "travel",    "garden",   "recipe",   "reading",
    "list",      "meeting", "follow-up", "research",  "draft",    "proposal", "onboarding",
    "checklist", "release", "bug",       "login",     "timeout",  "cache",    "report",
    "weekly",    "goals",   "ideas",     "backlog",   "contract"};
const char* const kStatuses[] = {"todo", "in-progress", "done", "backlog", "blocked"};
const char* const kTags[] = {"urgent",  "home", "work", "finance", "health",
                             "reading", "q3",   "ops",  "design",  "later"};
const char* const kTypes[] = {"note", "note", "note",  "note",  "task",
                              "task", "task", "issue", "issue", "project"};

struct Corpus {
  explicit Corpus(unsigned seed) : rng(seed) {}
  std::mt19937 rng;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  template <std::size_t N>
  const char* one_of(const char* const (&items)[N]) {
    return items[pick(static_cast<int>(N))];
  }

  std::string title() {
    std::string t = one_of(kWords);
    t[0] = static_cast<char>(t[0] - 'a' + 'A');
    for (int i = pick(4) + 1; i > 0; --i) {
      t += ' ';
      t += one_of(kWords);
    }
    return t;
  }

  std::string sentence() {
    std::string s = one_of(kWords);
    for (int i = pick(12) + 5; i > 0; --i) {
      s += ' ';
      s += one_of(kWords);
    }
    return s + ". ";
  }

  // Markdown of `bytes` characters or a little more.
  std::string markdown(std::size_t bytes) {
    std::string md = "# " + title() + "\n\n";
    while (md.size() < bytes) {
      switch (pick(5)) {
        case 0: md += "## " + title() + "\n\n"; break;
        case 1: md += "- [ ] " + sentence() + "\n- [x] " + sentence() + "\n\n"; break;
        case 2: md += "> " + sentence() + "\n\n"; break;
        default: md += sentence() + sentence() + "**" + one_of(kWords) + "**\n\n"; break;
      }
    }
    return md;
  }

  // Content sizes from 0.5 to 5 KB, most of them small.
  std::size_t content_size() {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return 512 + static_cast<std::size_t>(u * u * (5120 - 512));
  }

  // A document tree of about `bytes` characters, as the editor sends it.
  std::string document(std::size_t bytes) {
    json::Array blocks;
    std::size_t size = 0;
    while (size < bytes) {
      std::string text = sentence() + sentence();
      size += text.size() + 60;
      blocks.emplace_back(
          json::Object{{"type", "paragraph"},
                       {"content", json::Array{json::Object{{"type", "text"}, {"text", text}}}}});
    }
    return json::write(json::Value(json::Object{{"type", "doc"}, {"content", std::move(blocks)}}));
  }

  std::string props(const std::string& type) {
    json::Object p;
    if (type != "note") {
      p.push_back("status", one_of(kStatuses));
      p.push_back("due", fmt::format("2024-{:02}-{:02}", pick(12) + 1, pick(28) + 1));
      p.push_back("priority", pick(2) == 0 ? "high" : "low");
    }
    json::Array tags;
    for (int i = pick(4); i > 0; --i) tags.emplace_back(one_of(kTags));
    p.push_back("tags", std::move(tags));
    return json::write(json::Value(std::move(p)));
  }
};

// One object in this many is in the Trash (so the Trash holds a page of 500 at
// 100,000 objects).
inline constexpr int kTrashEvery = 200;

inline std::string object_id(int i) {
  return fmt::format("{:08x}-0000-4000-8000-{:012x}", i, i);
}

// Builds the workspace in one transaction with prepared statements. The
// triggers are off while rows go in (no change feed or outbox for generated
// data); the full-text index is rebuilt once at the end.
inline bool generate(const std::string& path, int count) {
  auto opened = corvane::db::open_database(path);
  if (!opened) {
    std::fprintf(stderr, "generating the corpus: %s\n", opened.error().to_string().c_str());
    return false;
  }
  auto& db = **opened;
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  if (!db.execute_batch("PRAGMA synchronous = OFF; BEGIN;")) return false;
  auto insert = db.prepare(
      "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)");
  auto relate = db.prepare("INSERT INTO relations (from_id, to_id, kind) VALUES (?1, ?2, 'in')");
  if (!insert || !relate) return false;
  Corpus corpus(static_cast<unsigned>(count));
  std::vector<int> projects;
  for (int i = 0; i < count; ++i) {
    const std::string type = i < 10 ? "project" : corpus.one_of(kTypes);
    const std::string id = object_id(i);
    if (!insert->bind({id, type, corpus.title(), corpus.markdown(corpus.content_size()),
                       corpus.props(type), std::int64_t{1'700'000'000'000} + i}) ||
        !insert->execute()) {
      return false;
    }
    if (i % kTrashEvery == kTrashEvery - 1 &&
        !db.execute("UPDATE objects SET trashed_at = ?1 WHERE id = ?2",
                    {std::int64_t{1'700'000'000'000} + i, std::string_view(id)})) {
      return false;
    }
    if (type == "project") projects.push_back(i);
    if ((type == "task" || type == "issue") && !projects.empty()) {
      const int parent = projects[corpus.pick(static_cast<int>(projects.size()))];
      if (!relate->bind({id, object_id(parent)}) || !relate->execute()) return false;
    }
  }
  insert = corvane::sqlite::Statement();
  relate = corvane::sqlite::Statement();
  return static_cast<bool>(
      db.execute_batch("INSERT INTO objects_fts(objects_fts) VALUES ('rebuild'); COMMIT;"));
}

}  // namespace corvane::bench
