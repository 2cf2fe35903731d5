/*
 * Checks how language packs are parsed, normalised, installed, listed and removed, and how the
 * interface language is stored. Most tests call the library functions on a temporary home folder;
 * the last goes through the command layer, where results and errors are JSON or text. A pack
 * passes through parse_raw_locale, which refuses wrong shapes, and normalize_locale_pack, which
 * drops what breaks a limit and counts it. The file tests then look at the folder itself, since
 * links, pipes and odd names matter there.
 */
#include "extensions/language_packs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/command_harness.h"
#include "config/config.h"
#include "db/schema_fixture.h"

namespace corvane::extensions {
namespace {

namespace fs = std::filesystem;

// A temporary home with an app handle on it. The folder must be declared before the handle,
// because members are built in that order and the handle needs its path; it is also removed last.
struct LocaleHome {
  LocaleHome() : handle(corvane::testing::make_handle(dir.path().string())) {}

  fs::path app_data() const { return dir.path() / "com.corvane.app"; }
  fs::path locales() const { return app_data() / "locales"; }
  // Creates the parent folders as needed. The stream is a temporary object, so the file is written
  // out and closed before the path is returned.
  fs::path put(const fs::path& p, const std::string& text) const {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string call(const std::string& name, const std::string& payload) {
    return corvane::testing::call(*handle, name, payload);
  }
  // Gives each pack as tag@file, in the order of the listing, so that one comparison covers the
  // tags, the file names and the sorting.
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (const auto& p : list_installed_locales(app_data())) out.push_back(p.locale + "@" + p.source);
    return out;
  }

  db::testing::TempDir dir;
  std::unique_ptr<app::AppHandle> handle;
};

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A pack's text; `strings` and `extra` are JSON fragments.
std::string pack_text(const std::string& locale, const std::string& strings = R"({"app":{"Open":"Öffnen"}})",
                      const std::string& extra = "") {
  // Doubled braces stand for single ones in a format string. The tag is quoted here, while extra
  // goes in as it is and must therefore begin with a comma.
  return fmt::format(R"({{"locale":{},"name":"Deutsch","strings":{}{}}})", json::quote(locale), strings, extra);
}

// Repeats whole units, so a character of several bytes can be counted in characters.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// "{"k0000":"v", ...}" with `n` keys.
std::string many_keys(std::size_t n) {
  // The four digits with leading zeros make byte order the same as number order for up to 10,000
  // keys.
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) s += fmt::format(R"({}"k{:04}":"v")", i ? "," : "", i);
  return s + "}";
}

// Follows one untidy pack through install, the stored file and the listing. The text has a
// repeated key, unsorted names, an unknown member, an empty namespace and an author of 61
// characters.
TEST(LanguagePacks, InstallStoresTheNormalisedPackAndListsIt) {
  LocaleHome home;
  const std::string text = R"(  {
    "extra": [1, 2],
    "strings": {
      "my.plugin": {"b": "B", "a": {"other": "As", "one": "A"}},
      "app": {"Open": "first", "{n} notes": {"one": "{n} Notiz", "other": "{n} Notizen"}, "Open": "Öffnen", "": "x"},
      "My.Plugin": {"x": "1", "y": "2"},
      "empty": {}
    },
    "locale": "de",
    "name": "Deutsch",
    "version": "  1.0.0\u3000",
    "author": ")" + repeat("a", 61) + R"("
  }
)";
  auto installed = install_locale_file(home.app_data(), text);
  ASSERT_TRUE(installed) << installed.error();

  // Namespaces and keys in byte order, the later of two equal keys kept, the
  // upper-case namespace and the empty key counted as dropped.
  const std::string strings =
      R"({"app":{"Open":"Öffnen","{n} notes":{"one":"{n} Notiz","other":"{n} Notizen"}},)"
      R"("my.plugin":{"a":{"one":"A","other":"As"},"b":"B"}})";
  // The three dropped keys are the two in My.Plugin and the empty one in app. The repeated Open
  // and the empty namespace are not counted. The author is too long and becomes null, which does
  // not refuse the pack.
  EXPECT_EQ(json::write(installed->to_json()),
            R"({"locale":"de","name":"Deutsch","version":"1.0.0","author":null,"strings":)" + strings +
                R"(,"source":"de.json","dropped_keys":3})");

  // The file holds the normalised pack with an indent of two spaces. The source and the count of
  // dropped keys are not stored, so the listing has to work them out again.
  EXPECT_EQ(slurp(home.locales() / "de.json"), R"({
  "locale": "de",
  "name": "Deutsch",
  "version": "1.0.0",
  "author": null,
  "strings": {
    "app": {
      "Open": "Öffnen",
      "{n} notes": {
        "one": "{n} Notiz",
        "other": "{n} Notizen"
      }
    },
    "my.plugin": {
      "a": {
        "one": "A",
        "other": "As"
      },
      "b": "B"
    }
  }
})");
  // The temporary file used for writing must not stay behind after a successful install.
  EXPECT_FALSE(fs::exists(home.locales() / ".de.tmp"));

  // Read back from the stored file: same pack, nothing dropped this time.
  auto listed = list_installed_locales(home.app_data());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(json::write(listed[0].to_json()),
            R"({"locale":"de","name":"Deutsch","version":"1.0.0","author":null,"strings":)" + strings +
                R"(,"source":"de.json","dropped_keys":0})");
}

