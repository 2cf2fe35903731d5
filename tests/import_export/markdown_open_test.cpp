/*
 * Follows Markdown files from a queue of paths to notes in the workspace. Draining the queue gives
 * one result per path, and a row in markdown_open_imports remembers the note and the source hash
 * for a path that was opened. When the file has changed since, the old note is returned with a
 * token, and redeeming that token creates a new note. The queue and the outstanding offers live in
 * Pending, the records in the database, and the tests check both sides.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/state_sql.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "import_export/markdown_import.h"
#include "import_export/markdown_open.h"

namespace corvane::import_export::markdown_open {
namespace {

// A migrated workspace with AppState and Pending registered, and a temp folder
// for the files to open. Commands go through dispatch_command.
class MarkdownOpen : public ::testing::Test {
 protected:
  // Commands find the workspace and the queue through the handle, so both are registered before
  // any test sends one. The fixture keeps its own pointers to look at the same state directly.
  MarkdownOpen() : handle(corvane::testing::make_handle("")) {
    auto conn = db::open_database(dir.file("corvane.db"));
    EXPECT_TRUE(conn.has_value());
    state = std::make_shared<app::AppState>(std::move(*conn));
    pending = std::make_shared<app::Pending>();
    handle->manage(state);
    handle->manage(pending);
  }

  // Truncates an existing file, which is how the tests change a source between two opens. The
  // stream is a temporary and closes at the end of its statement, so the new bytes can be read at
  // once.
  std::string write(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p.string();
  }
  // Appends without removing duplicates, as the tests need the same path to appear more than once.
  void queue(const std::vector<std::string>& paths) {
    auto q = pending->paths.lock();
    q->insert(q->end(), paths.begin(), paths.end());
  }
  std::size_t queued() { return pending->paths.lock()->size(); }

  // The answer of `name` sent from the window labelled `label`.
  std::string send(const std::string& name, const std::string& payload,
                   const std::string& label = "main") {
    // The responder holds its own share of the box, so the box stays alive for as long as the
    // responder does. wait then blocks until an answer has been set.
    auto box = std::make_shared<corvane::testing::AnswerBox>();
    app::Request req;
    req.name = name;
    // The payload must be valid JSON, as the parse result is used without a check.
    req.payload = *json::parse(payload);
    req.window = app::CallingWindow{label};
    req.responder = std::make_shared<app::Responder>([box](app::Answer a) { box->set(a); });
    EXPECT_TRUE(app::dispatch_command(*handle, std::move(req)));
    return box->wait();
  }
  // An answer that is no array, such as an error text, is recorded as a failure and gives an empty
  // array. Callers must check the size before they index into it.
  json::Array drain(const std::string& label = "main") {
    const std::string answer = send("drain_markdown_opens", "{}", label);
    auto parsed = json::parse(answer);
    if (!parsed || !parsed->is_array()) {
      ADD_FAILURE() << answer;
      return {};
    }
    return parsed->as_array();
  }
  // Queues `path` once, drains, and answers the one result.
  json::Value open(const std::string& path) {
    // Expects an empty queue beforehand, since a path left over from earlier would add a second
    // result.
    queue({path});
    json::Array results = drain();
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? json::Value() : results.front();
  }
  // Gives the raw answer: the new note as a JSON object, or a text starting with "error: ".
  std::string reimport(const std::string& token, const std::string& label = "main") {
    return send("reimport_markdown_open", R"({"token":)" + json::quote(token) + "}", label);
  }
  std::string scalar(std::string_view sql) { return corvane::testing::state_scalar(*state, sql); }
  void exec(std::string_view sql) { corvane::testing::state_exec(*state, sql); }

  // Declared first and so destroyed last, after the members that use the database file inside it.
  db::testing::TempDir dir;
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
  std::shared_ptr<app::Pending> pending;
};

// A missing key or a value that is no string gives the whole record in angle brackets, so a failed
// comparison shows what was really answered.
std::string str(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  return found != nullptr && found->is_string() ? found->as_string() : "<" + json::write(v) + ">";
}
// Only for opened results: the note member must be there, as it is used without a check.
std::string note_id(const json::Value& result) { return str(*result.find("note"), "id"); }
// Empty when the result carries no offer, where reimport_token is null.
std::string token_of(const json::Value& result) {
  const json::Value* t = result.find("reimport_token");
  return t != nullptr && t->is_string() ? t->as_string() : "";
}

TEST_F(MarkdownOpen, DrainAnswersEachQueuedPathInOrder) {
  const std::string a = write("a.md", "# Alpha\ntext");
  // The status is written with a space and capitals to show that an opened file gets the same
  // props check as an import.
  const std::string b = write("b.markdown", "---\ncorvane: 1\ntype: \"task\"\nstatus: \" In-Progress\"\n---\n# Beta\n");
  const std::string exact = write("exact.md", std::string(kMaxMarkdownFileBytes, 'x'));
  const std::string big = write("big.md", std::string(kMaxMarkdownFileBytes + 1, 'x'));
  const std::string latin1 = write("latin1.md", "caf\xE9");
  const std::string text = write("plain.txt", "x");
  std::filesystem::create_symlink(text, dir.path() / "link.md");
  // The order fixes the indexes used below: 0 and 2 are the same file, 1 and 6 are other good
  // files, and 3, 4, 5, 7 and 8 must fail. Failures stand between good files to show that one does
  // not stop the drain.
  queue({a, b, a, (dir.path() / "missing.md").string(), big, latin1, exact,
         (dir.path() / "link.md").string(), text});

  // Another window gets an empty array, not an error, and must not use up the queue.
  EXPECT_EQ(send("drain_markdown_opens", "{}", "settings"), "[]");
  EXPECT_EQ(queued(), 9u);  // kept for the main window

  json::Array r = drain();
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(queued(), 0u);
  // The id differs on each run, so the record's exact form and key order are checked at its start
  // and end only.
  const std::string written = json::write(r[0]);
  EXPECT_TRUE(written.starts_with(R"({"status":"opened","note":{"id":)")) << written;
  EXPECT_TRUE(written.ends_with(R"(},"source":"no_notice","reimport_token":null})")) << written;
  for (std::size_t i : {0u, 1u, 2u, 6u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(str(r[i], "status"), "opened");
    EXPECT_EQ(str(r[i], "source"), "no_notice");
    EXPECT_TRUE(r[i].find("reimport_token")->is_null());
  }
  EXPECT_EQ(str(*r[0].find("note"), "title"), "Alpha");
  EXPECT_EQ(str(*r[1].find("note"), "type"), "task");
  EXPECT_EQ(str(*r[1].find("note"), "props"), R"({"status":"in-progress"})");  // the schema's option
  EXPECT_EQ(note_id(r[2]), note_id(r[0]));                                // same path, same note
  EXPECT_NE(note_id(r[1]), note_id(r[0]));
  // A failure names the file without its folder and gives a coarse reason. The same failures have
  // fuller texts when open_markdown_file is called directly.
  const std::pair<std::size_t, std::string> failures[] = {
      {3, R"({"status":"failed","name":"missing.md","reason":"other"})"},
      {4, R"({"status":"failed","name":"big.md","reason":"too_large"})"},
      {5, R"({"status":"failed","name":"latin1.md","reason":"invalid_utf8"})"},
      {7, R"({"status":"failed","name":"link.md","reason":"other"})"},  // canonical is .txt
      {8, R"({"status":"failed","name":"plain.txt","reason":"other"})"},
  };
  for (const auto& [i, expected] : failures) {
    EXPECT_EQ(json::write(r[i]), expected);
  }
  // One row each for a.md, b.markdown and exact.md. The second open of a.md reuses its row, and
  // failures store none.
  EXPECT_EQ(scalar("SELECT count(*) FROM markdown_open_imports"), "3");
  EXPECT_EQ(send("drain_markdown_opens", "{}"), "[]");
}

TEST_F(MarkdownOpen, ChangedFilesOfferOneTimeReimports) {
  const std::string path = write("n.md", "# One\n");
  const std::string first = note_id(open(path));
  json::Value again = open(path);
  EXPECT_EQ(note_id(again), first);
  EXPECT_EQ(str(again, "source"), "no_notice");
  EXPECT_TRUE(again.find("reimport_token")->is_null());

  write("n.md", "# Two\n");
  // Opening a changed file does not settle the change, so a second open reports it again with a
  // token of its own.
  json::Value c1 = open(path);
  json::Value c2 = open(path);
  for (const auto& c : {c1, c2}) {
    EXPECT_EQ(str(c, "source"), "changed");
    EXPECT_EQ(note_id(c), first);
    EXPECT_EQ(token_of(c).size(), 36u);
  }
  EXPECT_NE(token_of(c1), token_of(c2));
  EXPECT_EQ(scalar("SELECT count(*) FROM objects"), "1");  // nothing written while changed

  auto created = json::parse(reimport(token_of(c1)));
  ASSERT_TRUE(created && created->is_object());
  const std::string second = str(*created, "id");
  EXPECT_NE(second, first);
  EXPECT_EQ(str(*created, "title"), "Two");
  // A reimport adds a note and leaves the old one as it was.
  EXPECT_EQ(scalar("SELECT title FROM objects WHERE id = '" + first + "'"), "One");

  // The order matters, as each redeem depends on those before it. The first token is already used.
  // The second survives the refusal in the side window, which the different answer on its next use
  // shows, and is then used up although the reimport is refused.
  const struct {
    std::string token, label, answer;
  } redeems[] = {
      {token_of(c1), "main", std::string("error: ") + kOfferExpiredText},
      {token_of(c2), "side", std::string("error: ") + kReimportMainOnlyText},
      {token_of(c2), "main", std::string("error: ") + kImportChangedText},  // record now at `second`
      {token_of(c2), "main", std::string("error: ") + kOfferExpiredText},   // consumed by the refusal
      {"never-issued", "main", std::string("error: ") + kOfferExpiredText},
  };
  for (const auto& r : redeems) {
    EXPECT_EQ(reimport(r.token, r.label), r.answer) << r.token << " " << r.label;
  }
  // The successful reimport moved the record to the new note and the new source, so the same file
  // is quiet again.
  json::Value settled = open(path);
  EXPECT_EQ(note_id(settled), second);
  EXPECT_EQ(str(settled, "source"), "no_notice");
}

TEST_F(MarkdownOpen, RecordsFollowTheNoteAndLegacyRows) {
  const std::string path = write("n.md", "body");
  std::string current = note_id(open(path));
  // A note that is no longer live is replaced by a new one; the old stays as it is.
  for (const char* gone : {"UPDATE objects SET trashed_at = 1 WHERE id = '{}'",
                           "UPDATE objects SET archived_at = 1 WHERE id = '{}'",
                           "DELETE FROM objects WHERE id = '{}'"}) {
    SCOPED_TRACE(gone);
    std::string sql = gone;
    // Puts the current note's id in place of the two characters "{}".
    sql.replace(sql.find("{}"), 2, current);
    exec(sql);
    json::Value r = open(path);
    EXPECT_EQ(str(r, "source"), "no_notice");
    EXPECT_NE(note_id(r), current);
    current = note_id(r);
    // A single row remains and now points at the new note; replacing a note does not add a record.
    EXPECT_EQ(scalar("SELECT note_id FROM markdown_open_imports"), current);
  }
  // The trashed and the archived note are still there. The third was deleted by the test itself,
  // and the fourth is live.
  EXPECT_EQ(scalar("SELECT count(*) FROM objects WHERE trashed_at IS NOT NULL OR archived_at IS NOT NULL"),
            "2");

  // A row from before hashes were kept: "unknown" once, then quiet until a
  // reimport stores a hash again.
  exec("UPDATE markdown_open_imports SET source_hash = NULL");
  json::Value unknown = open(path);
  EXPECT_EQ(str(unknown, "source"), "unknown");
  EXPECT_EQ(note_id(unknown), current);
  EXPECT_EQ(str(open(path), "source"), "no_notice");
  EXPECT_EQ(scalar("SELECT legacy_notice_seen FROM markdown_open_imports"), "1");
  // The token from the "unknown" result still works after the quiet open in between.
  auto created = json::parse(reimport(token_of(unknown)));
  ASSERT_TRUE(created && created->is_object());
  // The row now holds the new note's id, a notice flag back at 0 and a hash of 64 characters,
  // joined by spaces.
  EXPECT_EQ(scalar("SELECT note_id || ' ' || legacy_notice_seen || ' ' || length(source_hash)"
                   " FROM markdown_open_imports"),
            str(*created, "id") + " 0 64");
}

TEST_F(MarkdownOpen, OffersAreCappedOldestFirst) {
  const std::string path = write("n.md", "v1");
  const std::string first = note_id(open(path));
  write("n.md", "v2");
  // One open more than the cap, all of the same changed file, so each result brings an offer and
  // the last one pushes out the first.
  queue(std::vector<std::string>(kMaxReimportOffers + 1, path));
  json::Array r = drain();
  ASSERT_EQ(r.size(), kMaxReimportOffers + 1);
  EXPECT_EQ(pending->offers.lock()->size(), kMaxReimportOffers);
  EXPECT_EQ(reimport(token_of(r.front())), std::string("error: ") + kOfferExpiredText);
  // The second offer is now the oldest one left and must still be good. Redeeming it removes that
  // offer alone, which leaves one below the cap.
  auto created = json::parse(reimport(token_of(r[1])));
  ASSERT_TRUE(created && created->is_object());
  EXPECT_NE(str(*created, "id"), first);
  EXPECT_EQ(pending->offers.lock()->size(), kMaxReimportOffers - 1);
}

TEST_F(MarkdownOpen, OpenErrorsCarryTheirTexts) {
  std::filesystem::create_directory(dir.path() / "we:ird");
  const std::string hidden = write("we:ird/a.md", "x");
  // The link's own name is harmless, but it resolves into a folder with a colon in its name. The
  // refusal shows that the resolved path is what gets checked.
  std::filesystem::create_symlink(hidden, dir.path() / "plain.md");
  std::filesystem::create_directory(dir.path() / "folder.md");
  const std::string text = write("t.txt", "x");
  const struct {
    std::string path, text;
  } cases[] = {
      {(dir.path() / "missing.md").string(), "No such file or directory (os error 2)"},
      {(dir.path() / "plain.md").string(), kNotFilesystemPathText},
      {text, kOnlyMarkdownText},
      {(dir.path() / "folder.md").string(), "not a regular file"},
  };
  // The calls below take the connection directly, so the lock is held to the end of the test and
  // no command is sent meanwhile.
  auto conn = state->db.lock();
  for (const auto& c : cases) {
    auto got = open_markdown_file(**conn, c.path, std::nullopt);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().to_string(), c.text) << c.path;
  }
  // A reimport whose file has gone since the offer reports the system's text.
  const std::string path = write("n.md", "v1");
  auto opened = open_markdown_file(**conn, path, std::nullopt);
  ASSERT_TRUE(opened.has_value());
  std::filesystem::remove(path);
  // Passing the note's id asks for a reimport of that note, where nullopt asks for a plain open.
  auto redo = open_markdown_file(**conn, path, opened->note.id);
  ASSERT_FALSE(redo.has_value());
  EXPECT_EQ(redo.error().to_string(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvane::import_export::markdown_open
