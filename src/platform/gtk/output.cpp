// What leaves the page as files: downloads, which never replace a file of the
// same name, and printing, which asks the person through the print dialog of
// app::Dialogs (or, under --automation, a queued answer that prints to PDF).
#include <fmt/format.h>
#include <gtk/gtkunixprint.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/download_names.h"
#include "platform/gtk/shell.h"
#include "platform/ipc_relay.h"

namespace corvane::platform::gtk {

namespace {

// The page hears this once a print it asked for is over (printed, failed or
// cancelled), so that it keeps the document to print until then.
constexpr const char* kPrintFinished = "print-finished";
constexpr const char* kDestinationKey = "corvane-destination";

void error_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The folder downloads go to, as WebKit's own default would pick it.
std::filesystem::path download_dir() {
  if (const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr) {
    return dir;
  }
  return g_get_home_dir();
}

// The name GTK gives its print-to-file printer, in the language GTK speaks.
const char* file_printer_name() { return g_dgettext("gtk30", "Print to File"); }

}  // namespace

void Shell::follow_downloads_and_printing(WebKitWebView* view) {
  g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download_started), this);
  g_signal_connect(view, "print", G_CALLBACK(on_print), this);
}

void Shell::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self);
}

gboolean Shell::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  const auto dir = download_dir();
  // A file in the folder, or one another download is still writing, is taken.
  auto taken = [shell](const std::filesystem::path& path) {
    std::error_code ec;
    return shell->downloading_.contains(path) || std::filesystem::symlink_status(path, ec).type() !=
                                                      std::filesystem::file_type::not_found;
  };
  auto target = free_download_path(dir, suggested != nullptr ? suggested : "", taken);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  gchar* uri = target ? g_filename_to_uri(target->c_str(), nullptr, nullptr) : nullptr;
  if (uri == nullptr) {
    error_line(fmt::format("download not saved: no free file name for {} in {}", suggested, dir.string()));
    webkit_download_cancel(download);
    return TRUE;
  }
  shell->downloading_.insert(*target);
  g_object_set_data_full(G_OBJECT(download), kDestinationKey, g_strdup(target->c_str()), g_free);
  // Should another program create the file meanwhile, the download fails
  // rather than replace it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void Shell::on_download_finished(WebKitDownload* download, gpointer self) {
  // Also the end of a failed or cancelled download.
  if (const auto* path = static_cast<const gchar*>(g_object_get_data(G_OBJECT(download), kDestinationKey))) {
    static_cast<Shell*>(self)->downloading_.erase(path);
  }
}

gboolean Shell::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (shell->app_.try_state<app::Dialogs>() == nullptr) {
    return FALSE;
  }
  // The page's print() waits for this handler; the operation runs only after
  // it has returned.
  shell->ask_and_print(WEBKIT_PRINT_OPERATION(g_object_ref(operation)));
  return TRUE;
}

void Shell::print_page() {
  if (view_ == nullptr || app_.try_state<app::Dialogs>() == nullptr) {
    emit(kPrintFinished, json::Value(nullptr));
    return;
  }
  ask_and_print(webkit_print_operation_new(view_));
}

namespace {

// WebKitGTK lays printed pages out within the page setup's margins and
// ignores a style sheet's @page margin, so the print host names the margin it
// wants and the page setup takes it.
constexpr const char* kPrintMarginScript =
    "(() => { const m = Number(document.querySelector('.core-print-host')?.dataset.marginMm);"
    " return Number.isFinite(m) ? m : null; })()";
constexpr double kMaxPrintMarginMm = 40;

struct MarginRead {
  Shell* shell;
  WebKitPrintOperation* operation;
};

}  // namespace

void Shell::ask_and_print(WebKitPrintOperation* operation) {
  if (view_ == nullptr) {
    ask_dialog(operation, std::nullopt);
    return;
  }
  webkit_web_view_evaluate_javascript(
      view_, kPrintMarginScript, -1, kIpcWorld, "corvane://app/print-margin", nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<MarginRead> read(static_cast<MarginRead*>(data));
        std::optional<double> margin;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
          if (jsc_value_is_number(value)) {
            const double mm = jsc_value_to_double(value);
            if (std::isfinite(mm) && mm >= 0 && mm <= kMaxPrintMarginMm) {
              margin = mm;
            }
          }
          g_object_unref(value);
        }
        read->shell->ask_dialog(read->operation, margin);
      },
      new MarginRead{this, operation});
}

void Shell::ask_dialog(WebKitPrintOperation* operation, std::optional<double> margin_mm) {
  const gchar* title = view_ != nullptr ? webkit_web_view_get_title(view_) : nullptr;
  // Callers checked that the dialogs are there. A scripted answer comes at
  // once; it is handed on through the main loop like a person's.
  app_.try_state<app::Dialogs>()->print(app::PrintDialog{title != nullptr ? title : ""},
                                        [this, operation, margin_mm](app::PrintChoice choice) {
                                          post_to_main([this, operation, margin_mm, choice = std::move(choice)]() mutable {
                                            print_as_chosen(operation, std::move(choice), margin_mm);
                                          });
                                        });
}

void Shell::print_as_chosen(WebKitPrintOperation* operation, app::PrintChoice choice, std::optional<double> margin_mm) {
  if (choice.kind == app::PrintChoice::Kind::Cancelled) {
    g_object_unref(operation);
    emit(kPrintFinished, json::Value(nullptr));
    return;
  }
  GtkPrintSettings* settings = gtk_print_settings_new();
  if (choice.kind == app::PrintChoice::Kind::PdfFile) {
    gchar* uri = g_filename_to_uri(choice.path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
      error_line(fmt::format("print failed: {} is not a file path", choice.path));
      g_object_unref(settings);
      g_object_unref(operation);
      emit(kPrintFinished, json::Value(nullptr));
      return;
    }
    gtk_print_settings_set_printer(settings, file_printer_name());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
  } else {
    for (const auto& [key, value] : choice.settings) {
      gtk_print_settings_set(settings, key.c_str(), value.c_str());
    }
  }
  GtkPageSetup* setup = nullptr;
  if (choice.kind == app::PrintChoice::Kind::Printer && !choice.page_setup.empty()) {
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_data(file, choice.page_setup.data(), choice.page_setup.size(), G_KEY_FILE_NONE,
                                  nullptr)) {
      setup = gtk_page_setup_new_from_key_file(file, nullptr, nullptr);
    }
    g_key_file_unref(file);
  }
  if (margin_mm) {
    if (setup == nullptr) {
      setup = gtk_page_setup_new();
    }
    gtk_page_setup_set_top_margin(setup, *margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, *margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, *margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, *margin_mm, GTK_UNIT_MM);
  }
  if (setup != nullptr) {
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(setup);
  }
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     error_line(fmt::format("print failed: {}", error != nullptr ? error->message : "unknown error"));
                   }),
                   nullptr);
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer self) {
                     static_cast<Shell*>(self)->emit(kPrintFinished, json::Value(nullptr));
                     g_object_unref(op);
                   }),
                   this);
  webkit_print_operation_print(operation);
}

}  // namespace corvane::platform::gtk
