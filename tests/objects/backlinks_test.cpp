/*
 * Checks how saved note content turns into `links_to` relations and how get_backlinks reads them
 * from the other end. The tests create notes, save text through update_object, then compare the
 * relation rows or the command's answer with expected titles. States that the commands would not
 * give on demand, such as exact times or trashed notes, are set by SQL in between. The tables of
 * cases save the same source note repeatedly, so a case starts from the links of the one before
 * and also shows that stale ones go.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "objects/object_commands_fixture.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;
using Titles = std::vector<std::string>;

// A workspace whose notes get their content through update_object, so that
// links are rebuilt as the editor's saves rebuild them.
class LinkStore {
 public:
  std::string note(std::string_view title, std::string_view props = "{}") {
    return store.create("note", title, std::nullopt, props);
  }
  // Saves `text` as the note's content (a JSON string, as content must be
  // JSON text) and answers the update's answer.
  std::string save(const std::string& id, std::string_view text) {
    // The text is quoted twice: json::quote makes it JSON text, and q then makes that text a
    // string member of the arguments. With one quoting, the stored content would be the bare text,
    // which is not JSON.
    return store.call("update_object",
                      fmt::format(R"({{"id":{},"content":{}}})", q(id), q(json::quote(text))));
  }
  // The titles of the objects `id` links to, sorted.
  Titles linked_titles(const std::string& id) {
    Titles out;
    // The query doesn't filter out trashed targets, so a link to a trashed note shows up in the
    // result.
    for (const auto& row : store.rows(fmt::format(
             "SELECT o.title FROM relations r JOIN objects o ON o.id = r.to_id "
             "WHERE r.from_id = '{}' AND r.kind = 'links_to' ORDER BY o.title",
             id))) {
      out.push_back(row[0]);
    }
    return out;
  }
  // The titles of get_backlinks' answer, in its order.
  Titles backlink_titles(const std::string& id) {
    Titles out;
    json::Value v = store.ok("get_backlinks", "{\"id\":" + q(id) + "}");
    // An answer of the wrong shape becomes a title that no test expects, so the comparison fails
    // with a readable message.
    if (!v.is_array()) return {"not a list"};
    for (const auto& b : v.as_array()) out.push_back(b.find("title")->as_string());
    return out;
  }
  Store store;
};

// Links are found by title without regard to case, by a former title, and by id, and each target
// gets one relation however often it is named.
TEST(LinkCommands, ContentLinksByTitlePreviousTitleLabelAndId) {
  LinkStore s;
  const std::string source = s.note("Source");
  const std::string plan = s.note("Project plan");
  const std::string renamed = s.note("Roadmap", R"({"previousTitles":["Road map 2024"]})");
  const std::string trashed = s.note("Binned");
  // Trashed after its creation, so that its title and its id can be tried separately against a
  // trashed note.
  s.store.exec(fmt::format("UPDATE objects SET trashed_at = 1 WHERE id = '{}'", trashed));

  struct Case {
    std::string content;
    Titles linked;
  };
  // The part after `|` is a label and the part after `#` a place in the note; neither takes part
  // in the match. A trashed note is reached by id but not by title. Links from the note to itself
  // and titles that nobody has give no relation.
  const Case cases[] = {
      {"see [[project PLAN]]", {"Project plan"}},
      {"see [[Road map 2024]]", {"Roadmap"}},
      {"see [[Project plan|the plan]] and [[Roadmap#Q3]]", {"Project plan", "Roadmap"}},
      {"corvane://" + plan + " twice corvane://" + plan, {"Project plan"}},
      {"corvane://" + trashed + " but [[Binned]] names only a trashed note", {"Binned"}},
      {"[[Source]] corvane://" + source + " [[Nobody]]", {}},
      {"no links any more", {}},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(s.save(source, c.content).starts_with("error")) << c.content;
    EXPECT_EQ(s.linked_titles(source), c.linked) << c.content;
  }
  // Links that went were tombstoned without an outbox entry of their own.
  EXPECT_EQ(s.store.scalar("SELECT count(*) FROM sync_outbox WHERE event = 'relation.deleted'"), "0");
  // Four links go during the cases: Project plan after the first and the fourth, Roadmap after the
  // third, Binned after the fifth. Project plan counts once, which leaves three tombstones.
  EXPECT_EQ(s.store.scalar("SELECT count(*) FROM sync_relation_tombstones"), "3");
}

// Renaming through update_object records the old title in `previousTitles`, and later saves can
// still match it. Links made before the rename stay, as the Referrer shows.
TEST(LinkCommands, ARenamedNoteStaysReachableByItsOldTitle) {
  LinkStore s;
  const std::string target = s.note("Old name");
  const std::string referrer = s.note("Referrer");
  ASSERT_FALSE(s.save(referrer, "[[Old name]]").starts_with("error"));

  ASSERT_FALSE(s.store
                   .call("update_object", fmt::format(R"({{"id":{},"title":"New name"}})", q(target)))
                   .starts_with("error"));
  EXPECT_EQ(s.store.scalar(fmt::format("SELECT props FROM objects WHERE id = '{}'", target)),
            R"({"previousTitles":["Old name"]})");
  const std::string later = s.note("Later");
  ASSERT_FALSE(s.save(later, "[[old name]]").starts_with("error"));
  EXPECT_EQ(s.linked_titles(later), Titles{"New name"});
  Titles backlinks = s.backlink_titles(target);
  // Sorted here because the order of the answer is not what this test is about.
  std::sort(backlinks.begin(), backlinks.end());
  EXPECT_EQ(backlinks, (Titles{"Later", "Referrer"}));
}

// Trashed and archived referrers are left out, and the rest come by falling updated_at.
TEST(BacklinksCommand, LiveReferrersNewestFirstWithPropsAsStored) {
  LinkStore s;
  const std::string hub = s.note("Hub");
  const std::string older = s.note("Older", R"({"_projectCalendarEvents":[1],"x":1})");
  const std::string newer = s.note("Newer");
  const std::string binned = s.note("Binned");
  const std::string shelved = s.note("Shelved");
  for (const auto& id : {older, newer, binned, shelved}) {
    ASSERT_FALSE(s.save(id, "[[Hub]]").starts_with("error"));
  }
  // The times are set after all the saves, so that no save can move them: 200 for the newer note
  // puts it before the older one at 100.
  s.store.exec(fmt::format("UPDATE objects SET updated_at = 100 WHERE id = '{}'", older));
  s.store.exec(fmt::format("UPDATE objects SET updated_at = 200 WHERE id = '{}'", newer));
  s.store.exec(fmt::format("UPDATE objects SET trashed_at = 1 WHERE id = '{}'", binned));
  s.store.exec(fmt::format("UPDATE objects SET archived_at = 1 WHERE id = '{}'", shelved));
  // Another kind of relation to the hub is not a backlink.
  const std::string citer = s.note("Citer");
  s.store.exec(fmt::format("INSERT INTO relations VALUES ('{}', '{}', 'cites')", citer, hub));

  json::Value v = s.store.ok("get_backlinks", "{\"id\":" + q(hub) + "}");
  ASSERT_TRUE(v.is_array());
  ASSERT_EQ(v.as_array().size(), 2u);
  const Object newer_object = s.store.read(newer);
  json::Value expected_first = object_to_json(newer_object);
  // The expected entry is the object's own JSON with `kind` added as the last member; the
  // comparison of the written text depends on that position.
  expected_first.as_object().push_back("kind", json::Value("links_to"));
  EXPECT_EQ(json::write(v.as_array()[0]), json::write(expected_first));
  // Members starting with an underscore are not stripped from the props of this answer.
  EXPECT_EQ(v.as_array()[1].find("props")->as_string(), R"({"_projectCalendarEvents":[1],"x":1})");

  // An unknown id is no error and gives an empty list, whereas a missing `id` key is refused.
  EXPECT_EQ(s.store.call("get_backlinks", R"({"id":"nobody"})"), "[]");
  EXPECT_EQ(s.store.call("get_backlinks", "{}"),
            "error: invalid args `id` for command `get_backlinks`: command get_backlinks missing "
            "required key id");
}

TEST(LinkFolding, WikiTargetsAndTitlesFoldByUnicodeRules) {
  LinkStore s;
  const std::string source = s.note("Source");
  // All these notes are live at once, so a fold that went too far would show as an extra or a
  // wrong title.
  s.note("Über");
  s.note("\u00A0Straße\u2003");  // white space beyond ASCII around the title
  s.note("ΣΟΦΟΣ");
  s.note("Uber");
  s.note("Renamed", R"({"previousTitles":["ÄRGER"]})");

  struct Case {
    std::string content;
    Titles linked;
  };
  // Case is folded, accents are not: `über` finds Über but not Uber, and `σοφός` with its accent
  // finds nothing. The white space around Straße is ignored for the match but stays in the stored
  // title.
  const Case cases[] = {
      {"[[Über]]", {"Über"}},
      {"[[über]] [[ÜBER]]", {"Über"}},
      {"[[uber]]", {"Uber"}},
      {"[[straße]]", {"\u00A0Straße\u2003"}},
      // "ΣΟΦΟΣ" folds to a final sigma at the end of the word.
      {"[[σοφο\u03C2]]", {"ΣΟΦΟΣ"}},
      {"[[ΣΟΦΟΣ|wise]]", {"ΣΟΦΟΣ"}},
      {"[[σοφο\u03C3]]", {}},
      {"[[σοφός]]", {}},
      {"[[σοφο\u03C3]] [[ärger]]", {"Renamed"}},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(s.save(source, c.content).starts_with("error")) << c.content;
    EXPECT_EQ(s.linked_titles(source), c.linked) << c.content;
  }
}

// Several live notes match one target, and a single one gets the link: current titles go before
// previous ones, then the earliest created_at decides.
TEST(LinkFolding, RankingHoldsAcrossFoldedMatches) {
  LinkStore s;
  const std::string source = s.note("Source");
  // The previous-title match is older, but a current title wins.
  const std::string by_previous = s.note("Elsewhere", R"({"previousTitles":["Éclair"]})");
  const std::string young = s.note("éclair");
  const std::string old = s.note("ÉCLAIR ");
  // The previous-title match gets the earliest time, 1, so it would win if age were looked at
  // first. Of the current titles, 2 beats 3.
  s.store.exec(fmt::format("UPDATE objects SET created_at = 1 WHERE id = '{}'", by_previous));
  s.store.exec(fmt::format("UPDATE objects SET created_at = 3 WHERE id = '{}'", young));
  s.store.exec(fmt::format("UPDATE objects SET created_at = 2 WHERE id = '{}'", old));

  ASSERT_FALSE(s.save(source, "[[Éclair]]").starts_with("error"));
  EXPECT_EQ(s.linked_titles(source), Titles{"ÉCLAIR "});
  // With the winner in the Trash, the note created at 3 is next, still ahead of the previous-title
  // match created at 1.
  s.store.exec(fmt::format("UPDATE objects SET trashed_at = 1 WHERE id = '{}'", old));
  ASSERT_FALSE(s.save(source, "[[ÉCLAIR]]").starts_with("error"));
  EXPECT_EQ(s.linked_titles(source), Titles{"éclair"});
  // Rows of older files may lack created_at: they sort first, as in SQL.
  const std::string undated = s.note("Éclair");
  s.store.exec(fmt::format("UPDATE objects SET created_at = NULL WHERE id = '{}'", undated));
  ASSERT_FALSE(s.save(source, "[[éclair]]").starts_with("error"));
  EXPECT_EQ(s.linked_titles(source), Titles{"Éclair"});
}

}  // namespace
}  // namespace corvane::objects
