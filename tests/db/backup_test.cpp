// Backups: names, retention, creation with pruning, listing and deletion.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/opener.h"
#include "common/form_encoding.h"
#include "common/json.h"
#include "db/backup.h"
#include "db/backup_fixture.h"

namespace corvane::db {
namespace {

namespace fs = std::filesystem;
using testing::BackupHome;
using testing::exec;
using testing::names_in;
using testing::quoted;
using testing::scalar;
using testing::set_mtime;

// Writes the bytes unchanged, replacing any earlier content, and closes the file on return, so a
// time set afterwards is not overwritten by a late flush. The folder must exist: a stream that
// fails to open drops the text without an error.
void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A missing file reads as an empty string, so callers compare with the text they expect rather
// than test for emptiness.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The backup names in `dir`, sorted.
std::vector<std::string> backup_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const std::string& name : names_in(dir)) {
    // Uses the tested name rule itself, so files such as retention.txt or "corvane-x.DB" drop out;
    // names_in has sorted the names and the filter keeps that order.
    if (is_backup_file_name(name)) names.push_back(name);
  }
  return names;
}

// The text inside a string answer (the harness prints JSON).
std::string unquote(const std::string& answer) {
  auto parsed = json::parse(answer);
  if (!parsed || !parsed->is_string()) {
    // ASSERT macros need a function returning void, so the failure is recorded here and the caller
    // goes on with an empty string.
    ADD_FAILURE() << "not a string answer: " << answer;
    return {};
  }
  return parsed->as_string();
}

TEST(BackupName, StampIsTheUtcCivilDateAndTime) {
  struct Case {
    std::int64_t ms;
    const char* stamp;
  };
  // Milliseconds are cut off, not rounded: 1773039903999 still gives second 03. Other rows cover
  // 29 February 2024, the day after 29 February 2000, and the step into year 10000, where the year
  // grows to five digits.
  for (const Case& c : {Case{0, "19700101-000000"}, Case{1773039903999, "20260309-070503"},
                        Case{1709251199000, "20240229-235959"}, Case{951868800000, "20000301-000000"},
                        Case{253402300799000, "99991231-235959"},
                        Case{253402300800000, "100000101-000000"}}) {
    EXPECT_EQ(backup_stamp(c.ms), c.stamp) << c.ms;
  }
}

TEST(BackupName, RecognisesBackupsByTheNameAlone) {
  struct Case {
    std::string path;
    bool backup;
  };
  // The last path component must begin with "corvane-", end with ".db" and be valid UTF-8, in
  // exactly this case; nothing is needed between the two, so "corvane-.db" passes. The test
  // creates none of these files, so the disk plays no part. "backups/" has an empty last
  // component.
  for (const Case& c : std::vector<Case>{{"corvane-20260309-070503-x.db", true},
                                         {"/some/folder/corvane-notes.db", true},
                                         {"corvane-.db", true},
                                         {"corvane-x.DB", false},
                                         {"Corvane-x.db", false},
                                         {"corvane.db", false},
                                         {"corvane-x.db.bak", false},
                                         {"corvane-x", false},
                                         {".db", false},
                                         {"corvane-\xff.db", false},
                                         {"backups/", false}}) {
    EXPECT_EQ(is_backup_file_name(c.path), c.backup) << c.path;
  }
}