TEST(LanguagePacks, NormalisationRules) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // "invalid", or "{dropped}:{version}|{author}|{namespaces and keys}"
  };
  // Tells a limit in characters from one in bytes: 300 of these pass as a text or a key, although
  // they take 600 bytes.
  const std::string e300 = repeat("é", 300);  // 600 bytes, 300 characters
  // A bad name or tag, or no namespace left, makes the whole pack invalid; other breaches only
  // drop a part. A name of spaces passes, so the name is not trimmed, while version and author
  // are. In the plural case none has no forms, nine has too many and long has one form over the
  // length, so three keys go and eight stays.
  const Case cases[] = {
      {"name of 61 characters", R"({"locale":"de","name":")" + repeat("ü", 61) + R"(","strings":{"app":{"a":"b"}}})",
       "invalid"},
      {"name of 60 characters", R"({"locale":"de","name":")" + repeat("ü", 60) + R"(","strings":{"app":{"a":"b"}}})",
       "0:-|-|app:a"},
      {"name of spaces", R"({"locale":"de","name":"   ","strings":{"app":{"a":"b"}}})", "0:-|-|app:a"},
      {"empty name", R"({"locale":"de","name":"","strings":{"app":{"a":"b"}}})", "invalid"},
      {"empty tag", pack_text(""), "invalid"},
      {"13-byte tag", pack_text("abcdefghijklm"), "invalid"},
      {"tag with underscore", pack_text("de_AT"), "invalid"},
      {"tag with space", pack_text(" de"), "invalid"},
      {"12-byte tag", pack_text("abcdefgh-ijk"), "0:-|-|app:Open"},
      {"only App", pack_text("de", R"({"App":{"a":"b","c":"d"}})"), "invalid"},
      {"no namespaces", pack_text("de", "{}"), "invalid"},
      {"namespace name of 65 bytes", pack_text("de", R"({")" + repeat("n", 65) + R"(":{"a":"b"},"app":{"c":"d"}})"),
       "1:-|-|app:c"},
      {"version of spaces, author kept", pack_text("de", R"({"app":{"a":"b"}})", R"(,"version":"   ","author":" Ann ")"),
       "0:-|Ann|app:a"},
      {"null members", pack_text("de", R"({"app":{"a":"b"}})", R"(,"version":null,"author":null)"), "0:-|-|app:a"},
      {"version of 60 characters after trimming",
       pack_text("de", R"({"app":{"a":"b"}})", R"(,"version":"  )" + repeat("9", 60) + R"(  ")"),
       "0:" + repeat("9", 60) + "|-|app:a"},
      {"text lengths", pack_text("de", R"({"app":{"t300":")" + e300 + R"(","t301":")" + e300 + R"(x","empty":""}})"),
       "1:-|-|app:empty,t300"},
      {"key lengths", pack_text("de", R"({"app":{")" + e300 + R"(":"a",")" + e300 + R"(x":"b","":"c","k":"d"}})"),
       "2:-|-|app:k," + e300},
      {"plural forms", pack_text("de", R"({"app":{"none":{},"nine":{"a":"","b":"","c":"","d":"","e":"","f":"","g":"","h":"","i":""},)"
                                       R"("eight":{"a":"","b":"","c":"","d":"","e":"","f":"","g":"","h":""},)"
                                       R"("long":{"one":"x","other":")" + e300 + R"(x"}}})"),
       "3:-|-|app:eight"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = parse_raw_locale(c.text);
    ASSERT_TRUE(raw);
    // The file name is only a label for the source here; nothing is read from disk.
    auto pack = normalize_locale_pack(std::move(*raw), "x.json");
    std::string got = "invalid";
    if (pack) {
      got = fmt::format("{}:{}|{}|", pack->dropped_keys, pack->version.value_or("-"), pack->author.value_or("-"));
      std::string sep;
      for (const auto& [ns, keys] : pack->strings) {
        got += sep + ns + ":";
        std::string key_sep;
        // The exchange gives an empty separator for the first key and a comma from then on.
        for (const auto& [key, value] : keys) got += std::exchange(key_sep, ",") + key;
        sep = ";";
      }
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Both limits are applied after sorting, so which entries stay does not depend on their order in
// the file.
TEST(LanguagePacks, CountLimitsKeepTheFirstInByteOrder) {
  // 5,003 keys: the first 5,000 in byte order stay.
  auto raw = parse_raw_locale(pack_text("de", R"({"app":)" + many_keys(5003) + "}"));
  ASSERT_TRUE(raw);
  auto pack = normalize_locale_pack(std::move(*raw), "de.json");
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->dropped_keys, 3u);
  const auto& app = pack->strings.at("app");
  EXPECT_EQ(app.size(), 5000u);
  EXPECT_EQ(app.rbegin()->first, "k4999");

  // 66 namespaces with two keys each: "n00".."n63" stay, the rest count.
  std::string strings = "{";
  // Written from n65 down to n00, so keeping the first 64 as they come would keep the wrong ones.
  // The comma is left out after n00, the last one.
  for (int i = 65; i >= 0; --i) strings += fmt::format(R"("n{:02}":{{"a":"1","b":"2"}}{})", i, i ? "," : "");
  raw = parse_raw_locale(pack_text("de", strings + "}"));
  ASSERT_TRUE(raw);
  pack = normalize_locale_pack(std::move(*raw), "de.json");
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->strings.size(), 64u);
  EXPECT_EQ(pack->strings.rbegin()->first, "n63");
  // The namespaces n64 and n65 go with two keys each, which makes 4.
  EXPECT_EQ(pack->dropped_keys, 4u);
}

TEST(LanguagePacks, InstallRefusals) {
  LocaleHome home;
  // The value alone is as long as the limit, so the JSON around it takes the text over.
  const std::string big = pack_text("de", R"({"app":{"a":")" + std::string(kMaxLocalePackBytes, 'x') + R"("}})");
  std::string exact = pack_text("fr");
  // Filled up with spaces to the exact limit. Space after the closing brace is allowed, unlike
  // other trailing text.
  exact.append(kMaxLocalePackBytes - exact.size(), ' ');
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // error text, or "ok"
  };
  // Each value must have the right type even in a namespace that would be dropped, since parsing
  // comes before normalising. English in any case of letters is refused as built in, but a
  // regional tag such as en-GB is a pack like any other.
  const Case cases[] = {
      {"over the size limit", big, std::string(kLocaleTooLarge)},
      {"exactly the size limit", exact, "ok"},
      {"number as a value", pack_text("de", R"({"app":{"a":1}})"), std::string(kLocaleUnreadable)},
      {"number in a plural", pack_text("de", R"({"app":{"a":{"one":1}}})"), std::string(kLocaleUnreadable)},
      {"array as a namespace", pack_text("de", R"({"app":["a"]})"), std::string(kLocaleUnreadable)},
      {"bad value in a dropped namespace", pack_text("de", R"({"App":{"a":null},"app":{"b":"c"}})"),
       std::string(kLocaleUnreadable)},
      {"byte-order mark", "\xEF\xBB\xBF" + pack_text("de"), std::string(kLocaleUnreadable)},
      {"trailing text", pack_text("de") + " x", std::string(kLocaleUnreadable)},
      {"member given twice", pack_text("de", R"({"app":{"a":"b"}})", R"(,"name":"Again")"),
       std::string(kLocaleUnreadable)},
      {"version not a string", pack_text("de", R"({"app":{"a":"b"}})", R"(,"version":1)"),
       std::string(kLocaleUnreadable)},
      {"strings missing", R"({"locale":"de","name":"Deutsch"})", std::string(kLocaleUnreadable)},
      {"not an object", R"(["de"])", std::string(kLocaleUnreadable)},
      {"invalid pack", pack_text("de", R"({"App":{"a":"b"}})"), std::string(kLocaleInvalid)},
      {"en", pack_text("en"), std::string(kEnglishBuiltIn)},
      {"EN", pack_text("EN"), std::string(kEnglishBuiltIn)},
      {"eN", pack_text("eN"), std::string(kEnglishBuiltIn)},
      {"en-GB", pack_text("en-GB"), "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = install_locale_file(home.app_data(), c.text);
    EXPECT_EQ(r ? "ok" : r.error(), c.expected);
  }
  // Only the accepted packs reached the folder.
  EXPECT_EQ(home.listed(), (std::vector<std::string>{"en-GB@en-gb.json", "fr@fr.json"}));
}

// The file name is the tag in lower case, while the pack keeps the tag as written. Tags that
// differ only in case therefore replace each other and cannot lie side by side.
TEST(LanguagePacks, TagsOfAnyCaseShareOneLowerCaseFile) {
  LocaleHome home;
  home.put(home.locales() / "de.json", pack_text("de", R"({"app":{"old":"alt"}})"));

  auto installed = install_locale_file(home.app_data(), pack_text("DE"));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->locale, "DE");
  EXPECT_EQ(installed->source, "de.json");
  EXPECT_EQ(home.listed(), std::vector<std::string>{"DE@de.json"});
  EXPECT_FALSE(fs::exists(home.locales() / "DE.json"));

  // A second install of the same tag replaces the first whole.
  ASSERT_TRUE(install_locale_file(home.app_data(), pack_text("De", R"({"app":{"new":"neu"}})")));
  auto listed = list_installed_locales(home.app_data());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].locale, "De");
  // The new pack is not merged with the old one: the key Open of the first install is gone.
  EXPECT_EQ(listed[0].strings.at("app").count("new"), 1u);
  EXPECT_EQ(listed[0].strings.at("app").count("Open"), 0u);

  // Removal lowers the tag in the same way, so dE finds de.json. A second removal has nothing left
  // to delete and says so.
  EXPECT_TRUE(remove_locale_file(home.app_data(), "dE"));
  EXPECT_TRUE(home.listed().empty());
  EXPECT_EQ(remove_locale_file(home.app_data(), "de").error(), kLocaleNotInstalled);
}

