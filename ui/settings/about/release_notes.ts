// The built-in release notes, newest version first.
export const RELEASE_NOTES = `# Corvane release notes

## 0.99.0

- Settings: appearance, editor, files and links, hotkeys, languages, updates and about, each applied at once.
- Language packs: install one from the catalogue or straight from a GitHub repository, switch to it, remove it.
- Updates: Corvane checks for signed updates by itself and offers to install them; start at login can be switched on.
- The sidebar tree: drag to move, rename in place, favourites and protection from AI.

## 0.98.0

- Notes: the markdown editor, version history and backlinks.
- Pasted images are kept in the workspace's media folder and sync between devices.
- Calendars from Google and Outlook can be linked to projects.

## 0.97.0

- The first build of the desktop shell: one window, a tray icon and a single workspace file.
`;
