// Reading MCP write requests and writing and reading write events.
#include <gtest/gtest.h>

#include <string>

#include "mcp/write_request.h"

namespace corvane::mcp {
namespace {

// A request that is read without error gives a fixed text, so the comparison fails with a clear
// message instead of reading an error that isn't there.
std::string read_error(std::string_view text) {
  auto r = parse_mcp_write_request(text);
  return r ? "read without error" : r.error();
}

// On failure the test is marked failed and goes on with a default Request. The error is streamed
// only when the check fails, so it is not touched after a good read.
Request read(std::string_view text) {
  auto r = parse_mcp_write_request(text);
  EXPECT_TRUE(r) << text << ": " << r.error();
  return r ? *r : Request{};
}

// The members are id, expected version, title, content and props, in the same order as the values
// after the tag in the array form.
const UpdateRequest kUpdate{"n1", 42, "T", "C", PropsMap{{"a", json::Value(1)}}};

TEST(McpWriteRequest, TheTagMayStandAnywhere) {
  for (const char* text : {
           R"({"action":"update","id":"n1","expectedUpdatedAt":42,"title":"T","content":"C","props":{"a":1}})",
           R"({"id":"n1","expectedUpdatedAt":42,"title":"T","action":"update","content":"C","props":{"a":1}})",
           R"({"id":"n1","expectedUpdatedAt":42,"title":"T","content":"C","props":{"a":1},"action":"update"})",
           // Blanks and line feeds around the value are allowed.
           " \n\t{\"action\":\"update\",\"id\":\"n1\",\"expectedUpdatedAt\":42,\"title\":\"T\",\"content\":\"C\","
           "\"props\":{\"a\":1}}\r\n  \n",
           R"(["update","n1",42,"T","C",{"a":1}])",
       }) {
    // Comparing whole requests shows that the tag's place, outer blanks and the array form make no
    // difference to the result.
    EXPECT_EQ(read(text), Request(kUpdate)) << text;
  }
}

// Shared by the request and event tables below.
struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(McpWriteRequest, ErrorTexts) {
  // The update's other members, all valid, are put after `expectedUpdatedAt`, so the version is
  // the sole fault and is met first.
  const std::string update_tail = R"("id":"n","title":"t","content":"c","props":{})";
  // Lines and columns count from 1, and the column starts over after a line feed. A missing tag is
  // known only at the closing bracket, hence column 10 for the ten characters of {"id":"a"}. The
  // number 1e400 has a position although it sits in a field, because it fails while the text is
  // being scanned: 39 characters come before it and it is 5 long, giving column 44. Array lengths
  // leave out the tag, so ["undo","n",42] has length 2.
  const ErrorCase cases[] = {
      // The tag: its errors carry the position where reading stopped.
      {R"({"id":"a"})", "missing field `action` at line 1 column 10"},
      {R"({"Action":"update","id":"a"})", "missing field `action` at line 1 column 28"},
      {"{\"id\":\"a\",\n\"x\":1}", "missing field `action` at line 2 column 6"},
      {"[]", "missing field `action` at line 1 column 2"},
      {R"({"action":"Update"})",
       "unknown variant `Update`, expected one of `update`, `create`, `undo` at line 1 column 18"},
      {R"(["delete","n"])",
       "unknown variant `delete`, expected one of `update`, `create`, `undo` at line 1 column 9"},
      {R"({"action":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 11"},
      {R"({"action":"undo","action":"undo"})", "duplicate field `action` at line 1 column 25"},
      {R"("update")", "invalid type: string \"update\", expected internally tagged enum Request at line 1 column 8"},
      {"null", "invalid type: null, expected internally tagged enum Request at line 1 column 4"},
      // Syntax.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"action":"update",)", "EOF while parsing a value at line 1 column 19"},
      {R"({"action":"undo","id":"n","historyId":1} x)", "trailing characters at line 1 column 42"},
      // A syntax error is reported before any field error, and a field error
      // before trailing characters.
      {R"({"action":"update","title":null,"x":[})", "expected value at line 1 column 38"},
      {R"({"action":"update"} x)", "missing field `id`"},
      // Fields: no position.
      {R"({"action":"update","id":"n","title":"t","content":"c","props":{}})", "missing field `expectedUpdatedAt`"},
      {R"({"action":"update","id":"n","expectedUpdatedAt":1,"content":"c"})", "missing field `title`"},
      {R"({"action":"update","expectedUpdatedAt":42.0,)" + update_tail + "}",
       "invalid type: floating point `42.0`, expected i64"},
      {R"({"action":"update","expectedUpdatedAt":4.2e1,)" + update_tail + "}",
       "invalid type: floating point `42.0`, expected i64"},
      {R"({"action":"update","expectedUpdatedAt":"42",)" + update_tail + "}",
       "invalid type: string \"42\", expected i64"},
      {R"({"action":"update","expectedUpdatedAt":9223372036854775808,)" + update_tail + "}",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"action":"update","expectedUpdatedAt":1e400,)" + update_tail + "}",
       "number out of range at line 1 column 44"},
      {R"({"action":"update","id":"n","expectedUpdatedAt":1,"title":"t","content":"c","props":"{\"a\":1}"})",
       R"(invalid type: string "{\"a\":1}", expected a map)"},
      {R"({"action":"update","id":"n","expectedUpdatedAt":1,"title":"t","content":"c","props":[1]})",
       "invalid type: sequence, expected a map"},
      {R"({"action":"update","id":"n","expectedUpdatedAt":1,"title":"t","content":{},"props":{}})",
       "invalid type: map, expected a string"},
      {R"({"action":"update","id":"n","expectedUpdatedAt":1,"title":null,"content":"c","props":{}})",
       "invalid type: null, expected a string"},
      {R"({"action":"update","title":"a","title":"b"})", "duplicate field `title`"},
      // The first error in text order ends reading.
      {R"({"action":"update","title":1,"title":"b"})", "invalid type: integer `1`, expected a string"},
      {R"({"action":"create","id":42,"type":"note","title":"t","content":"c","props":{}})",
       "invalid type: integer `42`, expected a string"},
      {R"({"action":"undo","id":"n"})", "missing field `historyId`"},
      {R"({"action":"undo","id":"n","historyId":1,"expectedUpdatedAt":true})",
       "invalid type: boolean `true`, expected i64"},
      // Array form.
      {R"(["undo","n",42])", "invalid length 2, expected struct variant Request::Undo with 3 elements"},
      {R"(["undo","n",42,null,1])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["update","n"])", "invalid length 1, expected struct variant Request::Update with 5 elements"},
      {R"(["create",null,"note","t","c",{}])",
       "invalid length 5, expected struct variant Request::Create with 6 elements"},
      {R"(["undo","n","42"])", "invalid type: string \"42\", expected i64"},
      {R"([1])", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
  };
  for (const auto& c : cases) {
    // The input is printed on a mismatch, since many cases share an error text and the loop gives
    // no other hint of which one failed.
    EXPECT_EQ(read_error(c.text), c.error) << c.text;
  }
}

TEST(McpWriteRequest, FieldValues) {
  // Integers across the signed range; unrelated members are skipped whatever they hold.
  auto update = std::get<UpdateRequest>(
      read(R"({"action":"update","id":"","expectedUpdatedAt":-9223372036854775808,"title":"",)"
           R"("content":"{\"not\":\"looked at\"}","props":{},"parentId":[[{}]],"historyId":"x"})"));
  // The lowest signed 64-bit value must be read exactly. One above the highest,
  // 9223372036854775808, is refused in the error table.
  EXPECT_EQ(update.expected_updated_at, INT64_MIN);
  // Content stays the string it was sent as, even when that string looks like JSON. Props, by
  // contrast, must be a real map.
  EXPECT_EQ(update.content, R"({"not":"looked at"})");
  EXPECT_TRUE(update.props.empty());
  EXPECT_EQ(std::get<UpdateRequest>(read(R"(["update","n",-5,"t","c",{}])")).expected_updated_at, -5);

  // Props: byte order of the keys, the later of two equal keys wins, at every depth.
  update = std::get<UpdateRequest>(
      read(R"({"action":"update","id":"n","expectedUpdatedAt":1,"title":"t","content":"c",)"
           R"("props":{"b":1,"a":{"z":[1,{"q":null,"p":1,"q":2}]},"b":2,"B":true}})"));
  // "B" comes before "a" because upper-case letters have lower byte values. The inner "q" is null
  // first and 2 later, so 2 stays, even inside an array within a map.
  EXPECT_EQ(json::write(json::Value(update.props)), R"({"B":true,"a":{"z":[1,{"p":1,"q":2}]},"b":2})");

  // Create: optional members absent or null give none; members of other variants are skipped.
  const CreateRequest bare{std::nullopt, "note", "t", "c", {}, std::nullopt};
  // An absent `id` or `parentId` is no error for a create, whereas an absent title is one for an
  // update.
  EXPECT_EQ(read(R"({"action":"create","type":"note","title":"t","content":"c","props":{}})"), Request(bare));
  // "x" would be refused as the version of an update or undo, and 1.5 is no integer, yet both pass
  // here: a member is checked against its type only if the chosen variant has it.
  EXPECT_EQ(read(R"({"action":"create","id":null,"type":"note","title":"t","content":"c","props":{},)"
                 R"("parentId":null,"expectedUpdatedAt":"x","historyId":1.5,"client":{"name":"x"}})"),
            Request(bare));
  // In the array form the id comes right after the tag and the parent last. Both places must be
  // filled, with null for none, since the length is checked.
  EXPECT_EQ(read(R"(["create","i","task","t","c",{},"p"])"),
            Request(CreateRequest{"i", "task", "t", "c", {}, "p"}));

  // Undo: the version is optional in either form.
  const UndoRequest undo{"n", 42, std::nullopt};
  // The undo's version may be left out here, while the array form below needs an explicit null in
  // its place. An update has no such freedom and must name its version.
  EXPECT_EQ(read(R"({"historyId":42,"action":"undo","id":"n"})"), Request(undo));
  EXPECT_EQ(read(R"({"action":"undo","id":"n","historyId":42,"expectedUpdatedAt":null})"), Request(undo));
  EXPECT_EQ(read(R"(["undo","n",42,null])"), Request(undo));
  EXPECT_EQ(read(R"(["undo","n",42,7])"), Request(UndoRequest{"n", 42, 7}));
}

// A create request holding, in a skipped member, arrays nested so that the
// request reaches `levels` levels.
std::string nested_request(int levels) {
  // The outer object is itself one level, so 127 levels need 126 arrays.
  const int arrays = levels - 1;
  return R"({"action":"undo","id":"n","historyId":1,"x":)" + std::string(static_cast<std::size_t>(arrays), '[') +
         std::string(static_cast<std::size_t>(arrays), ']') + "}";
}

TEST(McpWriteRequest, NestingLimit) {
  // 127 is the deepest nesting accepted. The limit also covers members that are skipped, as the
  // arrays sit in the unknown member "x".
  EXPECT_EQ(read(nested_request(127)), Request(UndoRequest{"n", 1, std::nullopt}));
  // The text before the arrays is 44 characters long, and the 127th opening bracket begins level
  // 128, so reading stops at column 44 + 127 = 171. Changing the text in nested_request moves this
  // number.
  EXPECT_EQ(read_error(nested_request(128)), "recursion limit exceeded at line 1 column 171");
}

// An absent `previousProps` is written as null rather than left out, so readers always find the
// four keys in the same order.
TEST(McpWriteEvent, WrittenCompactWithEveryKey) {
  EXPECT_EQ(write_event_json({"a", "note", "object.created", std::nullopt}),
            R"({"id":"a","type":"note","event":"object.created","previousProps":null})");
  // The values cover a quote, a backslash, a line feed, another control character, a slash and a
  // non-ASCII letter.
  const WriteEvent odd{"q\"\\", "line\nfeed\x01/", "é", R"({"x":1})"};
  const std::string written = write_event_json(odd);
  // Quotes, backslashes and control characters are escaped, while the slash and the é are written
  // as they are. `previousProps` is a string holding JSON text, so its inner quotes are escaped
  // and it is not nested as an object.
  EXPECT_EQ(written, R"({"id":"q\"\\","type":"line\nfeed\u0001/","event":"é","previousProps":"{\"x\":1}"})");
  // Reading back must give the same event, so the escapes of the writer and the reader have to
  // match.
  EXPECT_EQ(parse_write_event(written), odd);
}

TEST(McpWriteEvent, Reading) {
  const WriteEvent plain{"a", "note", "object.updated", std::nullopt};
  // Members may come in any order, unknown ones are skipped, and a missing `previousProps` reads
  // the same as null.
  EXPECT_EQ(parse_write_event(R"( {"event":"object.updated","type":"note","id":"a","extra":[1,{}]} )"), plain);
  EXPECT_EQ(parse_write_event(R"({"id":"a","type":"note","event":"object.updated","previousProps":null})"), plain);
  // The array form has no names to go by, so the null for `previousProps` must be there; three
  // elements are an error below.
  EXPECT_EQ(parse_write_event(R"(["a","note","object.updated",null])"), plain);
  // The event name is taken as it is, with no check against a list of known names.
  EXPECT_EQ(parse_write_event(R"(["a","note","any","{}"])"), (WriteEvent{"a", "note", "any", "{}"}));

  // Field errors carry a position here, unlike those of write requests. A fifth array element is
  // also reported differently, as trailing characters at the place where it starts (column 20),
  // not as a wrong length.
  const ErrorCase cases[] = {
      {R"({"id":"a","type":"note"})", "missing field `event` at line 1 column 24"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":1,"type":"note","event":"e"})", "invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"({"id":"a","type":"n","event":"e","previousProps":{}})",
       "invalid type: map, expected a string at line 1 column 51"},
      {"7", "invalid type: integer `7`, expected struct WriteEvent at line 1 column 1"},
      {R"(["a","n","e"])", "invalid length 3, expected struct WriteEvent with 4 elements at line 1 column 13"},
      {R"(["a","n","e",null, 5])", "trailing characters at line 1 column 20"},
      {R"({"id":"a","type":"n","event":"e"}])", "trailing characters at line 1 column 34"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto r = parse_write_event(c.text);
    // As in read_error, a successful read is turned into a fixed text, so an input that should
    // have failed shows up as a plain mismatch.
    EXPECT_EQ(r ? "read without error" : r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace corvane::mcp
