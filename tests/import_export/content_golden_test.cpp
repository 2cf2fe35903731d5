// Golden outputs over a small corpus of realistic notes.
//
// tests/fixtures/content/markdown/<note>/ holds input.md and what it gives:
// document.json (the tree, keys sorted, indented), rendered.md (that tree
// written back as markdown) and blocks.json (the project-document blocks).
// tests/fixtures/content/document/<note>/ holds input.json and rendered.md,
// outline.json and blocks.json.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "import_export/content_format.h"
#include "import_export/doc_to_markdown.h"
#include "import_export/document_outline.h"
#include "import_export/markdown_to_doc.h"
#include "import_export/project_document.h"

namespace corvane::import_export {
namespace {

namespace fs = std::filesystem;

// The fixtures folder comes from a macro that must be defined when this test is compiled.
const fs::path kCorpus = fs::path(CORVANE_FIXTURES_DIR) / "content";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file is recorded as a failure but does not stop the test; the text read is then
  // empty.
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> notes(const char* form) {
  std::vector<fs::path> dirs;
  for (const auto& entry : fs::directory_iterator(kCorpus / form)) {
    if (entry.is_directory()) {
      dirs.push_back(entry.path());
    }
  }
  // directory_iterator promises no order, so sorting keeps the notes in the same sequence on every
  // machine.
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

json::Value outline_json(const std::vector<OutlineItem>& items) {
  json::Array out;
  for (const auto& i : items) {
    json::Object o;
    o.push_back("kind", json::Value(i.kind));
    o.push_back("text", json::Value(i.text));
    // An absent level or checked state is written as null, so each item has the same four keys in
    // the same order and the golden text stays comparable.
    o.push_back("level", i.level ? json::Value(*i.level) : json::Value());
    o.push_back("checked", i.checked ? json::Value(*i.checked) : json::Value());
    out.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(out));
}

json::Value blocks_json(std::string_view content) {
  json::Array out;
  for (const auto& b : project_document(content)) {
    out.push_back(to_json(b));
  }
  return json::Value(std::move(out));
}

std::string pretty(const json::Value& v, bool sort_keys = false) {
  // The line feed is added because the golden files end with one.
  return json::write(v, {.pretty = true, .sort_keys = sort_keys}) + "\n";
}

// The placeholder turns a tree that cannot be rendered into a visible difference from the golden
// file.
std::string rendered(const json::Value& doc) { return document_to_markdown(doc).value_or("<not a document>") + "\n"; }

// Reading the rendered markdown again and writing it once more changes nothing.
void expect_second_round_trip_stable(const std::string& markdown) {
  const std::string again = document_to_markdown(markdown_to_document(markdown)).value_or("");
  EXPECT_EQ(again, markdown);
}

TEST(ContentGolden, MarkdownNotes) {
  const auto dirs = notes("markdown");
  // Without this check an empty corpus would pass, because the loop below would compare nothing.
  ASSERT_FALSE(dirs.empty()) << "no notes under " << kCorpus;
  for (const fs::path& dir : dirs) {
    SCOPED_TRACE(dir.filename().string());
    const std::string input = read_file(dir / "input.md");
    // A fatal check: if a note is read in the wrong form, the test ends there and the notes after
    // it are not compared. The EXPECT lines below let the remaining comparisons run.
    ASSERT_EQ(read_content(input).form, ContentForm::Markdown);
    const json::Value doc = markdown_to_document(input);
    EXPECT_EQ(pretty(doc, true), read_file(dir / "document.json"));
    EXPECT_EQ(rendered(doc), read_file(dir / "rendered.md"));
    // The blocks are built from the raw input, not from the tree above, so this covers
    // project_document's own reading of markdown.
    EXPECT_EQ(pretty(blocks_json(input)), read_file(dir / "blocks.json"));
    // What the import stores is read back by the form rule as the same tree.
    const auto stored = json::write(doc, {.sort_keys = true});
    const ReadContent back = read_content(stored);
    EXPECT_EQ(back.form, ContentForm::Document);
    EXPECT_EQ(back.document, doc);
    // The markdown is passed without the line feed that rendered adds, since the converter's
    // output is compared with it directly.
    expect_second_round_trip_stable(*document_to_markdown(doc));
  }
}

TEST(ContentGolden, DocumentNotes) {
  const auto dirs = notes("document");
  ASSERT_FALSE(dirs.empty()) << "no notes under " << kCorpus;
  for (const fs::path& dir : dirs) {
    SCOPED_TRACE(dir.filename().string());
    const std::string input = read_file(dir / "input.json");
    const ReadContent read = read_content(input);
    ASSERT_EQ(read.form, ContentForm::Document);
    EXPECT_EQ(rendered(read.document), read_file(dir / "rendered.md"));
    // The outline and the blocks each start from the JSON text and read it again themselves; only
    // the rendering uses the tree read above.
    EXPECT_EQ(pretty(outline_json(document_outline(input))), read_file(dir / "outline.json"));
    EXPECT_EQ(pretty(blocks_json(input)), read_file(dir / "blocks.json"));
  }
}

}  // namespace
}  // namespace corvane::import_export
