#include "app/dialogs.h"

#include <fmt/format.h>

namespace corvane::app {

namespace {

bool valid_answer(const ScriptedDialogs::Answer& answer) {
  if (answer.is_null() || answer.is_string()) {
    return true;
  }
  const json::Value* uri = answer.find("uri");
  return uri != nullptr && uri->is_string();
}

FileChoice file_choice(const ScriptedDialogs::Answer& answer) {
  if (answer.is_string()) {
    return FileChoice::local(answer.as_string());
  }
  if (answer.is_object()) {
    return FileChoice::not_local();
  }
  return FileChoice::cancelled();
}

}  // namespace

json::Value SaveDialog::to_json() const {
  json::Object out;
  out.push_back("kind", json::Value("save"));
  out.push_back("suggestedName", json::Value(suggested_name));
  if (filter) {
    json::Array extensions;
    for (const auto& e : filter->extensions) {
      extensions.emplace_back(e);
    }
    out.push_back("filter", json::Value(json::Object{{"name", json::Value(filter->name)},
                                                     {"extensions", json::Value(std::move(extensions))}}));
  } else {
    out.push_back("filter", json::Value(nullptr));
  }
  return json::Value(std::move(out));
}

std::expected<void, std::string> ScriptedDialogs::queue(const std::vector<Answer>& answers) {
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (!valid_answer(answers[i])) {
      return std::unexpected(
          fmt::format("dialog answer {} is not null, a string or an object with a string `uri`", i));
    }
  }
  std::lock_guard lock(mutex_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
  return {};
}

json::Value ScriptedDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return json::Value(shown_);
}

std::size_t ScriptedDialogs::queued() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

void ScriptedDialogs::save_file(SaveDialog dialog, DialogDone<FileChoice> done) {
  std::optional<Answer> answer;
  {
    std::lock_guard lock(mutex_);
    shown_.push_back(dialog.to_json());
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  // The completion runs outside the lock: it may show the next dialog.
  if (answer) {
    done(file_choice(*answer));
  } else if (fallback_ != nullptr) {
    fallback_->save_file(std::move(dialog), std::move(done));
  } else {
    done(FileChoice::cancelled());
  }
}

// ---- picking dialogs

json::Value OpenFileDialog::to_json() const {
  json::Array list;
  for (const auto& filter : filters) {
    json::Array extensions;
    for (const auto& e : filter.extensions) {
      extensions.emplace_back(e);
    }
    list.emplace_back(json::Object{{"name", json::Value(filter.name)}, {"extensions", json::Value(std::move(extensions))}});
  }
  return json::Value(json::Object{{"kind", json::Value("open")}, {"filters", json::Value(std::move(list))}});
}

json::Value FolderDialog::to_json() const { return json::Value(json::Object{{"kind", json::Value("folder")}}); }

std::optional<ScriptedDialogs::Answer> ScriptedDialogs::record_and_take(json::Value shown) {
  std::lock_guard lock(mutex_);
  shown_.push_back(std::move(shown));
  if (answers_.empty()) {
    return std::nullopt;
  }
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedDialogs::open_file(OpenFileDialog dialog, DialogDone<FileChoice> done) {
  // The completion runs outside the lock: it may show the next dialog.
  if (auto answer = record_and_take(dialog.to_json())) {
    done(file_choice(*answer));
  } else if (fallback_ != nullptr) {
    fallback_->open_file(std::move(dialog), std::move(done));
  } else {
    done(FileChoice::cancelled());
  }
}

void ScriptedDialogs::choose_folder(FolderDialog dialog, DialogDone<FileChoice> done) {
  if (auto answer = record_and_take(dialog.to_json())) {
    done(file_choice(*answer));
  } else if (fallback_ != nullptr) {
    fallback_->choose_folder(dialog, std::move(done));
  } else {
    done(FileChoice::cancelled());
  }
}

// ---- end of the picking dialogs

}  // namespace corvane::app
