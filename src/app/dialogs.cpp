/*
 * Turns dialog requests into JSON records and answers dialogs from a queue of scripted replies.
 * Each scripted method serialises its request and passes it to take(), which records it and pops
 * the oldest answer. With an answer, the completion runs at once on the calling thread; without
 * one, the request and completion move on to the fallback, or the completion receives a cancelled
 * result. The queue and the record share one mutex, which is released before a completion or the
 * fallback runs.
 */
#include "app/dialogs.h"

#include <fmt/format.h>

namespace corvane::app {

namespace {

// For anything but null or a string, only the `uri` member decides; other members are not looked
// at.
bool valid_answer(const ScriptedDialogs::Answer& answer) {
  if (answer.is_null() || answer.is_string()) {
    return true;
  }
  const json::Value* uri = answer.find("uri");
  return uri != nullptr && uri->is_string();
}

// Only the kind of an object answer survives: its `uri` text is dropped and the path stays empty.
// A string is passed on as the path without checking that the file exists.
FileChoice file_choice(const ScriptedDialogs::Answer& answer) {
  if (answer.is_string()) {
    return FileChoice::local(answer.as_string());
  }
  if (answer.is_object()) {
    return FileChoice::not_local();
  }
  return FileChoice::cancelled();
}

json::Value filter_json(const FileFilter& filter) {
  json::Array extensions;
  for (const auto& e : filter.extensions) {
    extensions.emplace_back(e);
  }
  return json::Value(
      json::Object{{"name", json::Value(filter.name)}, {"extensions", json::Value(std::move(extensions))}});
}

}  // namespace

json::Value SaveDialog::to_json() const {
  json::Object out;
  out.push_back("kind", json::Value("save"));
  out.push_back("suggestedName", json::Value(suggested_name));
  // The key is written even without a filter, as null, so save records have the same shape either
  // way.
  if (filter) {
    out.push_back("filter", filter_json(*filter));
  } else {
    out.push_back("filter", json::Value(nullptr));
  }
  return json::Value(std::move(out));
}

json::Value ImageDialog::to_json() const {
  return json::Value(json::Object{{"kind", json::Value("image")}, {"filter", filter_json(filter)}});
}

json::Value MessageDialog::to_json() const {
  return json::Value(json::Object{
      {"kind", json::Value("message")},
      {"title", json::Value(title)},
      {"message", json::Value(message)},
      {"confirmLabel", json::Value(confirm_label)},
      {"cancelLabel", json::Value(cancel_label)},
      {"icon", json::Value(icon == Icon::Warning ? "warning" : "information")},
  });
}

std::expected<void, std::string> ScriptedDialogs::queue(const std::vector<Answer>& answers) {
  // Checking comes before the lock and before any insertion. Positions count from zero: for the
  // answers null, 5 the error names answer 1, and the null is not queued either.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (!valid_answer(answers[i])) {
      return std::unexpected(
          fmt::format("dialog answer {} is not null, a string or an object with a string `uri`", i));
    }
  }
  std::lock_guard lock(mutex_);
  // The batch goes in under one lock, so answers queued by another thread cannot land in the
  // middle of it.
  answers_.insert(answers_.end(), answers.begin(), answers.end());
  return {};
}

json::Value ScriptedDialogs::shown() const {
  std::lock_guard lock(mutex_);
  // The value is built while the lock is held, since a dialog on another thread may be appending
  // to the record.
  return json::Value(shown_);
}

std::size_t ScriptedDialogs::queued() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

void ScriptedDialogs::save_file(SaveDialog dialog, DialogDone<FileChoice> done) {
  // The completion runs outside the lock: it may show the next dialog.
  if (auto answer = take(dialog.to_json())) {
    done(file_choice(*answer));
  } else if (fallback_ != nullptr) {
    fallback_->save_file(std::move(dialog), std::move(done));
  } else {
    done(FileChoice::cancelled());
  }
}

json::Value OpenFileDialog::to_json() const {
  json::Array list;
  for (const auto& filter : filters) {
    list.push_back(filter_json(filter));
  }
  return json::Value(json::Object{{"kind", json::Value("open")}, {"filters", json::Value(std::move(list))}});
}

json::Value FolderDialog::to_json() const { return json::Value(json::Object{{"kind", json::Value("folder")}}); }

// An empty optional means that nothing was queued and sends the caller to its fallback; a queued
// null is a real answer and means cancelled. Recording and popping share one lock, so concurrent
// dialogs receive answers in the order in which they are recorded.
std::optional<ScriptedDialogs::Answer> ScriptedDialogs::take(json::Value shown) {
  std::lock_guard lock(mutex_);
  shown_.push_back(std::move(shown));
  if (answers_.empty()) {
    return std::nullopt;
  }
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedDialogs::open_image(ImageDialog dialog, DialogDone<FileChoice> done) {
  if (auto answer = take(dialog.to_json())) {
    done(file_choice(*answer));
  } else if (fallback_ != nullptr) {
    fallback_->open_image(std::move(dialog), std::move(done));
  } else {
    done(FileChoice::cancelled());
  }
}

void ScriptedDialogs::message(MessageDialog dialog, DialogDone<bool> done) {
  if (auto answer = take(dialog.to_json())) {
    // The label must match exactly: with the confirm label Allow, the answer "Allow" gives true,
    // while "allow", the cancel label or null gives false. The dialog is still intact here because
    // it is moved only in the fallback branch.
    done(answer->is_string() && answer->as_string() == dialog.confirm_label);
  } else if (fallback_ != nullptr) {
    fallback_->message(std::move(dialog), std::move(done));
  } else {
    done(false);
  }
}

void ScriptedDialogs::open_file(OpenFileDialog dialog, DialogDone<FileChoice> done) {
  if (auto answer = take(dialog.to_json())) {
    done(file_choice(*answer));
  } else if (fallback_ != nullptr) {
    fallback_->open_file(std::move(dialog), std::move(done));
  } else {
    done(FileChoice::cancelled());
  }
}

void ScriptedDialogs::choose_folder(FolderDialog dialog, DialogDone<FileChoice> done) {
  if (auto answer = take(dialog.to_json())) {
    done(file_choice(*answer));
  } else if (fallback_ != nullptr) {
    fallback_->choose_folder(dialog, std::move(done));
  } else {
    done(FileChoice::cancelled());
  }
}

json::Value PrintDialog::to_json() const {
  return json::Value(json::Object{{"kind", json::Value("print")}, {"title", json::Value(title)}});
}

// A default body instead of a pure virtual, so an implementation without printing need not
// override it. The completion still runs, on the calling thread, and its caller is not left
// waiting.
void Dialogs::print(PrintDialog, DialogDone<PrintChoice> done) { done(PrintChoice::cancelled()); }

void ScriptedDialogs::print(PrintDialog dialog, DialogDone<PrintChoice> done) {
  if (auto answer = take(dialog.to_json())) {
    // Unlike the file dialogs, an object with a `uri` cancels here, as PrintChoice has no kind for
    // a location that is not local. Scripted answers cannot produce the Printer kind; that can
    // come only from the fallback.
    done(answer->is_string() ? PrintChoice::pdf_file(answer->as_string()) : PrintChoice::cancelled());
  } else if (fallback_ != nullptr) {
    fallback_->print(std::move(dialog), std::move(done));
  } else {
    done(PrintChoice::cancelled());
  }
}

}  // namespace corvane::app
