/* What the platform alone takes, for the main-window benchmark to print beside the shell's
 * figures. Built three ways from this one file:
 *
 *   orvane_bench_bare_splash         GTK 4 only: a window with the splash's colours and texts.
 *   orvane_bench_bare_splash_linked  the same, linked with the web engine's library as the shell
 *                                    is (it loads it and never uses it): what loading costs.
 *   orvane_bench_bare_page URL       a window with one plain web view that loads URL at once: no
 *                                    service check, no scripts, no splash.
 *
 * Each window is titled as the shell's main window, so the benchmark finds it the same way, and
 * runs with the same environment, display and process namespace as the shell does. */
#include <gtk/gtk.h>
#include <stddef.h>
#ifdef BARE_PAGE
#include <webkit/webkit.h>
#endif

static void build(const char* url) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "智能Orvane");
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
#ifdef BARE_PAGE
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
#else
  (void)url;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  ".splash { background-color: #1F2A5C; color: #FFFFFF; font-size: 15px; }"
                                  ".name { font-size: 24px; font-weight: 600; letter-spacing: 2px; }",
                                  -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_add_css_class(box, "splash");
  gtk_widget_set_valign(box, GTK_ALIGN_FILL);
  GtkWidget* name = gtk_label_new("智能Orvane");
  gtk_widget_add_css_class(name, "name");
  gtk_widget_set_vexpand(name, TRUE);
  gtk_widget_set_valign(name, GTK_ALIGN_END);
  GtkWidget* status = gtk_label_new("正在连接后台…");
  gtk_widget_set_vexpand(status, TRUE);
  gtk_widget_set_valign(status, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(box), name);
  gtk_box_append(GTK_BOX(box), status);
  gtk_window_set_child(GTK_WINDOW(window), box);
#endif
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
#ifdef BARE_PAGE
  if (argc < 2) {
    g_printerr("usage: %s URL\n", argv[0]);
    return 2;
  }
#endif
  gtk_init();
  build(argc > 1 ? argv[1] : NULL);
  for (;;) g_main_context_iteration(NULL, TRUE);
}
