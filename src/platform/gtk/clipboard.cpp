// Clipboard data that the web view does not hand the page (or hands it only
// slowly), read for it during a paste.
#include <memory>
#include <string>

#include "platform/gtk/shell.h"

namespace corvane::platform::gtk {

namespace {

using BytesDone = std::function<void(std::string_view)>;

void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<BytesDone> done(static_cast<BytesDone*>(data));
  // A clipboard that does not offer the target, or whose owner fails to
  // convert it, answers with a negative length.
  const gint length = selection != nullptr ? gtk_selection_data_get_length(selection) : -1;
  if (length <= 0) {
    (*done)({});
    return;
  }
  const guchar* bytes = gtk_selection_data_get_data(selection);
  (*done)(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
}

}  // namespace

void Shell::read_clipboard(std::string_view target, BytesDone done) {
  if (view_ == nullptr) {
    done({});
    return;
  }
  // GTK reads the whole selection before it calls back (X11 offers no way to
  // stop a transfer part way), so a size cap applies to what arrived.
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view_), GDK_SELECTION_CLIPBOARD);
  const std::string name(target);
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern(name.c_str(), FALSE), on_contents,
                                 new BytesDone(std::move(done)));
}

}  // namespace corvane::platform::gtk
