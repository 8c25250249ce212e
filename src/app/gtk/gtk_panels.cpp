#include "app/gtk/gtk_panels.h"

#include <utility>

namespace orv {
namespace {

// The page waits for exactly one answer: a dialog that goes away unanswered (its parent
// destroyed) still gives one.
struct Answer {
  std::function<void(int)> done;
  void give(int response) {
    if (!done) return;
    auto d = std::move(done);
    done = nullptr;
    d(response);
  }
};

void run(GtkWidget* dialog, std::function<void(int)> done) {
  auto* answer = new Answer{std::move(done)};
  g_object_set_data_full(G_OBJECT(dialog), "orv-answer", answer, [](gpointer data) {
    auto* a = static_cast<Answer*>(data);
    a->give(GTK_RESPONSE_NONE);
    delete a;
  });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer) {
                     if (auto* a = static_cast<Answer*>(g_object_get_data(G_OBJECT(d), "orv-answer")))
                       a->give(response);
                     gtk_window_destroy(GTK_WINDOW(d));
                   }),
                   nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

GtkWidget* messageDialog(GtkWindow* parent, const std::string& message) {
  // The page's text is shown as plain text, never as markup or a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", message.c_str());
  // A dialog for a minimised window would sit where nobody sees it.
  gtk_window_present(parent);
  return dialog;
}

}  // namespace

void showMessage(GtkWindow* parent, const std::string& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "好", GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkPanels::alert(const std::string& message, std::function<void()> done) {
  GtkWidget* dialog = messageDialog(parent_, message);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "好", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  run(dialog, [done = std::move(done)](int) { done(); });
}

void GtkPanels::confirm(const std::string& message, std::function<void(bool)> done) {
  GtkWidget* dialog = messageDialog(parent_, message);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "取消", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  run(dialog, [done = std::move(done)](int response) { done(response == GTK_RESPONSE_OK); });
}

void GtkPanels::openFiles(bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done) {
  gtk_window_present(parent_);
  // Files only: the open action never lets a folder be chosen.
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, parent_, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  using Done = std::function<void(std::optional<std::vector<std::string>>)>;
  g_object_set_data_full(G_OBJECT(chooser), "orv-answer", new Done(std::move(done)), [](gpointer data) {
    auto* d = static_cast<Done*>(data);
    if (*d) (*d)(std::nullopt);
    delete d;
  });
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer) {
                     auto* d = static_cast<Done*>(g_object_get_data(G_OBJECT(dialog), "orv-answer"));
                     std::optional<std::vector<std::string>> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       chosen.emplace();
                       GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
                       for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
                         auto* file = G_FILE(g_list_model_get_item(files, i));
                         if (char* path = g_file_get_path(file)) {
                           chosen->push_back(path);
                           g_free(path);
                         }
                         g_object_unref(file);
                       }
                       g_object_unref(files);
                       if (chosen->empty()) chosen.reset();
                     }
                     if (d && *d) {
                       auto answer = std::move(*d);
                       *d = nullptr;
                       answer(std::move(chosen));
                     }
                     g_object_unref(dialog);  // the reference taken when it was shown
                   }),
                   nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace orv