// Fills the folder with files that should be listed and others that should be passed over. One bad
// entry must not spoil the listing of the rest.
TEST(LanguagePacks, ListingReadsOnlyPlainJsonFilesThatHoldPacks) {
  LocaleHome home;
  const fs::path l = home.locales();
  home.put(l / "german.json", pack_text("de"));
  // English is refused on install only; a file put here by hand is still listed.
  home.put(l / "en.json", pack_text("en"));
  home.put(l / "b.json", pack_text("pt-BR"));
  home.put(l / ".hidden.json", pack_text("a1"));
  // The file name is not valid UTF-8. In the source each of its two bad bytes shows as the
  // replacement character, three bytes long.
  home.put(l / "\xFF\xC3.json", pack_text("zz"));
  // The ending must be exactly .json in lower case with a name in front of it.
  for (const char* skipped : {"x.JSON", ".json", ".de.tmp", "json"}) home.put(l / skipped, pack_text("xx"));
  home.put(l / "bad.json", "{not json");
  home.put(l / "invalid.json", pack_text("xx", R"({"App":{"a":"b"}})"));
  // A valid pack followed by enough spaces to pass the size limit, so its size alone rules it out.
  home.put(l / "huge.json", pack_text("xx") + std::string(kMaxLocalePackBytes, ' '));
  fs::create_directories(l / "folder.json");
  // An ordinary open of a pipe waits until someone writes to it, so a listing that read this entry
  // like a plain file would hang.
  ASSERT_EQ(::mkfifo((l / "pipe.json").c_str(), 0644), 0);
  home.put(home.dir.path() / "outside.json", pack_text("ln"));
  fs::create_symlink(home.dir.path() / "outside.json", l / "link.json");

  // Sorted by tag and not by file name: b.json comes after german.json because pt-BR follows de.
  EXPECT_EQ(home.listed(), (std::vector<std::string>{"a1@.hidden.json", "de@german.json", "en@en.json",
                                                     "pt-BR@b.json", "zz@\xEF\xBF\xBD\xEF\xBF\xBD.json"}));
  // The file name is not the tag: "de" names no file.
  EXPECT_EQ(remove_locale_file(home.app_data(), "de").error(), kLocaleNotInstalled);
}

