// Workbench — an API check.
//
// Draws a small box into every slot, offers a command per overlay, reads the
// content index, draws a code-block renderer and declares a settings panel.
// Its style sheet (theme.css) is listed in `styles` and loaded with it.

const SLOTS = [
  "workspace.sidebar",
  "workspace.ribbon",
  "editor.toolbar",
  "editor.footer",
  "object.properties",
  "settings.section",
  "workspace.corner",
];

function box(container, title, lines = []) {
  const el = document.createElement("div");
  el.className = "workbench-box";
  const head = document.createElement("strong");
  head.textContent = title;
  el.append(head);
  if (lines.length > 0) {
    const list = document.createElement("ul");
    list.className = "workbench-list";
    for (const line of lines) {
      const item = document.createElement("li");
      item.textContent = line;
      list.append(item);
    }
    el.append(list);
  }
  container.append(el);
  return { dispose: () => el.remove() };
}

export default {
  manifest: {
    id: "example.workbench",
    name: "Workbench",
    version: "1.0.0",
    apiVersion: "1.29",
    permissions: ["data.read", "workspace.ui", "editor.extension"],
  },

  async onload(context) {
    // Every slot.
    for (const slot of SLOTS) {
      context.ui.registerSlot(slot, {
        id: `probe-${slot}`,
        mount: ({ container, objectId }) => box(container, slot, objectId ? [`object ${objectId}`] : []),
      });
    }

    // The content index: open tasks and the most used tags.
    context.ui.registerSlot("workspace.sidebar", {
      id: "index",
      mount({ container }) {
        const shown = box(container, "Open tasks");
        context.data.index.query({ kind: "task", limit: 20 }).then((entries) => {
          const open = entries.filter((entry) => entry.checked === false).map((entry) => entry.value);
          shown.dispose();
          box(container, `Open tasks (${open.length})`, open.slice(0, 5));
        });
        return shown;
      },
    });

    // Every overlay, one command each.
    const overlays = {
      notice: () =>
        context.ui.notice("Workbench notice", { timeoutMs: 4000, action: { label: "Again", run: () => context.ui.notice("Again") } }),
      modal: () =>
        context.ui.modal({ title: "Workbench modal", mount: ({ container }) => box(container, "Inside a modal") }),
      menu: () =>
        context.ui.menu(
          [
            { label: "First", run: () => context.ui.notice("First") },
            { label: "Second", run: () => context.ui.notice("Second") },
          ],
          { x: 120, y: 120 },
        ),
      suggest: () =>
        context.ui.suggest({
          placeholder: "Find a note by title",
          items: async (query) => (query ? context.data.objects.findByTitle(query) : []),
          render: (object) => object.title,
          choose: (object) => context.ui.openObject(object.id),
        }),
      confirm: async () => context.ui.notice((await context.ui.confirm("Is this working?")) ? "Yes" : "No"),
      markdown: () =>
        context.ui.modal({
          title: "Markdown",
          mount: ({ container }) => {
            const el = context.ui.renderMarkdown("**Bold**, _italic_ and [an inert link](https://example.com).");
            container.append(el);
            return { dispose: () => el.remove() };
          },
        }),
    };
    for (const [name, run] of Object.entries(overlays)) {
      context.commands.register({ id: `overlay-${name}`, name: `Workbench: ${name}`, execute: run });
    }

    // A code-block renderer: ```workbench blocks show their line count.
    context.editor.registerCodeBlockRenderer("workbench", (source, container) => {
      const el = document.createElement("div");
      el.className = "workbench-chart";
      el.textContent = `${source.split("\n").length} lines`;
      container.append(el);
      return { dispose: () => el.remove() };
    });

    // A declared settings panel; the values come back through storage.
    context.settings.register({
      id: "workbench",
      title: "Workbench",
      schema: {
        fields: [
          { key: "greeting", kind: "text", label: "Greeting", default: "Hello" },
          { key: "limit", kind: "number", label: "Tasks shown", default: 5, min: 1, max: 20 },
          { key: "compact", kind: "toggle", label: "Compact boxes", default: false },
        ],
      },
    });

    context.events.on("object.opened", (payload) => {
      const greeting = context.storage.get("greeting") ?? "Hello";
      context.ui.notice(`${greeting}: opened ${payload?.id ?? "an object"}`, { timeoutMs: 2000 });
    });
  },
};
