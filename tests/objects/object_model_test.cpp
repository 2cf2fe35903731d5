// Random create, update, type and tag operations against the store and a
// plain in-memory model: the touched object after every step, everything every
// hundred steps and after reopening the file.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "common/text.h"
#include "objects/object_commands_fixture.h"
#include "objects/tags.h"
#include "objects/types.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

// Each step creates at most one object, so this also bounds the size of the store. The limit of
// 5000 in compare_queries must stay above it, or the listings would be cut short.
constexpr int kSteps = 2500;

// What one stored row should hold. Content and props are kept as exact text, because the store is
// checked byte for byte and not by parsed value. The id and both timestamps are taken from the
// store's answers, as the model cannot predict them. The parent is set at creation and no step
// changes it.
struct ModelObject {
  std::string type;
  std::string title;
  std::string content;
  std::string props;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> parent;
  int history = 0;  // entries the object should have
};

// The form the store gives props when it rewrites them itself, after a type change that drops
// members or after setting tags. Props sent by a client are not put through this.
std::string sorted(const json::Value& v) {
  return json::write(v, {.pretty = false, .sort_keys = true});
}

// Decides whether an object has anything worth a first history entry; step_update asks it about
// content and props together.
bool blank(const std::string& text) {
  return text.empty() || text == "{}";
}

// The type rule, written from its description: which props members an object
// loses when it moves from `old_schema` to `new_schema`.
bool model_rejects(const std::string& key, const json::Value& value, const json::Value& new_schema,
                   const json::Value& old_schema) {
  // Members with a leading underscore and the tags belong to no type, so they survive any change.
  if (key.starts_with("_") || key == "tags") return false;
  auto field = [&](const json::Value& schema) -> const json::Value* {
    const json::Value* fields = schema.find("fields");
    return fields != nullptr ? fields->find(key) : nullptr;
  };
  const json::Value* def = field(new_schema);
  // Unlike other keys, status is dropped whenever the new type lacks the field, whether or not the
  // old type had it. If the field lists no options, any value stays. Otherwise the value is
  // trimmed and lowercased before the comparison, so "Done" survives where "done" is an option,
  // while a value that is not a string is dropped.
  if (key == "status") {
    if (def == nullptr) return true;
    const json::Value* options = def->find("options");
    if (options == nullptr || !options->is_array()) return false;
    if (!value.is_string()) return true;
    const std::string wanted = common::ascii_lower(common::trim(value.as_string()));
    for (const auto& option : options->as_array()) {
      if (option.is_string() && common::ascii_lower(option.as_string()) == wanted) return false;
    }
    return true;
  }
  // Other keys go only when the old type defined them and the new one does not. A key that neither
  // schema knows, such as a client's own, stays.
  if (def != nullptr) return false;
  return field(old_schema) != nullptr;
}

// Holds the expected state and the one random source that drives the steps. The seed fixes the
// draws, but random_id picks by position in id order and the ids come from the store, so the
// object chosen also depends on those ids.
class Model {
 public:
  explicit Model(std::uint32_t seed) : rng_(seed) {}

  // n must be at least 1, since an empty range is not allowed for the distribution. one_of and
  // random_id therefore need a non-empty container.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  template <class T>
  const T& one_of(const std::vector<T>& items) {
    return items[pick(static_cast<int>(items.size()))];
  }

