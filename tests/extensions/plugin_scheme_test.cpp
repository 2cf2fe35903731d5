/*
 * Tests the request handler that serves plugin scripts from disk. A request gets a script only if
 * its name ends in .js or .mjs, its path passes the gate of linked folders, and it lies under the
 * plugins folder or a registered install path. The tests build a temporary home, add files, links
 * and registry rows, and then compare status, headers and body. Links and rows have to be in place
 * before the request that depends on them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/states.h"
#include "db/database.h"
#include "extensions/plugin_scheme.h"
#include "extensions/plugin_store_fixture.h"
#include "files/path_gate_fixture.h"

namespace corvane::extensions {
namespace {

namespace fs = std::filesystem;

// Each text belongs to a different check, so a case can tell which one refused although the status
// is 403 for all three.
constexpr const char* kOutsideLinked = "path is outside every folder you have linked";
constexpr const char* kNotScript = "plugin scripts must be .js or .mjs";
constexpr const char* kNotInstalled = "plugin scripts must live inside an installed plugin";

// A gate home whose handle also manages an AppState, which gives the handler a registry to read
// install paths from.
struct SchemeHome : files::testing::GateHome {
  SchemeHome() {
    auto conn = testing::must(db::open_database((app_data() / "corvane.db").string()));
    handle->manage(std::make_shared<app::AppState>(std::move(conn)));
  }
  void register_install(const fs::path& install) {
    // Static, so the count runs on across calls and homes. The rows share the id 'dev' and differ
    // by version: 1.0.1, then 1.0.2.
    static int version = 0;
    auto* state = handle->try_state<app::AppState>();
    auto db = state->db.lock();
    auto r = (*db)->execute(
        "INSERT INTO plugin_registry (plugin_id, version, source, install_path, manifest, state,"
        " installed_at, updated_at) VALUES ('dev', ?1, 'local-file', ?2, '{}', 'active', 1, 1)",
        {"1.0." + std::to_string(++version), install.string()});
    ASSERT_TRUE(r) << r.error().to_string();
  }
  files::SchemeResponse get(const fs::path& p) { return handle_plugin_scheme_request(*handle, "GET", p.string()); }
};

// The body's first line: the refusal text (403) or read error (404).
std::string first_line(const files::SchemeResponse& r) { return r.body.substr(0, r.body.find('\n')); }

TEST(ExtensionsPluginScheme, ServesScriptsOfInstalledPlugins) {
  SchemeHome home;
  fs::path main = home.file("com.corvane.app/plugins/p/1.0.0/main.js", "export default 1;\n");
  home.file("com.corvane.app/plugins/p/1.0.0/module.mjs", "export {};");

  auto r = home.get(main);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "export default 1;\n");
  ASSERT_EQ(r.headers.size(), 3u);
  EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/javascript"}));
  EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}));
  EXPECT_EQ(r.headers[2], (std::pair<std::string, std::string>{"Cache-Control", "no-store"}));
  EXPECT_EQ(home.get(home.app_data() / "plugins/p/1.0.0/module.mjs").status, 200);
  // Percent-encoded whole with a reload query, as the page sends it.
  std::string encoded = "/" + main.string();
  // The search starts at index 1, so the leading slash stays and the later ones are encoded:
  // "//tmp/a" becomes "/%2Ftmp%2Fa". Going on from pos + 1 is enough because "%2F" holds no slash.
  for (std::size_t pos = 0; (pos = encoded.find('/', 1 + pos)) != std::string::npos;) {
    encoded.replace(pos, 1, "%2F");
  }
  EXPECT_EQ(handle_plugin_scheme_request(*home.handle, "GET", encoded + "?r=7").status, 200);
}

TEST(ExtensionsPluginScheme, Refusals) {
  SchemeHome home;
  // These files exist, so the refusals of the first four below come from their names and not from
  // a failed lookup.
  for (const char* name : {"MAIN.JS", "main.cjs", "style.css", ".js", "ok.js"}) {
    home.file(std::string("com.corvane.app/plugins/p/1.0.0/") + name);
  }
  fs::path dev = home.folder("dev-plugin");
  home.file("dev-plugin/index.js");
  home.file("unlinked/index.js");
  // A folder with a script's name passes the checks on name and place and fails only when it is
  // read, hence 404 and not 403.
  home.folder("com.corvane.app/plugins/p/1.0.0/folder.js");
  home.write_linked(dev.string());
  fs::path p = home.app_data() / "plugins/p/1.0.0";

  struct Case {
    fs::path path;
    int status;
    std::string first_line;
  };
  // A missing script gives 403, not 404, because its path cannot be resolved. The two index.js
  // cases differ only in the link: dev is linked and fails for want of an install, while unlinked
  // already fails at the gate.
  const Case cases[] = {
      {p / "MAIN.JS", 403, kNotScript},
      {p / "main.cjs", 403, kNotScript},
      {p / "style.css", 403, kNotScript},
      {p / ".js", 403, kNotScript},
      {p / "missing.js", 403, "cannot access " + (p / "missing.js").string() + ": No such file or directory (os error 2)"},
      {"/", 403, "cannot access : No such file or directory (os error 2)"},
      {dev / "index.js", 403, kNotInstalled},
      {home.root() / "unlinked/index.js", 403, kOutsideLinked},
      {p / "folder.js", 404, "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto r = home.get(c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(first_line(r), c.first_line);
    EXPECT_EQ(*r.header("Content-Type"), "text/plain");
    EXPECT_EQ(*r.header("Cache-Control"), "no-store");
    // Refusals carry the path on a second line. For "/" that path is empty, as the leading slash
    // is dropped.
    if (c.status == 403) {
      EXPECT_EQ(r.body, c.first_line + "\npath: " + (c.path == "/" ? std::string() : c.path.string()));
    }
  }
}

TEST(ExtensionsPluginScheme, RegisteredInstallPathsBecomeRoots) {
  SchemeHome home;
  fs::path dev = home.folder("dev");
  fs::path script = home.file("dev/plugin/index.js", "export {};");
  home.file("unlinked/plugin/index.js");
  home.write_linked(dev.string());
  // The folder is linked but has no registry row yet, so the 200 further down must come from the
  // rows added in between.
  EXPECT_EQ(first_line(home.get(script)), kNotInstalled);

  home.register_install(home.root() / "gone");  // a root that no longer exists is skipped
  home.register_install(dev);                   // an ancestor of the script's folder
  home.register_install(home.root() / "unlinked");
  EXPECT_EQ(home.get(script).status, 200);
  // A registry row does not widen the path gate.
  EXPECT_EQ(first_line(home.get(home.root() / "unlinked/plugin/index.js")), kOutsideLinked);
}

TEST(ExtensionsPluginScheme, OptionsNeverTouchesTheDisk) {
  // No state is managed on this handle and no file is created, yet the answer still has its three
  // headers.
  auto bare = corvane::testing::make_handle("");
  auto r = handle_plugin_scheme_request(*bare, "OPTIONS", "/anything");
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers.size(), 3u);
  EXPECT_EQ(*r.header("Content-Type"), "text/plain");
}

// Uses the plain GateHome, which leaves out the AppState that SchemeHome adds. The script sits
// directly in plugins/p, so a version folder is not required.
TEST(ExtensionsPluginScheme, WithoutAppStateOnlyThePluginsFolderCounts) {
  files::testing::GateHome home;
  fs::path script = home.file("com.corvane.app/plugins/p/main.js");
  EXPECT_EQ(handle_plugin_scheme_request(*home.handle, "GET", script.string()).status, 200);
}

}  // namespace
}  // namespace corvane::extensions
