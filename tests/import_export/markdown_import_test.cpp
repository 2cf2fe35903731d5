/*
 * Checks the import of Markdown files on four levels: parsing plain text, checking props against a
 * type's schema, the import_markdown command as a whole, and the file reader alone. The fixture
 * puts files into a linked folder, sends the command a JSON payload and looks at the answer as
 * text. The same in-memory database serves the command and the SQL helpers, so a test can change a
 * type's schema before an import and count the objects afterwards.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/state_sql.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "files/path_gate.h"
#include "files/path_gate_fixture.h"
#include "import_export/markdown_import.h"
#include "import_export/markdown_to_doc.h"

namespace corvane::import_export {
namespace {

// Keys are sorted and the layout is compact because stored content is compared as text. This runs
// the real converter, so the cases prove which part of a file was converted, not how the
// conversion works.
std::string doc_of(std::string_view markdown) {
  return json::write(markdown_to_document(markdown), {.pretty = false, .sort_keys = true});
}

// A linked folder `notes` in a temp data home, and a migrated workspace.
class MarkdownImport : public ::testing::Test {
 protected:
  // The folder must exist and be recorded as linked before a command runs, since paths outside
  // linked folders are refused.
  MarkdownImport() {
    notes = home.folder("notes");
    home.write_linked(notes.string());
    auto conn = db::open_database(":memory:");
    EXPECT_TRUE(conn.has_value());
    state = std::make_shared<app::AppState>(std::move(*conn));
    home.handle->manage(state);
  }

  // The name is relative to the linked folder, so a file written here passes the folder check.
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    return home.file("notes/" + name, bytes);
  }
  // Gives the raw answer, which for a refusal is plain text starting with "error: " and not JSON.
  std::string call(const std::string& payload) {
    return corvane::testing::call(*home.handle, "import_markdown", payload);
  }
  // For imports expected to succeed. An answer that is no JSON object fails the test with its text
  // shown, and one that does not parse gives a default value.
  json::Value imported(const std::string& name) {
    const std::string answer = call(R"({"path":)" + json::quote((notes / name).string()) + "}");
    auto parsed = json::parse(answer);
    EXPECT_TRUE(parsed && parsed->is_object()) << answer;
    return parsed ? *parsed : json::Value();
  }
  std::string scalar(std::string_view sql) { return corvane::testing::state_scalar(*state, sql); }
  void exec(std::string_view sql) { corvane::testing::state_exec(*state, sql); }

  files::testing::GateHome home;
  std::filesystem::path notes;
  std::shared_ptr<app::AppState> state;
};

// Each case gives a path and a text, since the title falls back to the file's stem when no title
// line is found. Content is compared after conversion, so a final line break in the source makes
// no difference.
TEST(MarkdownParse, FrontmatterTitleAndContent) {
  const std::string fix_task = "---\ncorvane: 1\ntype: \"task\"\n---\n# Fix login\nsteps\n";
  struct Case {
    const char* label;
    std::string path;
    std::string text;
    std::string type, title, props, content_source;
  };
  const Case cases[] = {
      {"empty file", "/n/Notes.md", "", "note", "Notes", "{}", ""},
      {"task title line leaves the content", "/n/x.md", fix_task, "task", "Fix login", "{}", "steps"},
      {"without frontmatter the heading stays", "/n/x.md", "# Fix login\nsteps\n", "note", "Fix login",
       "{}", "# Fix login\nsteps\n"},
      {"capital Task is a note without props", "/n/x.md",
       "---\ncorvane: 1\ntype: \"Task\"\nstatus: \"done\"\n---\nbody", "note", "x", "{}", "body"},
      {"unquoted value is dropped, later key wins", "/n/x.md",
       "---\ncorvane: 1\ntype: \"issue\"\nstatus: open\ndue:  \"2025-01-02\" \ndue: \"2025-03-04\"\n---\n",
       "issue", "x", R"({"due":"2025-03-04"})", ""},
      {"closing fence on line 8 is no frontmatter", "/n/x.md",
       "---\ncorvane: 1\na: \"1\"\nb: \"2\"\nc: \"3\"\nd: \"4\"\ne: \"5\"\n---\ntext", "note", "x", "{}",
       "---\ncorvane: 1\na: \"1\"\nb: \"2\"\nc: \"3\"\nd: \"4\"\ne: \"5\"\n---\ntext"},
      {"BOM and CRLF", "/n/x.md",
       "\xEF\xBB\xBF---\r\ncorvane: 1\r\ntype: \"task\"\r\npriority: \"high\"\r\n---\r\n# T\r\nline\r\n",
       "task", "T", R"({"priority":"high"})", "line"},
      {"## is no title; first later # line is", "/n/x.md", "## Sub\nx\n# Real\n", "note", "Real", "{}",
       "## Sub\nx\n# Real\n"},
      {"no title line gives the stem", "/n/archive.tar.md", "## Sub\n", "note", "archive.tar", "{}",
       "## Sub\n"},
      {"blank title is kept empty", "/n/x.md", "#   \nbody", "note", "", "{}", "#   \nbody"},
      {"title after frontmatter not first", "/n/x.md", "---\ncorvane: 1\n---\n\n# Later\n", "note",
       "Later", "{}", "\n# Later"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ImportedMarkdown got = parse_markdown_file(c.path, c.text);
    EXPECT_EQ(got.type, c.type);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.props, c.props);
    EXPECT_EQ(got.content, doc_of(c.content_source));
  }
  // Written out in full, so the compact, sorted form is pinned without help from doc_of.
  EXPECT_EQ(parse_markdown_file("/n/x.md", "").content, R"({"content":[{"type":"paragraph"}],"type":"doc"})");
  // A byte that is not valid UTF-8 in the file name becomes U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(parse_markdown_file("/n/bad\xFFname.md", "").title, "bad\xEF\xBF\xBDname");
}

TEST_F(MarkdownImport, PropsAreCheckedAgainstTheSchema) {
  // The number among the options shows that an entry which is no string is passed over without
  // spoiling the match for the others.
  exec(R"(UPDATE types SET schema = '{"fields":{"status":{"type":"select","options":[1,"Open","Done"]},)"
       R"("priority":{"type":"text"}}}' WHERE name = 'task')");
  exec(R"(UPDATE types SET schema = 'not json' WHERE name = 'issue')");
  struct Case {
    std::string type, props, expected;
  };
  // In the first case " open " is trimmed and matched without regard to case, giving the schema's
  // spelling "Open", and "  p1 " becomes "p1". A value that matches no option, or is blank, is
  // dropped. With an unreadable schema or an unknown type, status and priority go, but due stays.
  const Case cases[] = {
      {"task", R"({"status":" open ","due":"2025-01-01","priority":"  p1 "})",
       R"({"due":"2025-01-01","priority":"p1","status":"Open"})"},
      {"task", R"({"status":"closed","priority":"   "})", "{}"},
      {"task", R"({"status":"DONE"})", R"({"status":"Done"})"},
      {"issue", R"({"status":"open","priority":"high","due":"x"})", R"({"due":"x"})"},
      {"nosuchtype", R"({"status":"open"})", "{}"},
      {"note", R"({"status":" open "})", R"({"status":" open "})"},
  };
  auto conn = state->db.lock();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.props);
    auto got = normalize_imported_props({c.type, "t", "{}", c.props}, **conn);
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(*got, c.expected);
  }
}

TEST_F(MarkdownImport, ImportsIntoTheTypeWithCheckedProps) {
  // This schema has no priority field, so the file's priority must be missing from the stored
  // props, while due is kept without a field of its own.
  exec(R"(UPDATE types SET schema = '{"fields":{"status":{"type":"select","options":["Open","Done"]}}}')"
       " WHERE name = 'task'");
  write("fix.md", "---\ncorvane: 1\ntype: \"task\"\nstatus: \" open \"\npriority: \"p\"\n"
                  "due: \"2025-05-01\"\n---\n# Fix login\n- [ ] step\n");
  json::Value o = imported("fix.md");
  EXPECT_EQ(json::write(*o.find("type")), R"("task")");
  EXPECT_EQ(json::write(*o.find("title")), R"("Fix login")");
  // Props and content come back as strings that hold JSON, not as nested objects, hence as_string
  // before the comparison.
  EXPECT_EQ(o.find("props")->as_string(), R"({"due":"2025-05-01","status":"Open"})");
  EXPECT_EQ(o.find("content")->as_string(), doc_of("- [ ] step"));
  EXPECT_TRUE(o.find("parent_id")->is_null());

  // The id is kept as written JSON, quotes included, so it can be put into the next payload and
  // compared with parent_id unchanged.
  const std::string parent = json::write(*imported("fix.md").find("id"));
  write("child.txt", "plain");
  const std::string answer =
      call(R"({"path":)" + json::quote((notes / "child.txt").string()) + R"(,"parentId":)" + parent + "}");
  auto child = json::parse(answer);
  ASSERT_TRUE(child && child->is_object()) << answer;
  EXPECT_EQ(json::write(*child->find("type")), R"("note")");
  EXPECT_EQ(json::write(*child->find("parent_id")), parent);
}

TEST_F(MarkdownImport, RefusalsLeaveTheWorkspaceUnchanged) {
  // The size limit is inclusive: exactly this many bytes are accepted, and one more is refused.
  const std::string five_mib(kMaxMarkdownFileBytes, 'a');
  write("Notes.TXT", "x");
  write("a.Markdown", "x");
  write("exact.md", five_mib);
  write("a.mdx", "x");
  write("noext", "x");
  write("big.md", five_mib + "a");
  // E9 alone is an é in Latin-1 but an unfinished sequence in UTF-8.
  write("latin1.md", "caf\xE9");
  // A folder with an allowed extension gets past the name check and must still be refused as no
  // file.
  home.folder("notes/dir.md");
  home.file("outside.md", "x");
  const std::string before = scalar("SELECT count(*) FROM objects");

  struct Case {
    std::string path, error;  // error "" = accepted
  };
  const Case cases[] = {
      {(notes / "Notes.TXT").string(), ""},
      {(notes / "a.Markdown").string(), ""},
      {(notes / "exact.md").string(), ""},
      {(notes / "a.mdx").string(), kImportExtensionText},
      {(notes / "noext").string(), kImportExtensionText},
      {(notes / "big.md").string(), "file too large (max 5 MB)"},
      {(notes / "latin1.md").string(), "stream did not contain valid UTF-8"},
      {(notes / "dir.md").string(), (notes / "dir.md").string() + " is not a file"},
      {(home.root() / "outside.md").string(), files::kOutsideLinkedText},
  };
  int accepted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string answer = call(R"({"path":)" + json::quote(c.path) + "}");
    if (c.error.empty()) {
      EXPECT_FALSE(answer.starts_with("error: ")) << answer;
      ++accepted;
    } else {
      EXPECT_EQ(answer, "error: " + c.error);
    }
  }
  // The file was accepted in the loop, so the refusal comes from the unknown parent alone. It must
  // not leave an object behind either.
  EXPECT_EQ(call(R"({"path":)" + json::quote((notes / "Notes.TXT").string()) + R"(,"parentId":"nope"})"),
            "error: object not found: nope");
  // Three cases are accepted, so the count must grow by exactly three whatever the database held
  // at first.
  EXPECT_EQ(scalar("SELECT count(*) FROM objects"), std::to_string(std::stoi(before) + accepted));
}

TEST(MarkdownRead, ReaderErrors) {
  db::testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder.md");
  // The link's target is never created, so reading through the link fails just as for a missing
  // file.
  std::filesystem::create_symlink(dir.path() / "gone.md", dir.path() / "dangling.md");
  struct Case {
    std::string name, text;
  };
  const Case cases[] = {
      {"missing.md", "No such file or directory (os error 2)"},
      {"dangling.md", "No such file or directory (os error 2)"},
      {"folder.md", "not a regular file"},
  };
  for (const auto& c : cases) {
    auto got = markdown_open::read_markdown_file(dir.path() / c.name);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().kind, MarkdownReadError::Kind::Io);
    EXPECT_EQ(got.error().to_string(), c.text);
  }
  // The reader keeps the byte order mark; dropping it is left to parse_markdown_file. The
  // temporary stream closes at the end of the statement, so the bytes are on disk before the read.
  std::ofstream(dir.path() / "bom.md", std::ios::binary) << "\xEF\xBB\xBFhi";
  EXPECT_EQ(markdown_open::read_markdown_file(dir.path() / "bom.md").value_or(""), "\xEF\xBB\xBFhi");
}

}  // namespace
}  // namespace corvane::import_export