  std::string random_title() {
    // Empty, padded and non-ASCII titles are included because the store has to keep them
    // unchanged.
    static const std::vector<std::string> words = {"Plan", "Notes",      "Ünïcode", "Budget",
                                                   "",     "  spaced  ", "Review",  "Q3"};
    return one_of(words) + (chance(50) ? " " + std::to_string(pick(100)) : "");
  }
  std::string random_content() {
    switch (pick(3)) {
      case 0: return R"({"type":"doc","content":[{"type":"paragraph"}]})";
      case 1:
        return R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" +
               std::to_string(pick(1000)) + R"("}]}]})";
      default: return q("plain text " + std::to_string(pick(1000)));
    }
  }
  std::string random_props() {
    // Mixed case exercises the case-insensitive match against the status options in a type change.
    static const std::vector<std::string> statuses = {"todo", "done", "In-Progress",
                                                      "open", "Done", "backlog"};
    json::Object members;
    if (chance(60)) members.push_back("status", one_of(statuses));
    if (chance(50)) members.push_back("tags", random_tags_json());
    if (chance(30)) members.push_back("_hidden", pick(9));
    if (chance(30)) members.push_back("custom", "x");
    if (chance(30)) members.push_back("priority", "high");
    if (chance(30)) members.push_back("due", "2024-05-06");
    // Written in either form: props given by a client are stored as sent.
    return json::write(json::Value(std::move(members)), {.pretty = chance(20), .sort_keys = false});
  }
  std::vector<std::string> random_tags() {
    static const std::vector<std::string> tags = {"a", "b", "c", "ü", "B"};
    std::vector<std::string> out;
    // Draws 0 to 3 tags, repeats allowed. Both "b" and "B" can occur, and the tag listing must
    // tell them apart.
    for (int i = pick(4); i > 0; --i) out.push_back(one_of(tags));
    return out;
  }
  json::Value random_tags_json() {
    json::Array out;
    for (auto& t : random_tags()) out.emplace_back(t);
    return json::Value(std::move(out));
  }
  std::string random_id() {
    auto it = objects.begin();
    std::advance(it, pick(static_cast<int>(objects.size())));
    return it->first;
  }

  // Keyed by id, so iteration follows the same byte order as ORDER BY o.id in compare.
  std::map<std::string, ModelObject> objects;
  std::map<std::string, json::Value> schemas;

 private:
  std::mt19937 rng_;
};

// Compares every object and its history count with the model.
void compare(Store& store, const Model& model, const std::string& when) {
  auto rows = store.rows(
      "SELECT o.id, o.type, o.title, o.content, o.props, o.created_at, o.updated_at, "
      "(SELECT to_id FROM relations WHERE from_id = o.id AND kind = 'in'), "
      "(SELECT count(*) FROM history h WHERE h.object_id = o.id) FROM objects o ORDER BY o.id");
  // Fatal on purpose: the loop below advances the model's iterator once per row and would run past
  // the end if the store held more rows.
  ASSERT_EQ(rows.size(), model.objects.size()) << when;
  auto it = model.objects.begin();
  for (const auto& row : rows) {
    const auto& [id, m] = *it++;
    // Once the ids differ, the remaining rows would be paired with the wrong objects, so the
    // comparison stops here.
    ASSERT_EQ(row[0], id) << when;
    EXPECT_EQ(row[1], m.type) << when << " " << id;
    EXPECT_EQ(row[2], m.title) << when << " " << id;
    EXPECT_EQ(row[3], m.content) << when << " " << id;
    EXPECT_EQ(row[4], m.props) << when << " " << id;
    EXPECT_EQ(row[5], std::to_string(m.created_at)) << when << " " << id;
    EXPECT_EQ(row[6], std::to_string(m.updated_at)) << when << " " << id;
    EXPECT_EQ(row[7], m.parent.value_or("NULL")) << when << " " << id;
    EXPECT_EQ(row[8], std::to_string(m.history)) << when << " " << id;
  }
}

// Compares one object, its history count and the number of objects.
void compare_one(Store& store, const Model& model, const std::string& id, const std::string& when) {
  // The count catches a stray or lost row that looking at the touched object alone would miss.
  ASSERT_EQ(store.scalar("SELECT count(*) FROM objects"), std::to_string(model.objects.size()))
      << when;
  const ModelObject& m = model.objects.at(id);
  const Object o = store.read(id);
  EXPECT_EQ(o.type, m.type) << when << " " << id;
  EXPECT_EQ(o.title, m.title) << when << " " << id;
  EXPECT_EQ(o.content, m.content) << when << " " << id;
  EXPECT_EQ(o.props, m.props) << when << " " << id;
  EXPECT_EQ(o.created_at, m.created_at) << when << " " << id;
  EXPECT_EQ(o.updated_at, m.updated_at) << when << " " << id;
  EXPECT_EQ(o.parent_id, m.parent) << when << " " << id;
  EXPECT_EQ(store.scalar("SELECT count(*) FROM history WHERE object_id = '" + id + "'"),
            std::to_string(m.history))
      << when << " " << id;
}

