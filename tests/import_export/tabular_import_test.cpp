// The three tabular imports through dispatch_command: what each row becomes,
// the refusals, and that a refused or failed import leaves nothing behind.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/sqlite.h"
#include "import_export/tabular_fixture.h"

namespace corvane::import_export {
namespace {

// Sends small text files through the three import commands and compares the created objects,
// written as "type|title|props" lines, with the expected text. The helpers write the file, add the
// arguments their command needs and pass the answer through the fixture's summary, which hands
// errors and empty arrays back unchanged. Refusal tests call the commands directly and compare the
// object count before and after. The last class repeats the idea on a workspace file, where a
// second connection can hold a lock against the import.
class TabularImport : public testing::TabularWorkspace {
 protected:
  std::string delimited(const std::string& name, const std::string& text, const std::string& more = "") {
    return summary(call_path("import_delimited", write(name, text), more));
  }
  std::string mapped(const std::string& name, const std::string& text, const std::string& type,
                     const std::string& mapping) {
    return summary(call_path("import_mapped_tabular", write(name, text),
                             R"("objectType":)" + json::quote(type) + R"(,"mapping":)" + mapping));
  }
  std::string finance(const std::string& name, const std::string& text) {
    return summary(call_path("import_finance_file", write(name, text), R"("parentId":")" + make_parent() + "\""));
  }
};

// The cases share one workspace, so their objects add up for the count at the end.
TEST_F(TabularImport, DelimitedRowsBecomeTasksAndIssues) {
  struct Case {
    const char* label;
    std::string file, text, expected;
  };
  const Case cases[] = {
      {"title, type and a spaced header", "a.csv", "Title,Type, Due Date ,Owner\nFix login,Issue,2024-05-01,\n",
       R"(issue|Fix login|{"Due_Date":"2024-05-01","importRow":2,"status":"triage"})"
       "\n"},
      {"leftmost title word wins", "b.csv", "Summary,Name\nS1,N1\n",
       R"(task|S1|{"Name":"N1","importRow":2,"status":"triage"})"
       "\n"},
      {"column 0 is the title without a title header", "c.csv", "A,B\n first ,x\n  ,y\n",
       R"(task|first|{"B":"x","importRow":2,"status":"triage"})"
       "\n"
       R"(task|Imported item|{"B":"y","importRow":3,"status":"triage"})"
       "\n"},
      {"a type-only header gives title and type", "d.csv", "Type,Due\nIssue,Friday\n",
       R"(issue|Issue|{"Due":"Friday","importRow":2,"status":"triage"})"
       "\n"},
      {"type words: untrimmed, ASCII case ignored", "e.csv", "T,Kind\na, issue\nb,feature\nc,ISSUE\nd,\n",
       "task|a|{\"importRow\":2,\"status\":\"triage\"}\n"
       "task|b|{\"importRow\":3,\"status\":\"triage\"}\n"
       "issue|c|{\"importRow\":4,\"status\":\"triage\"}\n"
       "task|d|{\"importRow\":5,\"status\":\"triage\"}\n"},
      {"status column, coinciding keys, untrimmed cells", "f.csv",
       "name,status,Due Date,Due_Date,importRow\nx,done,1,2,\" 7 \"\ny,,3,,\n",
       R"(task|x|{"Due_Date":"2","importRow":" 7 ","status":"done"})"
       "\n"
       R"(task|y|{"Due_Date":"3","importRow":3,"status":"triage"})"
       "\n"},
      {"short rows lack cells, long rows lose them; blank lines are not counted", "g.csv",
       "name,a,b\nx\n\ny,1,2,3\n",
       "task|x|{\"importRow\":2,\"status\":\"triage\"}\n"
       "task|y|{\"a\":\"1\",\"b\":\"2\",\"importRow\":3,\"status\":\"triage\"}\n"},
      {"TSV splits on TAB; a space cell is kept", "h.tsv", "name\tnote\nx,y\t \n",
       "task|x,y|{\"importRow\":2,\"note\":\" \",\"status\":\"triage\"}\n"},
      {"CSV keeps TABs in cells", "i.CSV", "name,note\nx\ty,z\n",
       "task|x\ty|{\"importRow\":2,\"note\":\"z\",\"status\":\"triage\"}\n"},
      {"header only", "j.csv", "\xEF\xBB\xBFname,x\n", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(delimited(c.file, c.text), c.expected);
  }
  // The cases create 1 + 1 + 2 + 1 + 4 + 2 + 2 + 1 + 1 = 15 objects, and the file with only a
  // header adds none.
  EXPECT_EQ(scalar("SELECT count(*) FROM objects WHERE json_extract(props, '$.importRow') IS NOT NULL"), "15");
}

TEST_F(TabularImport, DelimitedRefusalsWriteNothing) {
  // Created before the count is taken, so that the parent itself does not look like a leftover.
  const std::string parent = make_parent();
  const std::string before = object_count();
  struct Case {
    std::string path, more, error;
  };
  // One condition is broken per case. A header of nothing but empty names counts as none, "a" with
  // 200 commas makes 201 columns, and \xC3 opens a two-byte UTF-8 sequence that the file does not
  // finish. The last file is fine and fails on its parent alone.
  const Case cases[] = {
      {write("a.txt", "name\nx"), "", "only .csv and .tsv files can be imported"},
      {write("noext", "name\nx"), "", "only .csv and .tsv files can be imported"},
      {home.file("outside.csv", "name\nx").string(), "", "path is outside every folder you have linked"},
      {write("empty.csv", ",\n"), "", "file has no header"},
      {write("wide.csv", "a" + std::string(200, ',') + "\nx"), "", "invalid column count"},
      {write("bad.csv", "name\n\xC3"), "", "stream did not contain valid UTF-8"},
      {write("ok.csv", "name\nx"), R"("parentId":"nope")", "object not found: nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(call_path("import_delimited", c.path, c.more), "error: " + c.error);
  }
  EXPECT_EQ(object_count(), before);
  // The same kind of file with an existing parent goes through, which shows that the refusals came
  // from the broken inputs.
  auto answer = json::parse(call_path("import_delimited", write("child.csv", "name\nx"),
                                      R"("parentId":")" + parent + "\""));
  ASSERT_TRUE(answer && answer->is_array());
  EXPECT_EQ(answer->as_array()[0].find("parent_id")->as_string(), parent);
}

TEST_F(TabularImport, AFailureAtRow500LeavesNoObjectOfTheFile) {
  std::string text = "name\n";
  // Row 500 has 499 rows before it and 100 after it, so a partial import would be visible in the
  // count.
  for (int i = 1; i <= 600; ++i) text += fmt::format("row{}\n", i);
  // RAISE(ABORT) undoes just the failing INSERT, so the 499 earlier rows vanish only if the import
  // rolls back its transaction. A TEMP trigger exists on the connection that created it, so this
  // relies on the import writing through the workspace's own connection, as it can here with the
  // database in memory.
  exec("CREATE TEMP TRIGGER fail_row_500 BEFORE INSERT ON objects WHEN NEW.title = 'row500' "
       "BEGIN SELECT RAISE(ABORT, 'disk is on fire'); END");
  const std::string before = object_count();
  EXPECT_EQ(call_path("import_delimited", write("many.csv", text)), "error: disk is on fire");
  // The mapped import is put through the same failure. Its title has to come from column 0, or no
  // row would be named row500 and the trigger would not fire.
  EXPECT_EQ(call_path("import_mapped_tabular", write("many.csv", text),
                      R"("objectType":"note","mapping":[[0,"__title"]])"),
            "error: disk is on fire");
  EXPECT_EQ(object_count(), before);
  // The connection is usable afterwards: no transaction was left open.
  exec("DROP TRIGGER fail_row_500");
  EXPECT_EQ(summary(call_path("import_delimited", write("one.csv", "name\nrow1\n"))),
            "task|row1|{\"importRow\":2,\"status\":\"triage\"}\n");
}

TEST_F(TabularImport, AtMostTenThousandRowsAreImported) {
  std::string text = "name,n\n";
  // Three rows more than the limit.
  for (int i = 1; i <= 10'003; ++i) text += fmt::format("r{},{}\n", i, i);
  auto answer = json::parse(call_path("import_delimited", write("big.csv", text)));
  ASSERT_TRUE(answer && answer->is_array());
  EXPECT_EQ(answer->as_array().size(), 10'000u);
  // The first 10,000 rows are kept and the rest is dropped without an error.
  EXPECT_EQ(answer->as_array().back().find("title")->as_string(), "r10000");
  EXPECT_EQ(object_count(), "10000");
}

TEST_F(TabularImport, MappedColumnsGoToTitleAndProps) {
  // The last case names the type with this exact spelling and gets no triage status, unlike "task"
  // in lower case.
  exec("INSERT INTO types (name, schema) VALUES ('Task', '{}')");
  // The second row has an empty b and d and a city of spaces, so it shows what becomes of values
  // that are empty after trimming.
  const std::string csv = "a,b,city,d,e\n1,x, Berlin ,d1,\n2,,   ,,\n";
  struct Case {
    const char* label;
    std::string type, mapping, expected;
  };
  // An entry may be an object or an [index, target] pair. Fallback titles count data rows from 1
  // while importRow counts the header, so "Imported item 1" has importRow 2. When the first
  // __title points to the empty column e, the fallback is used and the later __title on column a
  // is not tried. For key k, column d replaces column b, giving "d1", and in the second row both
  // are empty, so k is absent. Mapping onto importRow turns the number 2 into the string "1" from
  // column a.
  const Case cases[] = {
      {"empty mapping", "task", "[]",
       "task|Imported item 1|{\"importRow\":2,\"status\":\"triage\"}\n"
       "task|Imported item 2|{\"importRow\":3,\"status\":\"triage\"}\n"},
      {"title column also sent to a key; trimmed values", "note",
       R"([{"source_index":2,"target":"__title","extra":1},[2,"name"],[0,"__skip"],[1,"b"]])",
       "note|Berlin|{\"b\":\"x\",\"importRow\":2,\"name\":\"Berlin\"}\n"
       "note|Imported item 2|{\"importRow\":3}\n"},
      {"only the first __title counts", "issue", R"([[4,"__title"],[0,"__title"]])",
       "issue|Imported item 1|{\"importRow\":2,\"status\":\"triage\"}\n"
       "issue|Imported item 2|{\"importRow\":3,\"status\":\"triage\"}\n"},
      {"later entries replace earlier ones and the defaults; index 7 adds nothing", "task",
       R"([[0,"status"],[1,"k"],[3,"k"],[7,"far"],[0,"importRow"]])",
       "task|Imported item 1|{\"importRow\":\"1\",\"k\":\"d1\",\"status\":\"1\"}\n"
       "task|Imported item 2|{\"importRow\":\"2\",\"status\":\"2\"}\n"},
      {"Task as written gets no status", "Task", R"([[0,"__title"]])",
       "Task|1|{\"importRow\":2}\nTask|2|{\"importRow\":3}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(mapped("m.csv", csv, c.type, c.mapping), c.expected);
  }
  // A file with just a header is a success with no objects, not an error.
  EXPECT_EQ(mapped("h.tsv", "a\tb\n", "note", "[]"), "[]");
}

TEST_F(TabularImport, MappedRefusals) {
  const std::string path = write("m.csv", "a\n1\n");
  const std::string before = object_count();
  // Mistakes in the shape of the mapping share this prefix, while an unknown type or parent is
  // answered without it.
  const std::string prefix = "error: invalid args `mapping` for command `import_mapped_tabular`: ";
  struct Case {
    std::string more, error;
  };
  // The argument checks are strict about JSON types: 2.0 is refused as an index although it is a
  // whole number, and a pair must have exactly two elements. The expected texts are compared in
  // full, so a change of wording in the argument decoder shows up here.
  const Case cases[] = {
      {R"("objectType":"nosuch","mapping":[])", "error: unknown object type: nosuch"},
      {R"("objectType":"","mapping":[])", "error: unknown object type: "},
      {R"("objectType":"note","parentId":"gone","mapping":[])", "error: object not found: gone"},
      {R"("objectType":"note")",
       prefix + "command import_mapped_tabular missing required key mapping"},
      {R"("objectType":"note","mapping":{})", prefix + "invalid type: map, expected a sequence"},
      {R"("objectType":"note","mapping":[{"source_index":-1,"target":"x"}])",
       prefix + "invalid value: integer `-1`, expected usize"},
      {R"("objectType":"note","mapping":[{"source_index":2.0,"target":"x"}])",
       prefix + "invalid type: floating point `2.0`, expected usize"},
      {R"("objectType":"note","mapping":[{"source_index":1}])", prefix + "missing field `target`"},
      {R"("objectType":"note","mapping":[{"source_index":1,"target":5}])",
       prefix + "invalid type: integer `5`, expected a string"},
      {R"("objectType":"note","mapping":[[1]])",
       prefix + "invalid length 1, expected struct ImportColumnMapping with 2 elements"},
      {R"("objectType":"note","mapping":[[1,"x",2]])",
       prefix + "invalid length 3, expected fewer elements in array"},
      {R"("objectType":"note","mapping":["x"])",
       prefix + "invalid type: string \"x\", expected struct ImportColumnMapping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.more);
    EXPECT_EQ(call_path("import_mapped_tabular", path, c.more), c.error);
  }
  // The extension decides this refusal, since the type and the mapping are ones the command
  // accepts elsewhere.
  EXPECT_EQ(call_path("import_mapped_tabular", write("x.txt", "a"), R"("objectType":"note","mapping":[])"),
            "error: supported formats: CSV, TSV, XLSX, XLS, XLSB and ODS");
  EXPECT_EQ(object_count(), before);
}

TEST_F(TabularImport, FinanceRowsBecomeEntries) {
  struct Case {
    const char* label;
    std::string file, text, expected;
  };
  // A quoted or tab-separated "12,50" is one cell and reads as 12.5, but an unquoted comma in a
  // CSV gives amount 12 and pushes 50 into Record Type, where it is no known word and leaves a
  // cost entry. In c.csv " TIME_ENTRY " matches after trimming and ignoring case, while "time
  // entry" with a space does not and becomes a financial entry. The title "Design  " keeps its
  // trailing spaces. An empty billable cell leaves the key out, whereas an unrecognised word such
  // as "x" gives false.
  const Case cases[] = {
      {"TSV with a decimal comma", "a.tsv", "Date\tDescription\tAmount\tRecord Type\n2024-03-01\tHosting\t12,50\t\n",
       R"(financial_entry|Hosting|{"amount":12.5,"date":"2024-03-01","kind":"cost","status":"planned"})"
       "\n"},
      {"an unquoted CSV comma splits the amount", "b.csv",
       "Date,Description,Amount,Record Type\n2024-03-01,Hosting,12,50\n",
       R"(financial_entry|Hosting|{"amount":12.0,"date":"2024-03-01","kind":"cost","status":"planned"})"
       "\n"},
      {"time entries, titles, billable words, kept kind and status", "c.csv",
       "Name,Record Type,Hours,Amount,Billable,Kind,Status,Cost Rate,Billable Rate\n"
       "Design  , TIME_ENTRY ,1.5,,yes,,,\"2,5\",1e2\n"
       ",time entry,2,30,No,income,paid,,\n"
       ",TIME_ENTRY,+.5,,TRUE,,,,\n"
       "Audit,x,,-4.,x,,,,\n",
       "time_entry|Design  |{\"billable\":true,\"billableRate\":100.0,\"costRate\":2.5,\"hours\":1.5}\n"
       "financial_entry|Finance entry 2|{\"amount\":30.0,\"billable\":false,\"hours\":2.0,\"kind\":\"income\",\"status\":\"paid\"}\n"
       "time_entry|Time entry 3|{\"billable\":true,\"hours\":0.5}\n"
       "financial_entry|Audit|{\"amount\":-4.0,\"billable\":false,\"kind\":\"cost\",\"status\":\"planned\"}\n"},
      {"billable 1 and 0", "d.csv", "amount,billable\n1,1\n2,0\n3,\n",
       "financial_entry|Finance entry 1|{\"amount\":1.0,\"billable\":true,\"kind\":\"cost\",\"status\":\"planned\"}\n"
       "financial_entry|Finance entry 2|{\"amount\":2.0,\"billable\":false,\"kind\":\"cost\",\"status\":\"planned\"}\n"
       "financial_entry|Finance entry 3|{\"amount\":3.0,\"kind\":\"cost\",\"status\":\"planned\"}\n"},
      {"header only", "e.csv", "amount\n", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(finance(c.file, c.text), c.expected);
  }
  // With the amount column this makes 301 columns, which the other imports would refuse at 200.
  // The data row has one cell, and the missing ones are simply absent.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += fmt::format("{}c{}", i ? "," : "", i);
  EXPECT_EQ(finance("wide.csv", "amount," + wide + "\n5\n"),
            "financial_entry|Finance entry 1|{\"amount\":5.0,\"kind\":\"cost\",\"status\":\"planned\"}\n");
}

TEST_F(TabularImport, FinanceRefusalsCancelTheWholeImport) {
  const std::string parent = make_parent();
  const std::string before = object_count();
  // A valid row stands before the bad one in most cases, so an import that wrote rows as it went
  // would leave this one behind.
  const std::string good = "x,10\n";
  struct Case {
    std::string text, error;
  };
  // "1.234,56" mixes both separators and is refused rather than guessed at, and 1e400 is beyond
  // the range of a double. A financial entry needs an amount, so an empty cell and a missing
  // column both fail, while a time entry needs hours instead. Hours and rates are checked when
  // filled in, even on a financial entry: "two" in Hours fails beside a valid amount. Rows are
  // numbered with the header as 1, so a bad first data row is reported as row 2.
  const Case cases[] = {
      {"Name,Amount\n" + good + "y,\"1.234,56\"\n", "invalid amount in row 3"},
      {"Name,Amount\n" + good + "y,inf\n", "invalid amount in row 3"},
      {"Name,Amount\n" + good + "y,NaN\n", "invalid amount in row 3"},
      {"Name,Amount\n" + good + "y,1e400\n", "invalid amount in row 3"},
      {"Name,Amount\n" + good + "y, 0x10\n", "invalid amount in row 3"},
      {"Name,Amount\n" + good + "y,\n", "invalid amount in row 3"},
      {"Name,Date\nx,2024-01-01\n", "invalid amount in row 2"},
      {"Name,Amount,Record Type,Hours\n" + good + "y,,time_entry,\n", "invalid hours in row 3"},
      {"Name,Amount,Hours\nx,1,two\n", "invalid hours in row 2"},
      {"Name,Amount,Cost Rate\nx,1,$5\n", "invalid cost rate in row 2"},
      {"Name,Amount,Billable Rate\nx,1,.\n", "invalid billable rate in row 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(call_path("import_finance_file", write("f.csv", c.text), R"("parentId":")" + parent + "\""),
              "error: " + c.error);
  }
  EXPECT_EQ(call_path("import_finance_file", write("f.csv", "amount\n1\n"), R"("parentId":"gone")"),
            "error: object not found: gone");
  // The parent is missing here too, yet the format error is the one answered, so the extension is
  // checked before the parent is looked up.
  EXPECT_EQ(call_path("import_finance_file", write("f.txt", "amount\n1\n"), R"("parentId":"gone")"),
            "error: supported finance formats: CSV, TSV, XLSX, XLS, XLSB and ODS");
  // The upper-case extension is accepted as a format and detection by content then fails. That
  // error also comes ahead of the missing parent, so the file is read first.
  EXPECT_EQ(call_path("import_finance_file", write("f.XLS", "x"), R"("parentId":"gone")"),
            "error: Cannot detect file format");
  // Unlike the other two imports, which run without a parent, this one requires the parentId key.
  EXPECT_EQ(call_path("import_finance_file", write("f.csv", "amount\n1\n")),
            "error: invalid args `parentId` for command `import_finance_file`: command import_finance_file "
            "missing required key parentId");
  EXPECT_EQ(object_count(), before);
}

// On a workspace file the imports write on a connection of their own: while
// another program holds the file, an import waits within the busy time-out
// and then answers "database is locked" with nothing written, and the
// window's commands are answered meanwhile. Once the file is free the same
// import goes through.
class TabularOnFile : public testing::TabularWorkspace {
 protected:
  // Passing true puts the workspace in a file, which a second connection can open. An in-memory
  // database would be private to its own connection.
  TabularOnFile() : TabularWorkspace(true) {}
};

TEST_F(TabularOnFile, ImportGivesUpOnABusyFileWhileTheWindowIsAnswered) {
  const std::string csv = write("rows.csv", "Title,Owner\nfirst,ann\nsecond,bob\n");
  // Stands in for another program that has the workspace open.
  auto reader = sqlite::Connection::open(database);
  ASSERT_TRUE(reader);
  // BEGIN alone takes no lock in SQLite. The SELECT starts the read transaction, which then stays
  // open until the ROLLBACK below and keeps the import from finishing its write.
  ASSERT_TRUE((*reader)->execute_batch("BEGIN; SELECT count(*) FROM objects;"));

  // Sent without waiting, because a blocking call would use up the busy time-out before the other
  // commands could be tried.
  auto importing = corvane::testing::send(*home.handle, "import_delimited",
                                          R"({"path":)" + json::quote(csv) + "}");
  ASSERT_TRUE(importing.dispatched);
  // Each answered while the import still waits for the file.
  for (const char* command : {"list_types", "list_objects"}) {
    const std::string answer = call(command, "{}");
    EXPECT_FALSE(answer.starts_with("error: ")) << command << ": " << answer;
    // An empty box proves that the import is still pending, so the answer above did not have to
    // wait for it.
    EXPECT_FALSE(importing.box->text()) << command << " was answered only after the import";
  }
  // Blocks until the busy time-out has run out and the import gives up.
  EXPECT_EQ(importing.box->wait(), "error: database is locked");
  // Looks for the two titles from the file, so neither row may have been left behind by the failed
  // attempt.
  EXPECT_EQ(scalar("SELECT count(*) FROM objects WHERE title IN ('first', 'second')"), "0");

  // Ends the read transaction. The import below uses the same file and arguments, so the lock was
  // the one obstacle.
  ASSERT_TRUE((*reader)->execute_batch("ROLLBACK;"));
  EXPECT_EQ(summary(call_path("import_delimited", csv)),
            "task|first|{\"Owner\":\"ann\",\"importRow\":2,\"status\":\"triage\"}\n"
            "task|second|{\"Owner\":\"bob\",\"importRow\":3,\"status\":\"triage\"}\n");
}

}  // namespace
}  // namespace corvane::import_export
