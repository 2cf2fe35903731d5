#include "platform/gtk/dialogs.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cctype>
#include <string>
#include <string_view>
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

// ---------------------------------------------------------------- open file, image, folder

// A chooser of one local file or folder, answered like the save dialog: a
// chosen file, a non-local choice or none. A null title leaves GTK's default.
void show_picker(const char* title, GtkFileChooserAction action, const char* accept_label,
                 const std::vector<app::FileFilter>& filters, app::DialogDone<app::FileChoice> done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, active_window(), action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  accept_label, GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const auto& named : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, named.name.c_str());
    for (const auto& extension : named.extensions) {
      gtk_file_filter_add_pattern(filter, extension_glob(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), new PendingSave{std::move(done)},
                        free_pending_save, GConnectFlags{});
  gtk_widget_show(dialog);
}

// GTK needs a title string for the image dialog.
constexpr const char* kImageTitle = "Open File";

// ---------------------------------------------------------------- message

constexpr auto kMessageFlags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);

struct PendingMessage {
  app::DialogDone<bool> done;
};

void free_pending_message(gpointer data, GClosure*) { delete static_cast<PendingMessage*>(data); }

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  // Cancel, Escape and the window's close button all answer "not confirmed".
  const bool confirmed = response == GTK_RESPONSE_ACCEPT;
  auto done = std::move(static_cast<PendingMessage*>(data)->done);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  done(confirmed);
}

// The main window when it is not the active one (a tray click can leave none
// active): the application's first window.
GtkWindow* main_window() {
  if (GtkWindow* active = active_window(); active != nullptr) {
    return active;
  }
  GApplication* gapp = g_application_get_default();
  if (gapp == nullptr || !GTK_IS_APPLICATION(gapp)) {
    return nullptr;
  }
  GList* windows = gtk_application_get_windows(GTK_APPLICATION(gapp));
  return windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
}

// A button whose label is shown as given: no "_" mnemonic, no markup.
void add_plain_button(GtkDialog* dialog, const std::string& label, gint response) {
  GtkWidget* button = gtk_button_new_with_label(label.c_str());
  gtk_widget_set_can_default(button, TRUE);
  gtk_widget_show(button);
  gtk_dialog_add_action_widget(dialog, button, response);
}

// Pango breaks lines at U+2028 and U+2029; a title quoted in the message
// could forge lines of the dialog's own text with them, so they become spaces.
std::string single_line_breaks(std::string_view text) {
  constexpr std::string_view kLineSeparator = "\u2028";
  constexpr std::string_view kParagraphSeparator = "\u2029";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(kLineSeparator) || rest.starts_with(kParagraphSeparator)) {
      out += ' ';
      i += kLineSeparator.size();
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

void show_message(const app::MessageDialog& request, app::DialogDone<bool> done) {
  const GtkMessageType type =
      request.icon == app::MessageDialog::Icon::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  // "%s" keeps the message out of printf formatting; a message dialog reads
  // its text as markup only when asked to, so it is shown as plain text.
  GtkWidget* dialog = gtk_message_dialog_new(main_window(), kMessageFlags, type,
                                             GTK_BUTTONS_NONE, "%s", single_line_breaks(request.message).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  add_plain_button(GTK_DIALOG(dialog), request.cancel_label, GTK_RESPONSE_CANCEL);
  add_plain_button(GTK_DIALOG(dialog), request.confirm_label, GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), new PendingMessage{std::move(done)},
                        free_pending_message, GConnectFlags{});
  gtk_widget_show(dialog);
}

// ---------------------------------------------------------------- print

struct PendingPrint {
  app::DialogDone<app::PrintChoice> done;
};

void free_pending_print(gpointer data, GClosure*) { delete static_cast<PendingPrint*>(data); }

void collect_setting(const gchar* key, const gchar* value, gpointer out) {
  static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(key, value);
}

void on_print_response(GtkDialog* dialog, gint response, gpointer data) {
  app::PrintChoice choice = app::PrintChoice::cancelled();
  if (response == GTK_RESPONSE_OK) {
    auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    choice.kind = app::PrintChoice::Kind::Printer;
    if (GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix_dialog)) {
      // The printer itself is named in the settings, as GTK keeps it there.
      if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog)) {
        gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
      }
      gtk_print_settings_foreach(settings, collect_setting, &choice.settings);
      g_object_unref(settings);
    }
    if (GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(unix_dialog)) {
      GKeyFile* file = g_key_file_new();
      gtk_page_setup_to_key_file(setup, file, nullptr);
      gsize length = 0;
      gchar* text = g_key_file_to_data(file, &length, nullptr);
      choice.page_setup.assign(text != nullptr ? text : "", text != nullptr ? length : 0);
      g_free(text);
      g_key_file_unref(file);
    }
  }
  auto done = std::move(static_cast<PendingPrint*>(data)->done);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  done(std::move(choice));
}

void show_print(const app::PrintDialog& request, app::DialogDone<app::PrintChoice> done) {
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, main_window());
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_print_unix_dialog_set_embed_page_setup(unix_dialog, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      unix_dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_COPIES |
                                                     GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                                                     GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_SCALE |
                                                     GTK_PRINT_CAPABILITY_NUMBER_UP));
  // A PDF printed to a file is named after the page's title.
  GtkPrintSettings* settings = gtk_print_settings_new();
  if (!request.title.empty()) {
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, request.title.c_str());
  }
  gtk_print_unix_dialog_set_settings(unix_dialog, settings);
  g_object_unref(settings);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_print_response), new PendingPrint{std::move(done)},
                        free_pending_print, GConnectFlags{});
  gtk_widget_show(dialog);
}

class GtkDialogs final : public app::Dialogs {
 public:
  void save_file(app::SaveDialog dialog, app::DialogDone<app::FileChoice> done) override {
    post_to_main([dialog = std::move(dialog), done = std::move(done)]() mutable {
      show_save(dialog, std::move(done));
    });
  }

  void open_image(app::ImageDialog dialog, app::DialogDone<app::FileChoice> done) override {
    post_to_main([dialog = std::move(dialog), done = std::move(done)]() mutable {
      show_picker(kImageTitle, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", {dialog.filter}, std::move(done));
    });
  }

  // The pickers have no title and no starting folder: GTK's defaults apply.
  void open_file(app::OpenFileDialog dialog, app::DialogDone<app::FileChoice> done) override {
    post_to_main([dialog = std::move(dialog), done = std::move(done)]() mutable {
      show_picker(nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", dialog.filters, std::move(done));
    });
  }

  void choose_folder(app::FolderDialog, app::DialogDone<app::FileChoice> done) override {
    post_to_main([done = std::move(done)]() mutable {
      show_picker(nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", {}, std::move(done));
    });
  }

  void print(app::PrintDialog dialog, app::DialogDone<app::PrintChoice> done) override {
    post_to_main([dialog = std::move(dialog), done = std::move(done)]() mutable {
      show_print(dialog, std::move(done));
    });
  }

  void message(app::MessageDialog dialog, app::DialogDone<bool> done) override {
    post_to_main([dialog = std::move(dialog), done = std::move(done)]() mutable {
      show_message(dialog, std::move(done));
    });
  }
};

}  // namespace

std::shared_ptr<app::Dialogs> make_gtk_dialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace corvane::platform::gtk