TEST(BackupName, PathTextReplacesIllFormedPartsOnly) {
  EXPECT_EQ(path_text("/a/é/b"), "/a/é/b");
  EXPECT_EQ(path_text("/a/\xff\xfe/b"), "/a/\xEF\xBF\xBD\xEF\xBF\xBD/b");
  // A truncated three-byte sequence is one replacement; the next byte stays.
  EXPECT_EQ(path_text("x\xE2\x82y"), "x\xEF\xBF\xBDy");
  // Surrogates (ED A0..) are ill-formed: each byte is replaced.
  EXPECT_EQ(path_text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(BackupRetention, ReadsTheFileLeniently) {
  BackupHome home;
  EXPECT_EQ(home.call("get_backup_retention"), "10");  // no file, no folder
  fs::create_directories(home.backups());
  struct Case {
    const char* text;
    const char* answer;
  };
  // The text is trimmed, Unicode spaces included, may carry one plus sign and must fit 64 unsigned
  // bits: 18446744073709551615 is 2^64 - 1 and is accepted, one more overflows. The rejected
  // texts, zero included, give the default of 10.
  for (const Case& c : {Case{" 7 \n", "7"}, Case{"+3", "3"}, Case{"\u00a05\u2003", "5"},
                        Case{"18446744073709551615", "18446744073709551615"},
                        Case{"0", "10"}, Case{"-1", "10"}, Case{"abc", "10"}, Case{"", "10"},
                        Case{"++3", "10"}, Case{"3 4", "10"}, Case{"2.5", "10"},
                        Case{"18446744073709551616", "10"}, Case{"4\xff", "10"}}) {
    write_file(home.backups() / "retention.txt", c.text);
    EXPECT_EQ(home.call("get_backup_retention"), c.answer) << c.text;
  }
}

TEST(BackupRetention, StoresAtLeastOneAndRefusesNonIntegers) {
  BackupHome home;
  // Zero is raised to 1 on storing, whereas a stored 0 reads back as 10. The home has no backups
  // folder yet, so this call has to make it.
  EXPECT_EQ(home.call("set_backup_retention", R"({"value":0})"), "null");
  EXPECT_EQ(read_file(home.backups() / "retention.txt"), "1");
  EXPECT_EQ(home.call("set_backup_retention", R"({"value":25})"), "null");
  EXPECT_EQ(read_file(home.backups() / "retention.txt"), "25");
  EXPECT_EQ(home.call("get_backup_retention"), "25");
  // These values fail as invalid arguments; the check after the loop shows that the stored 25
  // survives them.
  for (const char* payload : {R"({"value":-1})", R"({"value":2.5})", R"({"value":"3"})", "{}"}) {
    EXPECT_TRUE(home.call("set_backup_retention", payload)
                    .starts_with("error: invalid args `value` for command `set_backup_retention`"))
        << payload;
  }
  EXPECT_EQ(read_file(home.backups() / "retention.txt"), "25");
}

TEST(BackupCreate, WritesACompleteCopyAndRotatesTheEpoch) {
  BackupHome home;
  exec(home.live(), "INSERT INTO objects (id, type, title, created_at, updated_at) VALUES ('o1', 'note', 'kept', 1, 1)");
  // Gives the live database its epoch and then ties the plugin store to it, so that both start
  // equal and the checks at the end can show them moving together.
  ASSERT_TRUE(extensions::ensure_workspace_epoch(home.live()));
  ASSERT_TRUE(extensions::check_plugin_store_epoch(home.store(),
                                                   *extensions::ensure_workspace_epoch(home.live())));
  const std::string epoch_before = scalar(home.live(), "SELECT value FROM sync_state WHERE key = "
                                                       "'workspace_epoch'");
  const std::string generation = *extensions::get_store_generation(home.store());

  const std::string path = unquote(home.call("backup_database"));
  // regex_match covers the whole path: a stamp of 8 and 6 digits, then a UUID whose third group
  // starts with 4, the mark of version 4.
  EXPECT_TRUE(std::regex_match(
      path, std::regex(home.backups().string() +
                       R"(/corvane-\d{8}-\d{6}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\.db)")))
      << path;
  // Only the backup is in the folder: no work file is left beside it.
  EXPECT_EQ(names_in(home.backups()), std::vector<std::string>{fs::path(path).filename().string()});

  auto copy = sqlite::Connection::open(path);
  ASSERT_TRUE(copy);
  EXPECT_EQ(scalar(**copy, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(scalar(**copy, "SELECT title FROM objects WHERE id = 'o1'"), "kept");
  // The copy keeps the epoch it was written with; both live databases moved on
  // together, and the plugins' generation stays.
  EXPECT_EQ(scalar(**copy, "SELECT value FROM sync_state WHERE key = 'workspace_epoch'"),
            epoch_before);
  const std::string epoch_after =
      scalar(home.live(), "SELECT value FROM sync_state WHERE key = 'workspace_epoch'");
  EXPECT_NE(epoch_after, epoch_before);
  EXPECT_EQ(*extensions::read_store_meta(home.store(), "epoch"), epoch_after);
  EXPECT_EQ(*extensions::get_store_generation(home.store()), generation);
}

// The backups folder with five old backups (modified one minute apart, the
// oldest first) and files that must never be touched.
struct OldBackups {
  // The times run from newest_sec - 240 for i = 0, named corvane-old5.db, up to newest_sec itself
  // for i = 4, named corvane-old1.db.
  explicit OldBackups(const fs::path& dir, std::int64_t newest_sec) {
    fs::create_directories(dir);
    for (int i = 0; i < 5; ++i) {
      // Names sort opposite to age, so that only the times can give the order.
      const fs::path p = dir / fmt::format("corvane-old{}.db", 5 - i);
      write_file(p, "old");
      // Must follow the write, which would set the time to now.
      set_mtime(p, newest_sec - 60 * (4 - i));
      by_age.push_back(p.filename().string());
    }
    for (const char* other : {"corvane-x.DB", "Corvane-x.db", "corvane.db", "corvane-x.db.bak",
                              "notes.txt"}) {
      write_file(dir / other, "other");
      // Time 0 makes these files older than the backups, so pruning by age alone would remove them
      // first; their names have to save them.
      set_mtime(dir / other, 0);
    }
  }
  std::vector<std::string> by_age;  // oldest first
};

TEST(BackupCreate, RetentionThreeLeavesTheNewBackupAndTheTwoNewestOld) {
  BackupHome home;
  OldBackups old(home.backups(), std::time(nullptr) - 3600);
  ASSERT_EQ(home.call("set_backup_retention", R"({"value":3})"), "null");
  const std::string path = unquote(home.call("backup_database"));
  // by_age[4] and by_age[3] are corvane-old1.db and corvane-old2.db. The expected list is in byte
  // order: "C" before "c", the digit of the new stamp before "old", and "-" before ".".
  EXPECT_EQ(names_in(home.backups()),
            (std::vector<std::string>{"Corvane-x.db", fs::path(path).filename().string(),
                                      old.by_age[4], old.by_age[3], "corvane-x.DB",
                                      "corvane-x.db.bak", "corvane.db", "notes.txt",
                                      "retention.txt"}));
}

TEST(BackupCreate, NeverPrunesTheBackupItJustWrote) {
  // Old files dated in the future sort after the new backup; the new one must
  // still survive, taking one of the kept places.
  BackupHome home;
  // One day ahead: even the oldest, 240 seconds earlier, still counts as newer than the backup
  // made now.
  OldBackups old(home.backups(), std::time(nullptr) + 86400);
  ASSERT_EQ(home.call("set_backup_retention", R"({"value":2})"), "null");
  const std::string path = unquote(home.call("backup_database"));
  EXPECT_EQ(backup_names(home.backups()),
            (std::vector<std::string>{fs::path(path).filename().string(), old.by_age[4]}));

  // Retention 1 keeps only the newest backup, also against future-dated ones.
  ASSERT_EQ(home.call("set_backup_retention", R"({"value":1})"), "null");
  // This run has to remove the first backup as well as the last future-dated file.
  const std::string second = unquote(home.call("backup_database"));
  EXPECT_EQ(backup_names(home.backups()),
            std::vector<std::string>{fs::path(second).filename().string()});
}

TEST(BackupCreate, AFailedVacuumLeavesNothingBehind) {
  BackupHome home;
  // VACUUM INTO cannot run inside a transaction.
  exec(home.live(), "BEGIN");
  // Calls the function directly instead of the command, on the connection that holds the open
  // transaction, so r.error() is compared without the harness's "error: " prefix.
  auto r = create_backup(home.live(), home.backups(), 10);
  // Comes before the fatal check, so a failing test does not leave the transaction open.
  exec(home.live(), "ROLLBACK");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot VACUUM from within a transaction");
  // names_in throws when the folder is missing, so this also needs create_backup to have made it
  // before the copy failed.
  EXPECT_TRUE(names_in(home.backups()).empty());
}

TEST(BackupList, ListsBackupsNewestFirst) {
  BackupHome home;
  EXPECT_EQ(home.call("list_backups"), "[]");
  EXPECT_FALSE(fs::exists(home.backups()));  // listing creates nothing

  EXPECT_EQ(unquote(home.call("backups_directory")), home.backups().string());
  ASSERT_TRUE(fs::is_directory(home.backups()));
  const std::int64_t ten = 1773050400;  // 2026-03-09 10:00:00 UTC
  // Written neither by age nor by name, so the order of the answer must come from the times.
  // Nanoseconds are cut to whole milliseconds: 999'999'999 ends in 999 and 1'500'000 gives 1. The
  // last two rows are newer than the backups and would head the list if the name rule let them in.
  const struct {
    const char* name;
    std::int64_t sec;
    long nsec;
    const char* text;
  } files[] = {{"corvane-ten.db", ten, 999'999'999, "a"},
               {"corvane-twelve.db", ten + 7200, 0, "bbb"},
               {"corvane-eleven.db", ten + 3600, 1'500'000, "cc"},
               {"retention.txt", ten + 9000, 0, "4"},
               {"corvane-x.db.bak", ten + 9000, 0, "x"}};
  for (const auto& f : files) {
    write_file(home.backups() / f.name, f.text);
    set_mtime(home.backups() / f.name, f.sec, f.nsec);
  }
  const std::string dir = home.backups().string();
  EXPECT_EQ(home.call("list_backups"),
            fmt::format(R"([{{"path":"{0}/corvane-twelve.db","filename":"corvane-twelve.db",)"
                        R"("size":3,"modified_at":1773057600000}},)"
                        R"({{"path":"{0}/corvane-eleven.db","filename":"corvane-eleven.db",)"
                        R"("size":2,"modified_at":1773054000001}},)"
                        R"({{"path":"{0}/corvane-ten.db","filename":"corvane-ten.db",)"
                        R"("size":1,"modified_at":1773050400999}}])",
                        dir));
}

TEST(BackupFolder, OpensTheFolderItMadeThroughTheOpener) {
  BackupHome home;
  auto opener = std::make_shared<app::RecordingOpener>();
  // Registers the recorder under its interface type; the test keeps a pointer to read back what
  // was opened.
  home.handle().manage<app::Opener>(opener);
  ASSERT_FALSE(fs::exists(home.backups()));
  EXPECT_EQ(home.call("open_backups_directory"), "null");
  EXPECT_TRUE(fs::is_directory(home.backups()));
  EXPECT_EQ(opener->opened(), std::vector<std::string>{common::file_uri(home.backups().string())});
  EXPECT_TRUE(opener->opened().front().starts_with("file:///"));
  EXPECT_TRUE(opener->opened().front().ends_with("/com.corvane.app/backups"));

  opener->fail_with("No application is registered for inode/directory");
  EXPECT_EQ(home.call("open_backups_directory"), "error: No application is registered for inode/directory");
}

TEST(BackupFolder, FileUriEscapesAllButPathCharacters) {
  struct Case {
    const char* path;
    const char* uri;
  };
  // Each byte outside the path characters becomes % and two upper-case hex digits, so ż, the bytes
  // C5 BC, gives %C5%BC. The percent sign is escaped too, which keeps a literal one from being
  // read as the start of an escape.
  for (const Case& c : {Case{"/home/ana/backups", "file:///home/ana/backups"},
                        Case{"/a b/c%d#e?f", "file:///a%20b/c%25d%23e%3Ff"},
                        Case{"/x/Zażółć-1.0_~", "file:///x/Za%C5%BC%C3%B3%C5%82%C4%87-1.0_~"}}) {
    EXPECT_EQ(common::file_uri(c.path), c.uri) << c.path;
  }
}

TEST(BackupDelete, DeletesOnlyBackupsDirectlyInTheFolder) {
  BackupHome home;
  ASSERT_TRUE(home.call("backups_directory").starts_with("\""));
  const fs::path dir = home.backups();
  fs::create_directories(dir / "sub");
  fs::create_directories(home.root() / "elsewhere");
  for (const fs::path& p : {dir / "corvane-a.db", dir / "corvane-b.db", dir / "sub/corvane-c.db",
                            home.root() / "elsewhere/corvane-d.db", dir / "retention.txt"}) {
    write_file(p, "x");
  }
  // A link to the folder itself must be followed, a link inside it that points elsewhere must not
  // make its target deletable, and a folder with a backup's name passes the name rule but cannot
  // be unlinked.
  fs::create_directory_symlink(dir, home.root() / "link-to-backups");
  fs::create_symlink(home.root() / "elsewhere/corvane-d.db", dir / "corvane-link.db");
  fs::create_directories(dir / "corvane-folder.db");

  struct Case {
    fs::path path;
    std::string answer;
    fs::path gone;  // the file that must have been deleted, if any
  };
  const std::string outside = std::string("error: ") + kDeleteOutsideText;
  // The canonical path decides: links and ".." are resolved first, then the file must lie directly
  // in the backups folder under a backup name. A missing file cannot be resolved, hence its own
  // error rather than the refusal text.
  const std::vector<Case> cases{
      {dir / "sub/../corvane-a.db", "null", dir / "corvane-a.db"},
      {home.root() / "link-to-backups/corvane-b.db", "null", dir / "corvane-b.db"},
      {dir / "corvane-link.db", outside, {}},  // its canonical form lies elsewhere
      {home.live_path(), outside, {}},
      {dir / "sub/corvane-c.db", outside, {}},
      {home.root() / "elsewhere/corvane-d.db", outside, {}},
      {dir / "retention.txt", outside, {}},
      {dir / "corvane-missing.db", "error: No such file or directory (os error 2)", {}},
      {dir / "corvane-folder.db", "error: Is a directory (os error 21)", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(home.call("delete_backup", fmt::format(R"({{"path":{}}})", quoted(c.path))),
              c.answer)
        << c.path;
    if (!c.gone.empty()) {
      EXPECT_FALSE(fs::exists(c.gone)) << c.gone;
    }
  }
  // corvane-link.db stays: the refusal removes neither the link nor, as the next check shows, its
  // target.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"corvane-folder.db", "corvane-link.db",
                                                     "retention.txt", "sub"}));
  EXPECT_TRUE(fs::exists(home.root() / "elsewhere/corvane-d.db"));
  EXPECT_TRUE(fs::exists(home.live_path()));
}

}  // namespace
}  // namespace corvane::db