// The listings agree with the model's live objects.
void compare_queries(Store& store, const Model& model, const std::string& when) {
  // No step trashes or archives anything, so every object in the model should be listed. gizmo is
  // reachable only through a type change, since create_object refuses it.
  for (const std::string type : {"note", "task", "gizmo"}) {
    std::set<std::string> expected;
    for (const auto& [id, m] : model.objects) {
      if (m.type == type) expected.insert(id);
    }
    std::set<std::string> got;
    const json::Value listed =
        store.ok("query_objects", R"({"type":)" + q(type) + R"(,"limit":5000})");
    for (const auto& o : listed.as_array()) got.insert(o.find("id")->as_string());
    EXPECT_EQ(got, expected) << when << " type " << type;
  }
  std::set<std::string> tagged;
  for (const auto& [id, m] : model.objects) {
    const json::Value props = *json::parse(m.props);
    const json::Value* tags = props.find("tags");
    if (tags == nullptr) continue;
    if (tags->is_array()) {
      for (const auto& t : tags->as_array()) {
        if (t == json::Value("b")) tagged.insert(id);
      }
    }
  }
  std::set<std::string> got;
  const json::Value listed = store.ok("query_objects", R"({"tag":"b","limit":5000})");
  for (const auto& o : listed.as_array()) got.insert(o.find("id")->as_string());
  EXPECT_EQ(got, tagged) << when << " tag b";
}

std::string step_create(Store& store, Model& model) {
  static const std::vector<std::string> types = {"note", "task", "project", "issue"};
  const std::string type = model.one_of(types);
  const std::string title = model.random_title();
  std::string payload = R"({"type":)" + q(type) + R"(,"title":)" + q(title);
  std::optional<std::string> content;
  std::optional<std::string> props;
  std::optional<std::string> parent;
  if (model.chance(70)) content = model.random_content();
  if (model.chance(70)) props = model.random_props();
  // The emptiness check comes first because random_id cannot pick from an empty map.
  if (!model.objects.empty() && model.chance(40)) parent = model.random_id();
  if (content) payload += R"(,"content":)" + q(*content);
  if (props) payload += R"(,"props":)" + q(*props);
  if (parent) payload += R"(,"parentId":)" + q(*parent);
  const Object o = store.object("create_object", payload + "}");
  EXPECT_EQ(o.created_at, o.updated_at);
  // History starts at 0, because creating an object records no entry.
  model.objects[o.id] = ModelObject{
      type,   title, content.value_or("{}"), props.value_or("{}"), o.created_at, o.updated_at,
      parent, 0};
  return o.id;
}

std::string step_update(Store& store, Model& model) {
  const std::string id = model.random_id();
  ModelObject& m = model.objects[id];
  std::string payload = R"({"id":)" + q(id);
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> props;
  if (model.chance(50)) title = model.random_title();
  if (model.chance(50)) content = model.random_content();
  if (model.chance(50)) props = model.random_props();
  const bool stale = model.chance(10);
  if (title) payload += R"(,"title":)" + q(*title);
  if (content) payload += R"(,"content":)" + q(*content);
  if (props) payload += R"(,"props":)" + q(*props);
  if (stale || model.chance(50)) {
    // With a stored stamp of 1000, a stale request sends 999 and must conflict; a fresh one sends
    // 1000 or leaves the key out.
    payload += R"(,"expectedUpdatedAt":)" + std::to_string(m.updated_at - (stale ? 1 : 0));
  }
  if (stale) {
    // The model stays as it was, and returning the id makes compare_one confirm that the refused
    // update changed nothing.
    EXPECT_EQ(store.call("update_object", payload + "}"), "error: conflict");
    return id;
  }
  const Object o = store.object("update_object", payload + "}");
  // The stamp must grow strictly, even when two steps fall within one clock tick or the request
  // carries no field to change.
  EXPECT_GT(o.updated_at, m.updated_at);
  // The first update also records the state before it, unless that was blank, so an object with
  // text goes from 0 to 2 entries and a blank one from 0 to 1. This must run before the new texts
  // are assigned below, as it judges the old ones.
  if (m.history == 0 && !(blank(m.content) && blank(m.props))) m.history = 1;
  // History is capped at 50 entries per object: at 50, another update leaves the count at 50.
  m.history = std::min(m.history + 1, 50);
  if (title) m.title = *title;
  if (content) m.content = *content;
  if (props) m.props = *props;
  m.updated_at = o.updated_at;
  return id;
}

