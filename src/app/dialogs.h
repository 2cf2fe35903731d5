// The desktop shell's dialogs, as the commands that wait for them see them.
//
// Each kind of dialog is one method taking the dialog's request and a
// completion. A method returns at once; the dialog is shown on the shell's
// main loop and `done` runs exactly once when it closes (on the main thread
// for the GTK dialogs, on the calling thread for the scripted ones). A command
// that waits for a dialog is an asynchronous command: its task hands the rest
// of its work to the completion and never blocks a thread, the main loop's
// least of all. Should the program end while a dialog is open, `done` is
// dropped uncalled.
//
// Kinds other than the save dialog (open file, folder, image, message) are
// added here as methods of their own with request types beside SaveDialog;
// file-picking kinds answer a FileChoice as the save dialog does. A message
// dialog answers whether its confirming button was chosen.
#pragma once

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"

namespace corvane::app {

// One named filter of a file dialog: a display name and the patterns it
// admits, each an extension without the dot ("pdf").
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// A save dialog: the suggested file name and at most one filter.
struct SaveDialog {
  std::string suggested_name;
  std::optional<FileFilter> filter;

  json::Value to_json() const;
};

// An open dialog for one existing image file with exactly one filter; no
// title and no starting folder are asked for (the platform's defaults apply).
struct ImageDialog {
  FileFilter filter;

  json::Value to_json() const;
};

// A message dialog: a title, a message shown as plain text (never read as
// markup: note and plugin titles appear in it), and two buttons with their own
// labels. Closing the dialog answers the cancel button. It stays above the
// main window.
struct MessageDialog {
  enum class Icon { Information, Warning };
  std::string title;
  std::string message;
  std::string confirm_label;
  std::string cancel_label;
  Icon icon = Icon::Information;

  json::Value to_json() const;
};

// What a file dialog answered.
struct FileChoice {
  enum class Kind {
    Cancelled,  // closed without a choice
    Local,      // a local file; `path` names it
    NotLocal,   // a location that is not a local file (a remote URI)
  };
  Kind kind = Kind::Cancelled;
  std::string path;

  static FileChoice cancelled() { return {}; }
  static FileChoice local(std::string p) { return {Kind::Local, std::move(p)}; }
  static FileChoice not_local() { return {Kind::NotLocal, {}}; }
};

// Picking dialogs: one file to open, or a folder.
// An open dialog for one existing file, with its named filters in order (the
// first is selected). No title and no starting folder are given: the shell's
// defaults apply.
struct OpenFileDialog {
  std::vector<FileFilter> filters;

  json::Value to_json() const;
};

// A dialog choosing one existing folder; no title, no starting folder, no
// filters.
struct FolderDialog {
  json::Value to_json() const;
};

// A print dialog for the page the window shows; `title` names the job.
struct PrintDialog {
  std::string title;

  json::Value to_json() const;
};

// What a print dialog answered.
struct PrintChoice {
  enum class Kind {
    Cancelled,  // closed without printing
    Printer,    // print with `settings` and `page_setup`, as the person chose them
    PdfFile,    // print to the PDF file `path`, with the default page setup
  };
  Kind kind = Kind::Cancelled;
  // Printer: the chosen print settings as the platform's key and value texts,
  // in the order it listed them.
  std::vector<std::pair<std::string, std::string>> settings;
  // Printer: the chosen page setup in the platform's key-file text; empty
  // keeps the default.
  std::string page_setup;
  // PdfFile: the local file to write.
  std::string path;

  static PrintChoice cancelled() { return {}; }
  static PrintChoice pdf_file(std::string p) { return {Kind::PdfFile, {}, {}, std::move(p)}; }
};

template <class Answer>
using DialogDone = std::function<void(Answer)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a save dialog. Any thread.
  virtual void save_file(SaveDialog dialog, DialogDone<FileChoice> done) = 0;

  // Shows an image-open dialog. Any thread.
  virtual void open_image(ImageDialog dialog, DialogDone<FileChoice> done) = 0;

  // Shows a message dialog; `done` receives true when the confirming button
  // was chosen, false for the cancel button or a closed dialog. Any thread.
  virtual void message(MessageDialog dialog, DialogDone<bool> done) = 0;

  // Picking dialogs. Any thread.
  virtual void open_file(OpenFileDialog dialog, DialogDone<FileChoice> done) = 0;
  virtual void choose_folder(FolderDialog dialog, DialogDone<FileChoice> done) = 0;

  // Shows a print dialog. Any thread. Dialogs that cannot print (the
  // back-end doubles) answer cancelled.
  virtual void print(PrintDialog dialog, DialogDone<PrintChoice> done);
};

// Dialogs answered from a queue instead of by a person: the double of the
// back-end tests, and under --automation the answers that the page's test
// global queues for the next dialogs. Each dialog takes the oldest queued
// answer; with the queue empty it goes to `fallback` (the real dialogs), or,
// without one, answers as if cancelled. Every dialog shown is recorded.
// Thread-safe.
class ScriptedDialogs final : public Dialogs {
 public:
  // One queued answer, in the page's JSON form:
  //   null              the dialog is cancelled
  //   "/a/path"         a file dialog chooses that local path
  //   {"uri": "..."}    a file dialog chooses a location that is not a local file
  //   "/a/file.pdf"     a print dialog prints to that PDF file
  //   "Allow"           a message dialog chooses the button of that label:
  //                     its confirm label confirms; any other answer (null,
  //                     the cancel label, another text) answers cancel
  using Answer = json::Value;

  explicit ScriptedDialogs(std::shared_ptr<Dialogs> fallback = nullptr) : fallback_(std::move(fallback)) {}

  // Checks every answer's form first and queues none unless all are valid.
  // Error: "dialog answer {i} is not null, a string or an object with a
  // string `uri`".
  std::expected<void, std::string> queue(const std::vector<Answer>& answers);

  // The dialogs shown so far, oldest first, in their JSON form
  // ({"kind": "save" | "image" | "message" | "open" | "folder" | "print", ...request}), whether queued answers or the fallback
  // answered them.
  json::Value shown() const;
  std::size_t queued() const;

  void save_file(SaveDialog dialog, DialogDone<FileChoice> done) override;
  void open_image(ImageDialog dialog, DialogDone<FileChoice> done) override;
  void message(MessageDialog dialog, DialogDone<bool> done) override;

  void open_file(OpenFileDialog dialog, DialogDone<FileChoice> done) override;
  void choose_folder(FolderDialog dialog, DialogDone<FileChoice> done) override;
  // A queued text prints to that file; any other queued answer cancels.
  void print(PrintDialog dialog, DialogDone<PrintChoice> done) override;

 private:
  // Records `shown` and takes the oldest queued answer, if any.
  std::optional<Answer> take(json::Value shown);

  // Set once at construction.
  std::shared_ptr<Dialogs> fallback_;

  mutable std::mutex mutex_;
  std::deque<Answer> answers_;  // guarded by mutex_
  json::Array shown_;           // guarded by mutex_
};

}  // namespace corvane::app
