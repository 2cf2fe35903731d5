// The texts that the scaffold and the author pack render. "{id}", "{api}" and
// "{appVersion}" are replaced; every other character is written as it stands.
#include <string>
#include <string_view>

#include "extensions/scaffold.h"

namespace corvane::extensions {

namespace {

constexpr std::string_view kPluginJson = R"tpl({
  "id": "{id}",
  "name": "My plugin",
  "version": "0.1.0",
  "apiVersion": "{api}",
  "description": "Describe what this plugin does.",
  "entry": "main.js",
  "permissions": ["workspace.ui"]
}
)tpl";

constexpr std::string_view kMainJs = R"tpl(// {id} — a starting point.
//
// This file is loaded as an ES module exactly as written: no build step, no
// dependencies. Edit it, then press Reload on this plugin in Settings.

export default {
  manifest: {
    id: "{id}",
    name: "My plugin",
    version: "0.1.0",
    apiVersion: "{api}",
    permissions: ["workspace.ui"],
  },

  onload(context) {
    // A command, reachable from the command palette.
    context.commands.register({
      id: "hello",
      name: "Say hello",
      execute: () => {
        context.ui.notice("Hello from {id}");
        return { ok: true };
      },
    });

    // A panel in the sidebar. `mount` hands you a plain element; render
    // whatever you like into it and return something to clean up with.
    context.ui.registerSlot("workspace.sidebar", {
      id: "panel",
      mount({ container }) {
        const box = document.createElement("div");
        box.textContent = "Hello from {id}";
        box.style.margin = "8px 12px";
        box.style.padding = "12px";
        box.style.border = "1px solid var(--corvane-border)";
        box.style.borderRadius = "10px";
        box.style.color = "var(--corvane-text)";
        container.append(box);
        return { dispose: () => box.remove() };
      },
    });
  },

  onunload() {
    // Anything you set up outside a Disposable gets torn down here.
  },
};
)tpl";

constexpr std::string_view kReadme = R"tpl(# {id}

Two files, no build step.

- `plugin.json` — the manifest. `entry` points at the code.
- `main.js` — an ES module exporting `{ manifest, onload, onunload }`.

Install it with Settings -> Plugins -> Market tab -> Add plugin folder,
pointing at this directory. After editing, press Reload on its row.

The contract lives in `packages/plugin-api`; slots Core renders are
listed in `UI_SLOTS`.
)tpl";

constexpr std::string_view kPackReadme = R"tpl(# Corvane — plugin author pack

App version: {appVersion}. API: {api}.

- `START.md` — start here. A working plugin in five minutes.
- `REFERENCE.md` — full documentation: every type, method and slot.
- `corvane-plugin-api.d.ts` — types for editor autocomplete.
- `examples/pomodoro/` — a complete, working plugin.
- `examples/workbench/` — an API check: every slot, overlay,
content index, a custom stylesheet and a settings panel.

Community packs (no code, no plugin API):
         - `THEME_PACKS.md` — build and publish a theme: colours, backgrounds,
           glass, animation. Example: `examples/theme-glass/`.
         - `LANGUAGE_PACKS.md` — translate Corvane and publish it as one JSON
           file. Start from `examples/language/en.json`.

         To run an example: Settings -> Plugins -> Market tab -> Add plugin
folder, pointing at `examples/pomodoro`.

This pack was written by the app, so it matches exactly the version
you have installed.
)tpl";
// `text` with every occurrence of `name` replaced by `value`.
std::string fill(std::string_view text, std::string_view name, std::string_view value) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, from)) {
    out.append(text.substr(from, at - from));
    out.append(value);
    from = at + name.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string render(std::string_view text, std::string_view plugin_id) {
  return fill(fill(text, "{id}", plugin_id), "{api}", kExtensionApiVersion);
}

}  // namespace

std::string render_scaffold_manifest(std::string_view plugin_id) { return render(kPluginJson, plugin_id); }
std::string render_scaffold_main(std::string_view plugin_id) { return render(kMainJs, plugin_id); }
std::string render_scaffold_readme(std::string_view plugin_id) { return render(kReadme, plugin_id); }

std::string render_devkit_readme(std::string_view app_version) {
  return fill(fill(kPackReadme, "{appVersion}", app_version), "{api}", kExtensionApiVersion);
}

}  // namespace corvane::extensions
