#include "platform/gtk/dialogs.h"

#include <gtk/gtk.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/gtk/shell.h"

namespace corvane::platform::gtk {

namespace {

constexpr const char* kSaveTitle = "Save File";

// A glob that admits the extension in any letter case ("pdf" gives
// "*.[pP][dD][fF]"), as users of other systems expect of a type filter.
std::string extension_glob(const std::string& extension) {
  std::string glob = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) != 0) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Matched as itself, not as a glob operator.
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

// The completion of one open dialog; freed with the dialog's signal handler.
struct PendingSave {
  app::DialogDone<app::FileChoice> done;
};

void free_pending_save(gpointer data, GClosure*) { delete static_cast<PendingSave*>(data); }

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  app::FileChoice choice = app::FileChoice::cancelled();
  if (response == GTK_RESPONSE_ACCEPT) {
    // No file name means the chosen location is not a local file.
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    choice = name != nullptr ? app::FileChoice::local(name) : app::FileChoice::not_local();
    g_free(name);
  }
  // Destroying the dialog frees `data`: take the completion out first.
  auto done = std::move(static_cast<PendingSave*>(data)->done);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  done(std::move(choice));
}

GtkWindow* active_window() {
  GApplication* gapp = g_application_get_default();
  return gapp != nullptr && GTK_IS_APPLICATION(gapp) ? gtk_application_get_active_window(GTK_APPLICATION(gapp))
                                                     : nullptr;
}

void show_save(const app::SaveDialog& request, app::DialogDone<app::FileChoice> done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(kSaveTitle, active_window(), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, FALSE);
  if (request.filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter->name.c_str());
    for (const auto& extension : request.filter->extensions) {
      gtk_file_filter_add_pattern(filter, extension_glob(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), new PendingSave{std::move(done)},
                        free_pending_save, GConnectFlags{});
  gtk_widget_show(dialog);
}

// ---- picking dialogs: open one file, choose a folder. No title and no
// starting folder, so GTK's defaults apply; only local files can be chosen.

void show_picker(GtkFileChooserAction action, const char* accept_label, const std::vector<app::FileFilter>& filters,
                 app::DialogDone<app::FileChoice> done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, active_window(), action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  accept_label, GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  for (const auto& named : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, named.name.c_str());
    for (const auto& extension : named.extensions) {
      gtk_file_filter_add_pattern(filter, extension_glob(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // The answer is read as the save dialog's is.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), new PendingSave{std::move(done)},
                        free_pending_save, GConnectFlags{});
  gtk_widget_show(dialog);
}

// ---- end of the picking dialogs

class GtkDialogs final : public app::Dialogs {
 public:
  void save_file(app::SaveDialog dialog, app::DialogDone<app::FileChoice> done) override {
    post_to_main([dialog = std::move(dialog), done = std::move(done)]() mutable {
      show_save(dialog, std::move(done));
    });
  }

  // ---- picking dialogs
  void open_file(app::OpenFileDialog dialog, app::DialogDone<app::FileChoice> done) override {
    post_to_main([dialog = std::move(dialog), done = std::move(done)]() mutable {
      show_picker(GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", dialog.filters, std::move(done));
    });
  }
  void choose_folder(app::FolderDialog, app::DialogDone<app::FileChoice> done) override {
    post_to_main([done = std::move(done)]() mutable {
      show_picker(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", {}, std::move(done));
    });
  }
  // ---- end of the picking dialogs
};

}  // namespace

std::shared_ptr<app::Dialogs> make_gtk_dialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace corvane::platform::gtk