TEST(LanguagePacks, ListingStopsAtSixtyFourPacks) {
  LocaleHome home;
  // File p00 gets tag t69 and p69 gets t00, so sorting by tag reverses the order of the names and
  // the two cannot be confused.
  for (int i = 0; i < 70; ++i) home.put(home.locales() / fmt::format("p{:02}.json", i), pack_text(fmt::format("t{:02}", 69 - i)));
  std::vector<std::string> yielded;
  // The listing takes the first 64 packs in the order in which the system yields the folder, and
  // sorts after that. This walk records that order; it relies on a second walk of the unchanged
  // folder giving the same one.
  for (const auto& e : fs::directory_iterator(home.locales())) yielded.push_back(e.path().filename().string());

  auto listed = list_installed_locales(home.app_data());
  ASSERT_EQ(listed.size(), 64u);
  std::vector<std::string> expected_sources(yielded.begin(), yielded.begin() + 64);
  std::vector<std::string> sources;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    sources.push_back(listed[i].source);
    if (i > 0) {
      EXPECT_LT(listed[i - 1].locale, listed[i].locale);
    }
  }
  // The packs come sorted by tag and the expected names in folder order, so both are sorted before
  // the comparison.
  std::sort(sources.begin(), sources.end());
  std::sort(expected_sources.begin(), expected_sources.end());
  EXPECT_EQ(sources, expected_sources);
}

