// The clipboard's picture that the web view does not hand the page.
#include <string>

#include "platform/gtk/shell.h"
#include "platform/pasted_picture.h"

namespace corvane::platform::gtk {

namespace {

void on_picture(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<std::function<void(app::Answer)>> done(static_cast<std::function<void(app::Answer)>*>(data));
  // A clipboard that does not offer the target, or whose owner fails to
  // convert it, answers with a negative length.
  const gint length = selection != nullptr ? gtk_selection_data_get_length(selection) : -1;
  if (length <= 0) {
    (*done)(json::Value(nullptr));
    return;
  }
  const guchar* bytes = gtk_selection_data_get_data(selection);
  (*done)(pasted_picture_answer(kSvgPictureTarget,
                                std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))));
}

}  // namespace

void Shell::read_pasted_picture(std::function<void(app::Answer)> done) {
  if (view_ == nullptr) {
    done(json::Value(nullptr));
    return;
  }
  // GTK reads the whole selection before it calls back (X11 offers no way to
  // stop a transfer part way), so the size cap applies to what arrived.
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view_), GDK_SELECTION_CLIPBOARD);
  const std::string target(kSvgPictureTarget);
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern(target.c_str(), FALSE), on_picture,
                                 new std::function<void(app::Answer)>(std::move(done)));
}

}  // namespace corvane::platform::gtk