std::string step_set_type(Store& store, Model& model) {
  static const std::vector<std::string> types = {"note", "task", "project", "issue", "gizmo"};
  const std::string id = model.random_id();
  const std::string new_type = model.one_of(types);
  ModelObject& m = model.objects[id];
  auto changed = store.with_conn(
      [&](sqlite::Connection& conn) { return set_object_type(conn, id, new_type, m.updated_at); });
  if (!changed) {
    ADD_FAILURE() << changed.error().to_string();
    return id;
  }
  // Setting the type an object already has is expected to do nothing: same stamp, same props, no
  // history entry.
  if (new_type == m.type) {
    EXPECT_EQ(changed->updated_at, m.updated_at);
    return id;
  }
  json::Value props = *json::parse(m.props);
  json::Object kept;
  bool removed = false;
  for (const auto& [key, value] : props.as_object()) {
    if (model_rejects(key, value, model.schemas[new_type], model.schemas[m.type])) {
      removed = true;
    } else {
      kept.push_back(key, value);
    }
  }
  // Props are rewritten only when a member was dropped; otherwise the client's original text
  // stays, including its spacing and key order.
  if (removed) m.props = sorted(json::Value(std::move(kept)));
  // Assigned only after the loop above, which still needs the old type to look up its schema.
  m.type = new_type;
  EXPECT_GT(changed->updated_at, m.updated_at);
  m.updated_at = changed->updated_at;
  // A type change adds a single entry and, unlike the first update, none for the state before it.
  m.history = std::min(m.history + 1, 50);
  return id;
}

std::string step_set_tags(Store& store, Model& model) {
  const std::string id = model.random_id();
  ModelObject& m = model.objects[id];
  const std::vector<std::string> tags = model.random_tags();
  auto tagged = store.with_conn([&](sqlite::Connection& conn) { return set_tags(conn, id, tags); });
  if (!tagged || !*tagged) {
    ADD_FAILURE() << "set_tags found nothing for " << id;
    return id;
  }
  json::Value props = *json::parse(m.props);
  json::Array list;
  for (const auto& t : tags) list.emplace_back(t);
  props.as_object().set("tags", json::Value(std::move(list)));
  // Setting tags rewrites props in sorted form even if the list is the same as before. Order and
  // repeats of the tags are kept, and the history count is left alone because no entry is
  // expected.
  m.props = sorted(props);
  EXPECT_GT((*tagged)->updated_at, m.updated_at);
  m.updated_at = (*tagged)->updated_at;
  return id;
}

TEST(ObjectModel, RandomOperationsMatchAPlainModelAcrossAReopen) {
  db::testing::TempDir dir;
  const std::string path = dir.file("corvane.db");
  Model model(20240506);
  {
    Store store(path);
    // Durability is not under test; syncing every commit would only slow it.
    store.exec("PRAGMA synchronous = OFF");
    // The schemas are read from the store under test, so the model applies its own rule to the
    // same type definitions.
    for (const auto& row : store.rows("SELECT name, schema FROM types")) {
      auto parsed = json::parse(row[1]);
      model.schemas[row[0]] = parsed ? *parsed : json::Value();
    }
    // gizmo is no registered type. Its default value defines no fields, so moving to it drops
    // status and whatever fields the old type defined.
    model.schemas["gizmo"] = json::Value();
    for (int step = 0; step < kSteps; ++step) {
      // Below five objects every step is a create, which also guarantees that the other steps find
      // an object to pick. After that, of ten draws three create, four update, two change the type
      // and one sets tags.
      const int op = model.objects.size() < 5 ? 0 : model.pick(10);
      std::string touched;
      if (op < 3) {
        touched = step_create(store, model);
      } else if (op < 7) {
        touched = step_update(store, model);
      } else if (op < 9) {
        touched = step_set_type(store, model);
      } else {
        touched = step_set_tags(store, model);
      }
      const std::string when = "step " + std::to_string(step);
      if (!touched.empty()) compare_one(store, model, touched, when);
      // Matches steps 99, 199 and so on up to 2499, so the last step also gets a full comparison
      // before the file is closed.
      if (step % 100 == 99) {
        compare(store, model, when);
        compare_queries(store, model, when);
      }
      // The first divergence is the interesting one.
      if (::testing::Test::HasFailure()) break;
    }
  }
  // The first Store went out of scope with the block above, so what is compared now has been read
  // back from the file.
  Store reopened(path);
  compare(reopened, model, "after reopening");
  compare_queries(reopened, model, "after reopening");
}

}  // namespace
}  // namespace corvane::objects