// The locales folder itself must be a real folder. A link is refused even when it leads to a place
// inside the app data.
TEST(LanguagePacks, LinkedOrNonFolderLocalesIsRefused) {
  enum class Kind { LinkOutside, LinkInside, PlainFile };
  for (Kind kind : {Kind::LinkOutside, Kind::LinkInside, Kind::PlainFile}) {
    SCOPED_TRACE(static_cast<int>(kind));
    LocaleHome home;
    fs::path target = kind == Kind::LinkInside ? home.app_data() / "real" : home.dir.path() / "elsewhere";
    // This pack would show up in the listing if the link were followed.
    home.put(target / "de.json", pack_text("de"));
    fs::create_directories(home.app_data());
    if (kind == Kind::PlainFile) {
      home.put(home.locales(), "x");
    } else {
      fs::create_directory_symlink(target, home.locales());
    }
    EXPECT_TRUE(home.listed().empty());
    auto r = install_locale_file(home.app_data(), pack_text("fr"));
    EXPECT_EQ(r ? "ok" : r.error(), kLocalesNotPlainFolder);
    // The refusal must come before any write, so neither the pack nor its temporary file may
    // appear in the target.
    EXPECT_FALSE(fs::exists(target / "fr.json"));
    EXPECT_FALSE(fs::exists(target / ".fr.tmp"));
  }
}

