/*
 * Drives the export commands through a fixture home and compares each JSON or error answer, and
 * often the files left on disk, with what is expected. The name rules and save filter are called
 * directly as plain functions; the write commands go through the command layer, with queued
 * answers standing in for a real save dialog. Calls within a test share one home and one dialog
 * queue, so their order matters: later checks count files and dialogs left by earlier calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/invoke.h"
#include "common/base64.h"
#include "common/os_error.h"
#include "import_export/export_files.h"
#include "import_export/export_fixture.h"

namespace corvane::import_export {
namespace {

using testing::ExportHome;
using testing::quoted;

std::string payload(const std::string& filename, const std::string& key, const std::string& value) {
  // Only the filename and value are escaped; the key is pasted in raw, so it must need no JSON
  // escaping.
  return "{\"filename\":" + json::quote(filename) + ",\"" + key + "\":" + json::quote(value) + "}";
}

// The answer a command gives for a file written as `name` into `home`'s exports.
std::string written_answer(const ExportHome& home, const std::string& name) {
  return quoted(home.exports() / name);
}

// Canonical Base64 of `n` zero bytes, built from its repeating groups.
std::string zeros_base64(std::size_t n) {
  std::string out;
  // Rounds up to whole groups of three bytes, four characters each: 4 bytes give (4 + 2) / 3 * 4 =
  // 8.
  out.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n / 3; ++i) {
    out += "AAAA";
  }
  // One leftover byte needs two symbols and two pad signs, two leftover bytes need three symbols
  // and one; a multiple of three ends without padding.
  if (n % 3 == 1) out += "AA==";
  if (n % 3 == 2) out += "AAA=";
  return out;
}

TEST(ExportNames, FolderAndWorkbookRules) {
  struct Case {
    std::string name;
    std::string folder;    // the folder rule's name, or "error: ..."
    std::string workbook;  // the workbook rule's name
  };
  // The folder rule trims whitespace first, then dots, and does not go back for whitespace the
  // dots were hiding: " .. . ..  " becomes ".. . .." and then " . ". An error results only when
  // nothing is left, as for " ... ". The workbook rule trims nothing; it replaces the same
  // reserved characters and appends ".xlsx" unless the name already ends so in either case.
  const Case cases[] = {
      {"  ..report.md.. \t", "report.md", "  ..report.md.. \t.xlsx"},
      {"a/b:c?d.txt", "a_b_c_d.txt", "a_b_c_d.txt.xlsx"},
      {"\"*<>\\|", "______", "______.xlsx"},
      {"   ", "error: empty filename", "   .xlsx"},
      {" ... ", "error: empty filename", " ... .xlsx"},
      {" .. . ..  ", " . ", " .. . ..  .xlsx"},
      {". .", " ", ". ..xlsx"},
      {"\xE3\x80\x80notes\xE3\x80\x80", "notes", "\xE3\x80\x80notes\xE3\x80\x80.xlsx"},
      {"Q1", "Q1", "Q1.xlsx"},
      {"Q1.XLSX", "Q1.XLSX", "Q1.XLSX"},
      {"", "error: empty filename", ".xlsx"},
      {".xlsx", "xlsx", ".xlsx"},
      {"a/b", "a_b", "a_b.xlsx"},
  };
  for (const auto& c : cases) {
    auto folder = folder_file_name(c.name);
    EXPECT_EQ(folder ? *folder : "error: " + folder.error(), c.folder) << c.name;
    EXPECT_EQ(workbook_file_name(c.name), c.workbook) << c.name;
  }
}

TEST(ExportNames, ExtensionAndSaveFilter) {
  struct Case {
    std::string filename;
    std::string filter;  // the dialog's filter as JSON
  };
  // The extension is what follows the last dot of the last path component, upper-cased for the
  // label and lower-cased for the pattern. A dot in a folder name, a leading dot or a trailing dot
  // yields no filter.
  const Case cases[] = {
      {"Report.Pdf", R"({"name":"PDF","extensions":["pdf"]})"},
      {"archive.tar.GZ", R"({"name":"GZ","extensions":["gz"]})"},
      {"dir.d/notes", "null"},
      {".bashrc", "null"},
      {"x/.hidden", "null"},
      {"trailing.", "null"},
      {"..", "null"},
      {"", "null"},
  };
  for (const auto& c : cases) {
    const auto dialog = export_save_dialog(c.filename);
    // Taken by value so that the filter does not depend on the object from to_json() outliving
    // this statement.
    const json::Value filter = *dialog.to_json().find("filter");
    EXPECT_EQ(json::write(filter), c.filter) << c.filename;
    EXPECT_EQ(dialog.suggested_name, c.filename);
  }
}

TEST(ExportCommands, WriteExportNamesPlacesAndReplaces) {
  ExportHome home;
  EXPECT_EQ(home.call("write_export", payload("  ..report.md.. ", "content", "# One")),
            written_answer(home, "report.md"));
  EXPECT_EQ(home.call("write_export", payload("report.md", "content", "# Two \xC3\xA9")),
            written_answer(home, "report.md"));
  EXPECT_EQ(ExportHome::read(home.exports() / "report.md"), "# Two \xC3\xA9");
  EXPECT_EQ(home.call("write_export", payload(". .", "content", "x")), written_answer(home, " "));
  EXPECT_EQ(home.call("write_export", payload("q:1/2?.csv", "content", "a,b")), written_answer(home, "q_1_2_.csv"));
  for (const char* empty : {"   ", " ... ", ""}) {
    EXPECT_EQ(home.call("write_export", payload(empty, "content", "x")), "error: empty filename") << empty;
  }
  // A NUL would end the name at the system call, writing "a" instead.
  EXPECT_EQ(home.call("write_export", R"({"filename":"a\u0000b.txt","content":"x"})"),
            "error: " + common::os_error_text(EINVAL));
  // Three files remain from four successful writes because the second report.md replaced the
  // first; the refused names left nothing behind.
  EXPECT_EQ(home.exported(), (std::vector<std::string>{" ", "q_1_2_.csv", "report.md"}));
  EXPECT_EQ(home.call("write_export", R"({"filename":"x.md"})"),
            "error: invalid args `content` for command `write_export`: command write_export missing required key "
            "content");
}

TEST(ExportCommands, FailuresOfTheFolderAnswerTheirTexts) {
  ExportHome home;
  // Only the parent is created, leaving the exports path itself free for the plain file below.
  // Writing beneath that file then fails with ENOTDIR.
  std::filesystem::create_directories(home.exports().parent_path());
  // A file where the exports folder belongs.
  { std::ofstream(home.exports()) << "x"; }
  EXPECT_EQ(home.call("write_export", payload("a.txt", "content", "x")),
            "error: " + common::os_error_text(ENOTDIR));
  auto no_home = corvane::testing::make_handle("");
  EXPECT_EQ(corvane::testing::call(*no_home, "save_export_binary", payload("a.bin", "dataBase64", "")),
            "error: unknown path");
}

TEST(ExportCommands, SaveExportBinaryDecodesChecksAndWrites) {
  ExportHome home;
  EXPECT_EQ(home.call("save_export_binary", payload("img.png", "dataBase64", "AAEC/w==")),
            written_answer(home, "img.png"));
  // The explicit length is needed because the first byte is NUL, which would otherwise end the
  // literal at once.
  EXPECT_EQ(ExportHome::read(home.exports() / "img.png"), std::string("\x00\x01\x02\xFF", 4));
  struct Case {
    std::string filename, data, answer;
  };
  // Symbols are reported by character code and zero-based offset: "!" is 33 at offset 2. In "AB=="
  // the padding leaves one byte, so the low four bits of B's value 1 are surplus and must be zero,
  // hence the refusal of symbol 66.
  const Case refused[] = {
      {"   ", "!!!!", "error: empty filename"},  // the name is judged before the content
      {"x.bin", "AA!A", "error: Invalid symbol 33, offset 2."},
      {"x.bin", "AAAAA", "error: Invalid input length: 5"},
      {"x.bin", "AB==", "error: Invalid last symbol 66, offset 1."},
      {"x.bin", "AA", "error: Invalid padding"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(home.call("save_export_binary", payload(c.filename, "dataBase64", c.data)), c.answer) << c.data;
  }
  EXPECT_EQ(home.exported(), std::vector<std::string>{"img.png"});
}

TEST(ExportCommands, FiftyMebibytesAreWrittenAndOneByteMoreIsNot) {
  ExportHome home;
  EXPECT_EQ(home.call("save_export_binary", payload("max.bin", "dataBase64", zeros_base64(kMaxExportBytes))),
            written_answer(home, "max.bin"));
  EXPECT_EQ(std::filesystem::file_size(home.exports() / "max.bin"), kMaxExportBytes);
  // With a limit of 52,428,800 bytes, as the test's name says, both encodings are 69,905,068
  // characters long and differ only in padding. A check on the encoded length alone could not tell
  // them apart.
  EXPECT_EQ(home.call("save_export_binary", payload("over.bin", "dataBase64", zeros_base64(kMaxExportBytes + 1))),
            "error: file too large (max 50 MB)");

  // The save-as body, without the JSON round trips of another 70 MB.
  const auto target = home.dir.path() / "chosen.bin";
  // One answer serves both save-as calls: the refused one must leave it queued for the accepted
  // one.
  ASSERT_TRUE(home.dialogs->queue({json::Value(target.string())}));
  const auto save_as = [&](std::size_t n) {
    // The callback shares ownership of the box, so the box stays valid however long the callback
    // is kept; wait() then turns the callback into a plain return value.
    auto box = std::make_shared<corvane::testing::AnswerBox>();
    save_export_binary_as(*home.handle, *home.dialogs, "x.bin", zeros_base64(n), [box](auto r) {
      box->set(r ? app::Answer(app::to_json(*r)) : app::Answer(std::unexpected(r.error())));
    });
    return box->wait();
  };
  EXPECT_EQ(save_as(kMaxExportBytes + 1), "error: file too large (max 50 MB)");
  EXPECT_EQ(home.dialogs->queued(), 1U) << "no dialog for content that is refused";
  EXPECT_EQ(save_as(kMaxExportBytes), quoted(target));
  EXPECT_EQ(std::filesystem::file_size(target), kMaxExportBytes);
  EXPECT_EQ(home.exported(), std::vector<std::string>{"max.bin"});
}

TEST(ExportCommands, SaveAsWritesWhereTheDialogAnswers) {
  ExportHome home;
  const auto chosen = home.dir.path() / "picked \xC3\xA9.pdf";
  // The length of 8 counts the embedded NUL, which a plain literal conversion would stop at.
  const auto nul_path = home.dir.path().string() + std::string("/a\0b.pdf", 8);
  // Consumed one per call, in this order: a usable path, a cancel, a URI that is no local file, a
  // path with a NUL, and a path in a folder that does not exist.
  ASSERT_TRUE(home.dialogs->queue({json::Value(chosen.string()), json::Value(nullptr),
                                   json::Value(json::Object{{"uri", json::Value("sftp://host/x.pdf")}}),
                                   json::Value(nul_path), json::Value((home.dir.path() / "no/such/x").string())}));
  const std::string data = payload("Report.Pdf", "dataBase64", common::base64_encode(std::string_view("%PDF-1.7")));
  EXPECT_EQ(home.call("save_export_binary_as", data), quoted(chosen));
  EXPECT_EQ(ExportHome::read(chosen), "%PDF-1.7");
  EXPECT_EQ(home.call("save_export_binary_as", data), "null");
  EXPECT_EQ(home.call("save_export_binary_as", data), "error: chosen save path is not a local file");
  EXPECT_EQ(home.call("save_export_binary_as", data), "error: " + common::os_error_text(EINVAL));
  // A path cut at the NUL would have created this file.
  EXPECT_FALSE(std::filesystem::exists(home.dir.path() / "a"));
  EXPECT_EQ(home.call("save_export_binary_as", data), "error: " + common::os_error_text(ENOENT));
  // The queue is empty: without a real dialog behind it the double cancels.
  EXPECT_EQ(home.call("save_export_binary_as", payload("notes", "dataBase64", "")), "null");
  // A bad content never opens a dialog.
  EXPECT_EQ(home.call("save_export_binary_as", payload("x.pdf", "dataBase64", "*")),
            "error: Invalid symbol 42, offset 0.");

  const std::string pdf_dialog =
      R"({"kind":"save","suggestedName":"Report.Pdf","filter":{"name":"PDF","extensions":["pdf"]}})";
  // Six dialogs were shown: one for each of the five queued answers and one for "notes". The call
  // with invalid Base64 adds no entry.
  EXPECT_EQ(json::write(home.dialogs->shown()), "[" + pdf_dialog + "," + pdf_dialog + "," + pdf_dialog + "," +
                                                    pdf_dialog + "," + pdf_dialog +
                                                    R"(,{"kind":"save","suggestedName":"notes","filter":null}])");
  EXPECT_EQ(home.exported(), std::vector<std::string>{});
}

TEST(ExportCommands, SaveAsRunsOnThePoolAndNeedsTheDialogs) {
  const auto entry = app::command_table().find("save_export_binary_as");
  // Must be an ASSERT, since the next line dereferences the entry.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, app::CommandKind::Async);
  // This handle has no dialogs registered, so the command answers an error before its body can use
  // them.
  auto bare = corvane::testing::make_handle("/tmp/corvane-unused");
  EXPECT_EQ(corvane::testing::call(*bare, "save_export_binary_as", payload("x", "dataBase64", "")),
            "error: state for `app` of command `save_export_binary_as` is not registered");
}

TEST(ScriptedDialogAnswers, RefusesAnswersOfAnotherForm) {
  app::ScriptedDialogs dialogs;
  // The queue takes all answers or none: the bad one is at zero-based index 1, and the valid "/x"
  // before it is not kept either.
  auto queued = dialogs.queue({json::Value("/x"), json::Value(3)});
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error(), "dialog answer 1 is not null, a string or an object with a string `uri`");
  EXPECT_EQ(dialogs.queued(), 0U);
  EXPECT_FALSE(dialogs.queue({json::Value(json::Object{{"uri", json::Value(1)}})}));
}

}  // namespace
}  // namespace corvane::import_export
