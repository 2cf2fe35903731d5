// What the plugins screen tells about each built-in (before translation):
// long description, example ("For example"), where to find it and what to
// turn on first. "corvane.library" is no built-in; its texts apply when an
// installed plugin with that id appears.
import type { BuiltinTexts } from './types';

export const LIBRARY_ID = 'corvane.library';

export const BUILTIN_TEXTS: Readonly<Record<string, BuiltinTexts>> = {
  'corvane.properties': {
    longDescription:
      'Adds a Properties panel to notes, tasks, issues and projects, for details such as dates, links, numbers and checkboxes. Open any item and use the panel on the right to add or change them.',
    example:
      'Give one meeting note a “decision due” date without turning it into a task type: open it, add a one-off date property, and it stays on that note alone.',
    whereToFind: 'Open a note, task or issue: the panel on the right.',
  },
  'corvane.work-models': {
    longDescription:
      'Adds projects, tasks and issues, with status, priority, due dates and links between related work. After turning it on, create them from + and manage them inside a project.',
    example:
      'Write “Fix the invoice export” as an issue, link it to the project it belongs to, and have it show up in that project instead of floating loose in your notes.',
    whereToFind: 'Create a project, task or issue from the + menu.',
  },
  'corvane.views': {
    longDescription:
      'Shows the work in a project or workspace as a board, table, list, gallery or calendar, and remembers your filters and sorting. Open a project to switch between views.',
    example:
      'Look at the same project as a board while you are working, and as a table when you need to see dates and owners side by side — both saved, so neither has to be rebuilt.',
    whereToFind: 'Open a project: its Tasks tab is a board, table, list, calendar or gallery.',
    turnOnFirst: ['corvane.work-models'],
  },
  'corvane.planning': {
    longDescription:
      'Adds milestones, cycles, releases and a timeline (Gantt chart) to projects. Turn on Tasks, Issues and Projects first, then open a project to plan its work.',
    example: 'Put a release date on the calendar, hang three milestones off it, and see which task slipping moves the release.',
    whereToFind: 'Open a project and choose Modules to add Timeline, Planning or Calendar.',
    turnOnFirst: ['corvane.work-models'],
  },
  'corvane.automations': {
    longDescription:
      "Lets Corvane do routine steps for you, such as moving an urgent issue out of triage or setting a field when a status changes. Open a project's Automations tab to create a rule. Everything runs on this computer.",
    example: "When a ticket's priority becomes urgent, move it out of triage automatically, so nobody has to notice it first.",
    whereToFind: 'Open a project and choose Modules to add its Automations tab.',
    turnOnFirst: ['corvane.work-models'],
  },
  'corvane.finance': {
    longDescription:
      "Adds budgets, vendors and billable or non-billable time to projects, and shows how much budget is left. Turn on Properties first, then open a project's Finance tab.",
    example: 'Log two hours against a project as billable, and see the budget left without opening a spreadsheet.',
    whereToFind: 'Open a project and choose Modules to add its Finance tab.',
    turnOnFirst: ['corvane.properties'],
  },
  'corvane.calendar': {
    longDescription:
      "Shows a project's dated work on a calendar, can place a Google or Outlook calendar beside it, and reminds you before events. Open a project's Calendar tab to connect an account.",
    example: 'Point a project at a Google calendar so its dated work shows up next to your meetings.',
    whereToFind: "Connect a calendar in a project's Calendar tab.",
  },
  'corvane.editor-extensions': {
    longDescription: 'Adds highlighted code, before-and-after comparisons and diagrams (Mermaid) to notes. Type / in a note to insert them.',
    example: 'Paste a shell script into a note and have it highlighted instead of grey — and show a before/after diff when you change it.',
  },
  'corvane.queries': {
    longDescription:
      'Adds live lists to notes, such as open tasks due soon, that update by themselves. In a note, type / and choose Live list of matching items, then say what it should show.',
    example: 'Put “every open issue in this project, newest first” into the project note once; it stays right without you touching it again.',
    whereToFind: 'In a note, type / and choose Live list of matching items.',
  },
  'corvane.whiteboard': {
    longDescription: 'Adds whiteboards for arranging cards, shapes, linked notes and arrows freely. Create one from +, then drag things around to map ideas.',
    example: 'Map how four systems talk to each other by dragging boxes and connecting them, rather than describing it in a paragraph nobody reads.',
    whereToFind: 'Create one from the + menu, or add a Whiteboard tab to a project under Modules.',
  },
  'corvane.search': {
    longDescription: 'Adds search filters (tag, place, type, dates), highlighted results, and a Backlinks list under each note showing which notes link to it.',
    example: 'Find “tag:invoice in:Acme” and see which notes link to the one you are reading, at the bottom of it.',
    whereToFind: 'At the bottom of every note, and in search.',
  },
  'corvane.import-export': {
    longDescription:
      'Saves one note or project, with everything inside it, as a single file, and brings such a file back in. Right-click an item → Export and print. For a copy of the whole workspace, use Settings → Recovery.',
    example: 'Hand one project — its notes, tasks and structure — to someone else as a single file, without giving them your whole workspace.',
  },
  'corvane.themes': {
    longDescription:
      "Lets you install themes that change Corvane's colours, backgrounds and effects without touching your notes. Install and pick them on the Themes screen; Daylight and Midnight are always there.",
    example: 'Dress Corvane in a community theme, with your own backgrounds and glass effects, or go back to Daylight and Midnight any time.',
  },
  'corvane.typewriter': {
    longDescription:
      'A place to write long texts: a manuscript of parts, chapters and scenes with word targets and progress, plus a story reference for characters, places and plotlines. Create a manuscript from +.',
    example:
      'Draft a novel as chapters and scenes, set a 90,000-word target with a deadline, and see how many words a day you need — while a Codex tracks who appears in which scene.',
    whereToFind: 'Create a manuscript from the + menu.',
  },
  [LIBRARY_ID]: {
    longDescription:
      "A visual shelf for books, films, series and games, with ratings, statuses, tags and covers stored in Corvane's managed media folder.",
    example: 'Keep a five-star reading list beside films and games, then filter the shelf to what you are currently reading or playing.',
  },
};

// The texts of `pluginId`, or null when it has none.
export function builtinTexts(pluginId: string): BuiltinTexts | null {
  return Object.hasOwn(BUILTIN_TEXTS, pluginId) ? BUILTIN_TEXTS[pluginId] : null;
}
