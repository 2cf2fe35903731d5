/*
 * Checks object types at two levels. The rule functions are called directly with schemas: one
 * decides whether a plugin may register a type name, the other whether a prop is dropped when an
 * object changes type. The commands list_types, upsert_type and set_object_type are then driven
 * with payload text through a Workspace, and their answers are compared with the stored rows. A
 * type change filters the props by the old and new schemas, raises updated_at and records history,
 * while a refused or needless change must leave all of that alone.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/json.h"
#include "objects/types.h"
#include "objects/workspace_fixture.h"

namespace corvane::objects {
namespace {

using testing::Workspace;

// A text that does not parse is recorded as a failure and gives a default value, so the calling
// test carries on instead of dereferencing an empty result.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// ---------------------------------------------------------------- rules

TEST(TypeRulesNamespace, BehaviourFlagsNeedThePluginsNamespace) {
  const std::string flagged = R"({"fields":{},"behaviour":{"kanban":true}})";
  struct Case {
    std::string name;
    std::string schema;
    std::optional<std::string> plugin;
    bool accepted;
  };
  // The name must start with the plugin id and a dot, compared by exact case: "acme.tasksboard"
  // lacks the dot and "acme.tasks" has nothing after the id. Without a plugin the name is free. An
  // empty object, a boolean or an array under `behaviour` does not count as flags, and neither
  // does a schema that does not parse.
  const Case cases[] = {
      {"acme.tasks.board", flagged, "acme.tasks", true},
      {"Acme.tasks.board", flagged, "acme.tasks", false},
      {"acme.tasksboard", flagged, "acme.tasks", false},
      {"board", flagged, "acme.tasks", false},
      {"acme.tasks", flagged, "acme.tasks", false},
      {"board", flagged, std::nullopt, true},
      {"board", R"({"fields":{}})", "acme", true},
      {"board", R"({"behaviour":{}})", "acme", true},
      {"board", R"({"behaviour":true})", "acme", true},
      {"board", R"({"behaviour":["a"]})", "acme", true},
      {"board", R"(["behaviour"])", "acme", true},
      {"board", "not json {", "acme", true},
  };
  for (const auto& c : cases) {
    auto r = check_type_namespace(c.name, c.schema, c.plugin);
    EXPECT_EQ(r.has_value(), c.accepted) << c.name << " " << c.schema;
    // Dereferencing the plugin in the message below relies on no case without a plugin being
    // refused.
    if (!r) {
      EXPECT_EQ(r.error(), fmt::format(R"(type "{}" carries behaviour flags but is not )"
                                       R"(namespaced to "{}")",
                                       c.name, *c.plugin));
    }
  }
}

TEST(TypeRulesProps, DecidesMemberByMember) {
  const json::Value task = parse(
      R"({"fields":{"status":{"type":"select","options":["todo","In-Progress","done"]},)"
      R"("due":{"type":"date"},"tags":{"type":"tags"}}})");
  const json::Value issue = parse(
      R"({"fields":{"status":{"type":"select","options":["open","in-progress"]},)"
      R"("severity":{"type":"select"}}})");
  // These schemas separate three situations: a status field with no options list, one whose list
  // is empty, and a type with no schema at all.
  const json::Value free_status = parse(R"({"fields":{"status":{"type":"text"}}})");
  const json::Value empty_options = parse(R"({"fields":{"status":{"options":[]}}})");
  const json::Value none;

  struct Case {
    std::string key;
    std::string value;  // JSON
    // Points at the schemas declared above, which stay alive for the whole loop.
    const json::Value* new_schema;
    const json::Value* old_schema;
    bool dropped;
  };
  // A leading underscore or the key `tags` keeps a member even when the new type has no schema.
  // `due` goes because the old type declares it and the new one does not, while `custom` stays
  // because neither does. A status must also match the new options after trimming and ignoring
  // case: "  IN-PROGRESS " matches "in-progress", "done" does not. Without an options list even 3
  // passes; with an empty list nothing does. `severity` stays because the new type declares it.
  const Case cases[] = {
      {"_hidden", "1", &none, &task, false},
      {"tags", R"(["a"])", &none, &task, false},
      {"status", R"("open")", &none, &issue, true},
      {"status", R"("In-Progress")", &issue, &task, false},
      {"status", R"("  IN-PROGRESS ")", &issue, &task, false},
      {"status", R"("done")", &issue, &task, true},
      {"status", "3", &issue, &task, true},
      {"status", "3", &free_status, &task, false},
      {"status", R"("anything")", &empty_options, &task, true},
      {"severity", R"("major")", &issue, &task, false},
      {"due", R"("2024-05-06")", &issue, &task, true},
      {"due", R"("2024-05-06")", &none, &task, true},
      {"custom", "1", &issue, &task, false},
      {"custom", "1", &none, &none, false},
  };
  for (const auto& c : cases) {
    // The new schema comes before the old one. Both have the same type, so swapped arguments would
    // compile and silently reverse the rule.
    EXPECT_EQ(props_rejected_by_type(c.key, parse(c.value), *c.new_schema, *c.old_schema),
              c.dropped)
        << c.key << "=" << c.value;
  }
}

// ---------------------------------------------------------------- list and upsert

TEST(TypesListTypes, AnswersTheBuiltInTypesSortedByName) {
  Workspace ws;
  auto list = parse(ws.call("list_types", "{}"));
  ASSERT_TRUE(list.is_array());
  std::vector<std::string> names;
  for (const auto& t : list.as_array()) names.push_back(t.find("name")->as_string());
  auto sorted = names;
  std::sort(sorted.begin(), sorted.end());
  // std::sort compares strings byte by byte, so the command's order has to be bytewise too.
  EXPECT_EQ(names, sorted);
  // The count comes from the table and not from a fixed number, so adding a built-in type does not
  // break this check.
  EXPECT_EQ(std::to_string(names.size()), ws.scalar("SELECT count(*) FROM types"));
  // The schema travels as a JSON string holding the stored text, which is why it is quoted here
  // and not embedded as an object. Both sides pass through the same writer, so only the content
  // and its order can differ.
  EXPECT_EQ(json::write(list.as_array().at(0)),
            json::write(parse(R"({"name":"activity_entry","schema":)" +
                              json::quote(ws.scalar(
                                  "SELECT schema FROM types WHERE name = 'activity_entry'")) +
                              R"(,"icon":"🗒️","color":"#a3852c"})")));
}

TEST(TypesUpsertType, StoresTheSchemaTextAsGivenAndKeepsIconAndColourUnlessGiven) {
  Workspace ws;
  struct Step {
    std::string payload;
    std::string answer;
  };
  // The steps share one workspace and build on each other. The second sets icon B and colour #fff;
  // the third sends a null icon and B stays, so null means not given and cannot clear a value; the
  // fourth changes the icon to C and leaves the colour. The schema text need not be valid JSON. In
  // the last step both the missing name and the bad icon are wrong, and the name is reported.
  const Step steps[] = {
      {R"({"name":"board","schema":"{ \"fields\" : {} }"})",
       R"({"name":"board","schema":"{ \"fields\" : {} }","icon":null,"color":null})"},
      {R"({"name":"board","schema":"{}","icon":"B","color":"#fff"})",
       R"({"name":"board","schema":"{}","icon":"B","color":"#fff"})"},
      {R"({"name":"board","schema":"not json {","icon":null})",
       R"({"name":"board","schema":"not json {","icon":"B","color":"#fff"})"},
      {R"({"name":"board","schema":"{}","icon":"C"})",
       R"({"name":"board","schema":"{}","icon":"C","color":"#fff"})"},
      {R"({"name":"acme.board","schema":"{\"behaviour\":{\"x\":1}}","pluginId":"acme"})",
       R"({"name":"acme.board","schema":"{\"behaviour\":{\"x\":1}}","icon":null,"color":null})"},
      {R"({"name":"board","schema":"{\"behaviour\":{\"x\":1}}","pluginId":"acme"})",
       R"(error: type "board" carries behaviour flags but is not namespaced to "acme")"},
      {R"({"name":"board","schema":"{}","icon":5})",
       "error: invalid args `icon` for command `upsert_type`: invalid type: integer `5`, "
       "expected a string"},
      {R"({"schema":"{}","icon":5})",
       "error: invalid args `name` for command `upsert_type`: command upsert_type missing "
       "required key name"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(ws.call("upsert_type", s.payload), s.answer) << s.payload;
  }
  // The refused and undecodable requests left the last stored row alone.
  EXPECT_EQ(ws.scalar("SELECT schema || '|' || icon FROM types WHERE name = 'board'"), "{}|C");
}

// ---------------------------------------------------------------- set_object_type

class TypesSetObjectType : public ::testing::Test {
 protected:
  // Creates an object of `type` with `props`, moves it to `new_type`, and
  // answers the stored props (or the command's error).
  std::string move(const std::string& type, const std::string& props,
                   const std::string& new_type) {
    // Id and type name are put into the payload without escaping, so neither may contain quotes or
    // backslashes.
    const std::string id = ws.create(type, props);
    const std::string answer = ws.call(
        "set_object_type", fmt::format(R"({{"id":"{}","newType":"{}"}})", id, new_type));
    // The error text is returned in place of the props, so the caller's comparison fails and shows
    // the message.
    if (answer.starts_with("error:")) return answer;
    // Must stay an EXPECT: GoogleTest's ASSERT macros return without a value and do not compile in
    // a function that returns a string.
    EXPECT_EQ(ws.scalar("SELECT type FROM objects WHERE id = '" + id + "'"), new_type);
    return ws.props_of(id);
  }

  Workspace ws;
};

TEST_F(TypesSetObjectType, FiltersPropsAcrossTheBuiltInSchemas) {
  struct Case {
    std::string from;
    std::string props;
    std::string to;
    std::string stored;
  };
  // In the first case status, priority and due go, while the tags, the underscore member and the
  // undeclared `mine` stay, written in sorted order. In the third, "done" is not among the issue's
  // options and goes, but due stays although "x" is no date: the type change does not check that
  // value.
  const Case cases[] = {
      // The note type knows none of the task's fields.
      {"task", R"({"status":"todo","priority":"high","due":"2024-05-06","tags":["a"],)"
               R"("_projectCalendarEvents":[],"mine":1})",
       "note", R"({"_projectCalendarEvents":[],"mine":1,"tags":["a"]})"},
      // Status kept when the issue's options hold it in any letter case.
      {"task", R"({"status":"In-Progress","due":"2024-05-06"})", "issue",
       R"({"status":"In-Progress","due":"2024-05-06"})"},
      {"task", R"({"status":"done","due":"x"})", "issue", R"({"due":"x"})"},
      {"task", R"({"status":3})", "issue", "{}"},
      // A type that no row of `types` holds: the old type's fields all go.
      {"task", R"({"status":"todo","estimate":3,"mine":true})", "nonexistent",
       R"({"mine":true})"},
      // Props that are not an object are left as stored.
      {"task", R"(["status"])", "note", R"(["status"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(move(c.from, c.props, c.to), c.stored) << c.from << " -> " << c.to << " " << c.props;
  }
}

TEST_F(TypesSetObjectType, RecordsOneLocalEntryAndRaisesTheVersion) {
  const std::string id = ws.create("task", R"({"status":"todo"})", "Plan");
  const std::int64_t ahead = common::now_ms() + 3'600'000;
  // The payload below must name exactly this version, or the command answers a conflict. Being an
  // hour ahead of the clock, it also shows that the new version is the stored one plus one.
  ws.exec(fmt::format("UPDATE objects SET updated_at = {} WHERE id = '{}'", ahead, id));
  const std::string answer = ws.call(
      "set_object_type",
      fmt::format(R"({{"id":"{}","newType":"note","expectedUpdatedAt":{}}})", id, ahead));
  auto object = parse(answer);
  ASSERT_TRUE(object.is_object()) << answer;
  EXPECT_EQ(object.find("type")->as_string(), "note");
  EXPECT_EQ(object.find("props")->as_string(), "{}");
  EXPECT_EQ(object.find("updated_at")->as_int(), ahead + 1);
  // The patch holds the state after the change: its props are already {} although the object had a
  // status before. In SQL, joining text with NULL gives NULL, so without ifnull the missing writer
  // would blank the whole result.
  EXPECT_EQ(ws.scalar("SELECT source || '|' || ifnull(writer, 'none') || '|' || patch "
                      "FROM history WHERE object_id = '" + id + "'"),
            R"(local|none|{"content":"{}","props":"{}","title":"Plan"})");
}

TEST_F(TypesSetObjectType, SameTypeAnswersTheObjectUntouchedEvenWhenStale) {
  // The status is not one the task type offers, so its survival shows that a move to the same type
  // does no filtering.
  const std::string id = ws.create("task", R"({"status":"nonsense"})");
  const std::string before = ws.scalar("SELECT updated_at FROM objects WHERE id = '" + id + "'");
  // Version 1 is stale, yet no conflict follows: the answer for an unchanged type does not depend
  // on the version check.
  const std::string answer = ws.call(
      "set_object_type",
      fmt::format(R"({{"id":"{}","newType":"task","expectedUpdatedAt":1}})", id));
  EXPECT_NE(answer.find(R"("props":"{\"status\":\"nonsense\"}")"), std::string::npos) << answer;
  EXPECT_EQ(ws.scalar("SELECT updated_at FROM objects WHERE id = '" + id + "'"), before);
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM history"), "0");
}

TEST_F(TypesSetObjectType, ConflictAndNotFoundChangeNothing) {
  const std::string id = ws.create("task", R"({"status":"todo"})");
  // Three columns joined into one text, so that a change to any of them shows in a single
  // comparison.
  const std::string before = ws.scalar("SELECT type || props || updated_at FROM objects");
  const std::string events = ws.scalar("SELECT count(*) FROM integration_events");
  struct Case {
    std::string payload;
    std::string answer;
  };
  // Version 1 does not match the stored one and gives the conflict. The text "1" is not converted
  // to a number, and `newtype` is not taken for `newType`, as argument names are matched by exact
  // case.
  const Case cases[] = {
      {fmt::format(R"({{"id":"{}","newType":"note","expectedUpdatedAt":1}})", id),
       "error: conflict"},
      {R"({"id":"nobody","newType":"note"})", "error: not_found"},
      {fmt::format(R"({{"id":"{}","newType":"note","expectedUpdatedAt":"1"}})", id),
       "error: invalid args `expectedUpdatedAt` for command `set_object_type`: invalid type: "
       "string \"1\", expected i64"},
      {fmt::format(R"({{"id":"{}","newtype":"note"}})", id),
       "error: invalid args `newType` for command `set_object_type`: command set_object_type "
       "missing required key newType"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ws.call("set_object_type", c.payload), c.answer) << c.payload;
  }
  EXPECT_EQ(ws.scalar("SELECT type || props || updated_at FROM objects"), before);
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM history"), "0");
  // Events are compared with the count taken after the object was created, so whatever that step
  // wrote does not matter here.
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM integration_events"), events);
}

TEST(TypesEnsureTypeExists, NamesTheMissingType) {
  Workspace ws;
  // The lock's result is wrapped, so two dereferences are needed to reach the connection.
  auto conn = ws.state().db.lock();
  EXPECT_TRUE(ensure_type_exists(**conn, "task"));
  // Type names are matched by exact case: "task" exists and "Task" does not.
  auto missing = ensure_type_exists(**conn, "Task");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "unknown object type: Task");
}

TEST(TypesTypeSchema, NullForAMissingTypeOrUnparsableText) {
  Workspace ws;
  ws.exec(R"(INSERT INTO types (name, schema) VALUES ('broken', 'nope {'))");
  auto conn = ws.state().db.lock();
  // Both calls succeed with a null value and do not return an error, so a type without a usable
  // schema can be handled like one that declares no fields.
  EXPECT_TRUE(type_schema(**conn, "missing").value().is_null());
  EXPECT_TRUE(type_schema(**conn, "broken").value().is_null());
  EXPECT_TRUE(type_schema(**conn, "note").value().find("fields")->is_object());
}

}  // namespace
}  // namespace corvane::objects