// The pack is first written under a temporary name. A link waiting at that name makes the install
// fail, and the file it points to keeps its content.
TEST(LanguagePacks, InstallNeverWritesThroughALinkAtTheTemporaryName) {
  LocaleHome home;
  fs::path victim = home.put(home.dir.path() / "victim.txt", "keep");
  fs::create_directories(home.locales());
  fs::create_symlink(victim, home.locales() / ".de.tmp");

  auto r = install_locale_file(home.app_data(), pack_text("de"));
  // The text is the Linux message for error 40, which an open reports when it refuses to follow a
  // link.
  EXPECT_EQ(r ? "ok" : r.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_FALSE(fs::exists(home.locales() / "de.json"));
}

TEST(LanguagePacks, RemoveRefusals) {
  LocaleHome home;
  home.put(home.dir.path() / "outside.json", pack_text("ln"));
  fs::create_directories(home.locales() / "dir.json");
  fs::create_symlink(home.dir.path() / "outside.json", home.locales() / "ln.json");
  struct Case {
    std::string tag;
    std::string_view expected;
  };
  // A tag is checked before a path is made from it, so "../x" never becomes a file name. LN is
  // lowered to ln.json, which exists but is a link, and dir.json is a folder.
  const Case cases[] = {
      {"../x", kNotALocaleTag}, {"", kNotALocaleTag}, {"abcdefghijklm", kNotALocaleTag},
      {"fr", kLocaleNotInstalled}, {"dir", kLocaleNotPlainFile}, {"LN", kLocaleNotPlainFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    auto r = remove_locale_file(home.app_data(), c.tag);
    EXPECT_EQ(r ? "ok" : r.error(), c.expected);
  }
  // Neither the link nor the file behind it has been touched by the refused removal.
  EXPECT_TRUE(fs::exists(home.dir.path() / "outside.json"));
  EXPECT_TRUE(fs::is_symlink(home.locales() / "ln.json"));
}

TEST(LanguagePacks, SetUiLanguageWritesTheTrimmedTag) {
  LocaleHome home;
  const fs::path file = home.app_data() / "ui-language";
  // The app folder does not exist yet, so the first call below has to create it.
  ASSERT_FALSE(fs::exists(home.app_data()));

  // The trim takes off the tab, the space and the no-break space, which is not ASCII.
  ASSERT_TRUE(set_ui_language(*home.handle, " \tde-AT\u00A0"));
  EXPECT_EQ(slurp(file), "de-AT");
  EXPECT_EQ(config::read_ui_language(home.app_data()), "de-AT");

  // The same tag again leaves the file untouched.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // Set a day back, so that any new write would be visible as a later time.
  fs::last_write_time(file, old_time);
  ASSERT_TRUE(set_ui_language(*home.handle, "de-AT"));
  EXPECT_EQ(fs::last_write_time(file), old_time);

  // English can be chosen here, although no pack for it can be installed.
  ASSERT_TRUE(set_ui_language(*home.handle, "en"));
  EXPECT_EQ(slurp(file), "en");

  // An underscore, a tag of 17 characters, nothing, only spaces and a letter outside ASCII: each
  // is refused, and the file keeps its last good value.
  for (const std::string bad : {"de_AT", "abcdefghij-klmnop", "", "   ", "dé"}) {
    SCOPED_TRACE(bad);
    auto r = set_ui_language(*home.handle, bad);
    EXPECT_EQ(r ? "ok" : r.error(), kNotAUiLanguageTag);
  }
  EXPECT_EQ(slurp(file), "en");

  // The tag is checked before the folder is looked for.
  auto nowhere = corvane::testing::make_handle("");
  EXPECT_EQ(set_ui_language(*nowhere, "de_AT").error(), kNotAUiLanguageTag);
  EXPECT_EQ(set_ui_language(*nowhere, "de").error(), "unknown path");
}

// Runs the same functions by command name with JSON payloads. A result comes back as JSON text and
// a failure as text that begins with "error: ".
TEST(LanguagePacks, CommandsThroughDispatch) {
  LocaleHome home;
  EXPECT_EQ(home.call("list_locales", "{}"), "[]");
  // The pack travels as a string inside the payload, so it has to be escaped once more, which the
  // JSON writer does.
  std::string installed = home.call("install_locale", json::write(json::Object{{"json", pack_text("fr")}}));
  EXPECT_EQ(installed, R"({"locale":"fr","name":"Deutsch","version":null,"author":null,)"
                       R"("strings":{"app":{"Open":"Öffnen"}},"source":"fr.json","dropped_keys":0})");
  EXPECT_EQ(home.call("list_locales", "{}"), "[" + installed + "]");
  // The inner text is valid JSON but lacks the members that a pack needs.
  EXPECT_EQ(home.call("install_locale", R"({"json":"{}"})"), "error: that is not a language file");
  // Searching backwards from position 0 tests only the beginning, so the rest of the message is
  // left open.
  EXPECT_EQ(home.call("install_locale", "{}").rfind("error: invalid args `json` for command `install_locale`: ", 0), 0u);
  // A command that has nothing to return answers null.
  EXPECT_EQ(home.call("remove_locale", R"({"tag":"fr"})"), "null");
  EXPECT_EQ(home.call("remove_locale", R"({"tag":"fr"})"), "error: that language is not installed");
  EXPECT_EQ(home.call("set_ui_language", R"({"language":"pt-BR"})"), "null");
  EXPECT_EQ(home.call("set_ui_language", R"({"language":7})"),
            "error: invalid args `language` for command `set_ui_language`: invalid type: integer `7`, "
            "expected a string");

  auto nowhere = corvane::testing::make_handle("");
  // The folder is looked for first: "x" is no pack, yet the answer to install_locale is the
  // unknown path.
  for (const auto& [name, payload] : std::vector<std::pair<std::string, std::string>>{
           {"list_locales", "{}"}, {"install_locale", R"({"json":"x"})"}, {"remove_locale", R"({"tag":"x"})"}}) {
    EXPECT_EQ(corvane::testing::call(*nowhere, name, payload), "error: unknown path") << name;
  }
}

}  // namespace
}  // namespace corvane::extensions
