/* The floor of the start-up benchmark: the least a WebKitGTK program does to show a page.
 * One GtkWindow of the same size as Corvane's main window, one WebKitWebView, an empty page
 * whose only style is a background colour, so that its first frame can be seen on the screen. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kEmptyPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
    "<body style=\"margin:0;background:#7557e8\"></body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kEmptyPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
