/*
 * Tests the two commands that help plugin authors: one scaffolds a starter plugin, the other
 * exports a devkit folder with examples. Each test works in a temporary folder registered as
 * linked, calls a command and compares the resulting tree byte for byte with fixtures, embedded
 * files or an earlier snapshot. JavaScript modules are loaded in node, so their manifests are read
 * by running them and then compared with the JSON manifest beside them. Refusals are checked for
 * their exact text and for leaving files outside the linked folder untouched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.h"
#include "config/version.h"
#include "extensions/devkit_files.h"
#include "extensions/language_packs.h"
#include "extensions/plugin_home_fixture.h"
#include "files/path_gate.h"

namespace corvane::extensions {
namespace {

namespace fs = std::filesystem;
using testing::PluginHome;
using testing::tree;
using testing::zfile;

constexpr const char* kBadId = "error: plugin id must be lowercase words separated by . or -";
constexpr const char* kOutside = "error: path is outside every folder you have linked";

// A file that cannot be opened gives an empty string and no failure, so callers check separately
// that the expected files exist.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below `root` with its bytes (links are listed by their target).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const std::string& rel : tree(root)) {
    const fs::path p = root / rel;
    // Has to come first, because is_regular_file follows links: a link to a file would otherwise
    // be recorded with the bytes of its target and pass for a copy.
    if (fs::is_symlink(p)) {
      out[rel] = "-> " + fs::read_symlink(p).string();
    } else if (fs::is_regular_file(p)) {
      out[rel] = slurp(p);
    } else {
      // Folders get a marker of their own, so two equal snapshots also agree on empty folders and
      // on the kind of each entry.
      out[rel] = "/";
    }
  }
  return out;
}

// Splits PATH at the colons and takes the first folder that holds node, as a shell would. The
// fixed path at the end serves when PATH is unset or has no match.
fs::path node_program() {
  std::stringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    if (fs::exists(fs::path(dir) / "node")) {
      return fs::path(dir) / "node";
    }
  }
  return "/usr/bin/node";
}

// Imports `module_text` as an ES module in node and answers the JSON of its
// plugin's manifest (default export or named export `plugin`), or the
// failure's standard error.
std::string module_manifest(const std::string& module_text, const fs::path& scratch) {
  // The extension .mjs makes node load the file as an ES module without a package.json beside it.
  const fs::path file = scratch / "module-under-test.mjs";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before node reads it.
  std::ofstream(file, std::ios::binary) << module_text;
  // With -e there is no script path in process.argv, so argv[1] is the first extra argument, here
  // the module file. Turning it into a file URL keeps blanks and special characters in the path
  // working.
  auto run = common::run_process(
      {.program = node_program(),
       .args = {"--input-type=module", "-e",
                "import { pathToFileURL } from 'node:url';"
                "const m = await import(pathToFileURL(process.argv[1]).href);"
                "process.stdout.write(JSON.stringify((m.default ?? m.plugin).manifest));",
                file.string()},
       .out = common::ChildOutput::Capture,
       .err = common::ChildOutput::Capture});
  if (!run || !run->succeeded()) {
    // Neither text is valid JSON, so a caller's json::parse fails and its assertion reports the
    // cause.
    return run ? "failed: " + run->err : "could not start node";
  }
  return run->out;
}

struct PluginAuthorKit : ::testing::Test {
  PluginHome home;
  fs::path linked;

  void SetUp() override {
    linked = home.dir.path() / "work";
    fs::create_directories(linked);
    // Resolves links in the temporary path, because the expected answers are built from this path
    // and compared as text.
    linked = fs::canonical(linked);
    // Without this the commands would refuse the folder as outside every linked one. A fatal
    // failure in SetUp also keeps the test body from running.
    ASSERT_TRUE(files::register_linked_path(*home.handle, linked));
  }
  std::string scaffold(const fs::path& folder, const std::string& id) {
    return home.call("scaffold_plugin", json::Object{{"folder", folder.string()}, {"pluginId", id}});
  }
  std::string export_kit(const fs::path& folder) {
    return home.call("export_plugin_devkit", json::Object{{"folder", folder.string()}});
  }
  // Commands answer in JSON, so a returned path arrives in quotes and with escapes.
  std::string quoted(const fs::path& path) { return json::write(json::Value(path.string())); }
};

TEST_F(PluginAuthorKit, ScaffoldWritesTheThreeStarterFiles) {
  ASSERT_EQ(scaffold(linked, "acme.focus"), quoted(linked / "acme.focus"));
  const fs::path expected = fs::path(CORVANE_FIXTURES_DIR) / "scaffold" / "acme.focus";
  // The capital letter puts README.md first, as the list is compared in byte order.
  EXPECT_EQ(tree(linked / "acme.focus"), (std::vector<std::string>{"README.md", "main.js", "plugin.json"}));
  for (const char* name : {"plugin.json", "main.js", "README.md"}) {
    EXPECT_EQ(slurp(linked / "acme.focus" / name), slurp(expected / name)) << name;
  }

  auto manifest = json::parse(slurp(linked / "acme.focus/plugin.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->find("entry")->as_string(), "main.js");
  // The starter states its manifest twice, in plugin.json and in main.js. Running the module and
  // comparing the fields below catches the two drifting apart.
  auto module = json::parse(module_manifest(slurp(linked / "acme.focus/main.js"), home.dir.path()));
  ASSERT_TRUE(module) << module_manifest(slurp(linked / "acme.focus/main.js"), home.dir.path());
  for (const char* key : {"id", "version", "apiVersion"}) {
    EXPECT_EQ(json::write(*module->find(key)), json::write(*manifest->find(key))) << key;
  }

  // A second scaffold must not overwrite what the author may have edited, so the whole linked
  // folder is compared, not just the error.
  const auto before = snapshot(linked);
  EXPECT_EQ(scaffold(linked, "acme.focus"), "error: " + (linked / "acme.focus").string() + " already exists");
  EXPECT_EQ(snapshot(linked), before);
}

TEST_F(PluginAuthorKit, ScaffoldRefusals) {
  // The id is checked before the folder is even looked at.
  for (const char* id : {"Acme", "acme_focus", ""}) {
    // The folder does not exist, so getting the id error shows that the id is checked first.
    EXPECT_EQ(scaffold(home.dir.path() / "no such folder", id), kBadId) << id;
  }
  const fs::path outside = home.dir.path() / "outside";
  fs::create_directories(outside);
  EXPECT_EQ(scaffold(outside, "acme.focus"), kOutside);
  EXPECT_TRUE(fs::is_empty(outside));

  // A dangling link would send the new folder elsewhere.
  fs::create_symlink(outside / "elsewhere", linked / "acme.link");
  EXPECT_EQ(scaffold(linked, "acme.link"), "error: " + (linked / "acme.link").string() + " already exists");
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(PluginAuthorKit, ExportWritesThePackAndAgainTheSame) {
  const fs::path pack = linked / "corvane-plugin-devkit";
  ASSERT_EQ(export_kit(linked), quoted(pack));
  // One file the export does not know and one that it does: the first must survive the next
  // export, the second must be restored.
  std::ofstream(pack / "notes-of-mine.txt") << "mine";
  std::ofstream(pack / "START.md") << "edited";
  // Taken after the two changes, so START.md is the only entry in which the snapshots may differ.
  const auto first = snapshot(pack);
  ASSERT_EQ(export_kit(linked), quoted(pack));
  const auto second = snapshot(pack);
  EXPECT_EQ(second.at("notes-of-mine.txt"), "mine");
  EXPECT_NE(second.at("START.md"), "edited");
  // Starts from the first snapshot and swaps in the restored START.md; comparing whole maps then
  // rules out any other added, lost or changed file.
  auto expected = first;
  expected["START.md"] = second.at("START.md");
  EXPECT_EQ(second, expected);

  std::vector<std::string> files;
  for (const DevkitFile& file : devkit_files()) {
    files.emplace_back(file.path);
    EXPECT_EQ(second.at(std::string(file.path)), file.content) << file.path;
  }
  EXPECT_EQ(files.size(), 14u);
  EXPECT_EQ(files.back(), "examples/language/en.json");

  std::istringstream readme(second.at("README.md"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(readme, line);) {
    lines.push_back(line);
  }
  // Fatal on purpose, since lines[2] below needs at least three lines.
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[2], "App version: " + std::string(config::kAppVersion) + ". API: 1.29.");
}

TEST_F(PluginAuthorKit, EnglishStringListIsALanguagePack) {
  std::string text;
  for (const DevkitFile& file : devkit_files()) {
    if (file.path == "examples/language/en.json") {
      text = std::string(file.content);
    }
  }
  // Takes the exported list through parsing and normalizing like a translated pack; no dropped
  // keys means that each entry was accepted.
  auto raw = parse_raw_locale(text);
  ASSERT_TRUE(raw);
  auto pack = normalize_locale_pack(*raw, "en.json");
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->locale, "en");
  EXPECT_EQ(pack->name, "English");
  EXPECT_EQ(pack->dropped_keys, 0u);
  const LocaleNamespace& app = pack->strings.at("app");
  EXPECT_GT(app.size(), 100u);
  // In the English list the key is the text itself, so every value must equal its key. std::get
  // throws if a value is not a plain string.
  for (const auto& [key, value] : app) {
    EXPECT_EQ(std::get<std::string>(value), key);
  }
  for (const char* text : {"Show Corvane", "Previous month", "Start writing…"}) {
    EXPECT_TRUE(app.contains(text)) << text;
  }
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed);
  const json::Array& untranslatable = parsed->find("untranslatable")->as_array();
  EXPECT_EQ(untranslatable.size(), 15u);
  // Strings marked as untranslatable must not be offered for translation as well, so the two lists
  // may not overlap.
  for (const json::Value& kept : untranslatable) {
    EXPECT_FALSE(app.contains(kept.as_string())) << kept.as_string();
  }
}

TEST_F(PluginAuthorKit, ExamplesInstallAndLoad) {
  const fs::path pack = linked / "corvane-plugin-devkit";
  ASSERT_EQ(export_kit(linked), quoted(pack));
  struct Example {
    std::string folder;
    std::string id;
  };
  for (const Example& example : {Example{"theme-glass", "example.theme-glass"}, Example{"pomodoro", "example.pomodoro"},
                                 Example{"workbench", "example.workbench"}}) {
    // Packs the files with paths relative to the example, so that they sit at the top level of the
    // zip.
    std::vector<testing::ZipItem> items;
    for (const std::string& rel : tree(pack / "examples" / example.folder)) {
      items.push_back(zfile(rel, slurp(pack / "examples" / example.folder / rel)));
    }
    const fs::path zip = linked / (example.id + ".zip");
    std::ofstream(zip, std::ios::binary) << testing::make_zip(items);
    auto installed = json::parse(home.call("extract_plugin_zip", json::Object{{"path", zip.string()}}));
    ASSERT_TRUE(installed && installed->is_object()) << example.id;
    const std::string manifest = installed->find("manifest")->as_string();
    EXPECT_EQ(installed->find("plugin_id")->as_string(), example.id);
    // Registers the id, path and manifest that the extraction reported, so the trust commands
    // below judge the package as installed.
    home.call("upsert_plugin_registry", json::Object{{"pluginId", example.id},
                                                     {"version", "1.0.0"},
                                                     {"source", "package"},
                                                     {"installPath", installed->find("install_path")->as_string()},
                                                     {"manifest", manifest},
                                                     {"verified", false}});
    // Theme trust is meant for packages without code. It succeeds for theme-glass and has to be
    // refused for the other two, which contain a main.js.
    const std::string trust =
        home.call("grant_theme_trust", json::Object{{"pluginId", example.id}, {"version", "1.0.0"}});
    if (example.folder == "theme-glass") {
      EXPECT_NE(trust.find(R"("user_trusted":true)"), std::string::npos) << trust;
      continue;
    }
    EXPECT_EQ(trust, "error: this package contains executable code; it needs the install warning");
    auto module = json::parse(module_manifest(slurp(pack / "examples" / example.folder / "main.js"), home.dir.path()));
    ASSERT_TRUE(module) << example.id;
    auto declared = json::parse(manifest);
    for (const char* key : {"id", "version", "apiVersion"}) {
      EXPECT_EQ(json::write(*module->find(key)), json::write(*declared->find(key))) << example.id << " " << key;
    }
  }
}

TEST_F(PluginAuthorKit, ExportNeverFollowsLinks) {
  const fs::path outside = home.dir.path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "target.md") << "keep";
  const fs::path pack = linked / "corvane-plugin-devkit";
  // Error 40 is ELOOP on Linux, which open() reports when told not to follow a link, so the
  // expected text belongs to that platform.
  const std::string loop_text = ": Too many levels of symbolic links (os error 40)";

  // Links are tried in turn at the pack folder, a file, a subfolder and the readme. fs::remove
  // deletes only the link, so each following refusal comes from the next link.
  fs::create_directory_symlink(outside, pack);
  EXPECT_EQ(export_kit(linked), "error: cannot write " + pack.string() + loop_text);
  fs::remove(pack);

  fs::create_directories(pack);
  fs::create_symlink(outside / "target.md", pack / "START.md");
  EXPECT_EQ(export_kit(linked), "error: cannot write " + (pack / "START.md").string() + loop_text);
  fs::remove(pack / "START.md");

  fs::create_directory_symlink(outside, pack / "examples");
  EXPECT_EQ(export_kit(linked), "error: cannot write " + (pack / "examples").string() + loop_text);
  fs::remove(pack / "examples");

  // create_symlink throws if the name is taken, so this step also relies on the earlier refused
  // exports not having written README.md.
  fs::create_symlink(outside / "target.md", pack / "README.md");
  EXPECT_EQ(export_kit(linked), "error: cannot write " + (pack / "README.md").string() + loop_text);

  // Compares the whole folder, so neither a changed target.md nor a new file written through one
  // of the folder links goes unnoticed.
  EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"target.md", "keep"}}));
}

TEST_F(PluginAuthorKit, ExportRefusesAnUnlinkedFolder) {
  const fs::path outside = home.dir.path() / "outside";
  fs::create_directories(outside);
  EXPECT_EQ(export_kit(outside), kOutside);
  // The refusal must come before anything is created, so not even an empty pack folder may appear.
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace corvane::extensions
