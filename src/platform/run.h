// The program's spine: start-up in the order the application core fixes, then
// the desktop shell's event loop.
#pragma once

namespace corvane::platform {

// Runs the program and returns its exit status:
//   0. a staged update is finished or dropped (the program file replaced
//      then is executed at once, in this process);
//   1. the interface language from `ui-language` (and the browser-arguments
//      variable computed from it);
//   2. the application context, built on a thread with an 8 MiB stack
//      (status 101 when that fails);
//   3. markdown paths of the command line collected into `Pending`;
//   4. the unique GtkApplication with the window "main", the schemes and the
//      IPC, then the setup step, then the event loop.
// The one option is "--automation", which lets WebDriver drive the window and
// lets the page's test global queue the answers of the next dialogs;
// every argument that begins with "-" is skipped by the open-with collection.
int run(int argc, char** argv);

}  // namespace corvane::platform
