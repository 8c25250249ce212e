// The real shop backend window with as many tabs as a service with hundreds of shops gives it:
// the bars scroll, the window keeps a size the screen (and the X server) can hold.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "shops/gtk/gtk_backend_window.h"
#include "web_support.h"

namespace orv::test {
namespace {

GtkWidget* toplevelTitled(const char* title) {
  GListModel* list = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* w = GTK_WIDGET(g_list_model_get_item(list, i));
    g_object_unref(w);
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(w)), title) == 0) return w;
  }
  return nullptr;
}

TEST(BackendWindowBars, FiveHundredTabsScrollInsteadOfWideningTheWindow) {
  ensureGtk();
  auto window = makeGtkBackendWindow({});
  ASSERT_TRUE(window);
  window->present();
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (shown = toplevelTitled("智能Orvane后台")) && gtk_widget_get_width(shown) > 0; }));
  const int before = gtk_widget_get_width(shown);

  BarsModel model;
  for (int i = 0; i < 500; ++i) {
    const std::string n = std::to_string(i);
    model.plats.push_back({"g:x:shop-" + n, "店铺 " + n, "", std::nullopt, true, i == 0});
    model.subs.push_back({"shop-" + n, std::string(200, 'w') + n, "", std::nullopt, true, i == 0});
  }
  window->draw(model);
  spinFor(1.0);
  EXPECT_EQ(gtk_widget_get_width(shown), before) << "the bars widened the window";
  EXPECT_LE(gtk_widget_get_width(shown), 1600);
}

// The first label under `root` (depth first) showing `text`.
GtkWidget* labelShowing(GtkWidget* root, const std::string& text) {
  if (GTK_IS_LABEL(root) && text == gtk_label_get_text(GTK_LABEL(root))) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = labelShowing(c, text)) return found;
  return nullptr;
}

TEST(BackendWindowBars, UnchangedBarsAreKeptAndTheStateLineStillFollows) {
  ensureGtk();
  auto window = makeGtkBackendWindow({});
  ASSERT_TRUE(window);
  window->present();
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (shown = toplevelTitled("智能Orvane后台")) != nullptr; }));

  BarsModel model;
  model.plats.push_back({"g:fxg", "抖店", "", std::nullopt, false, true});
  model.subs.push_back({"fxg", "抖店后台", "", std::nullopt, false, true});
  model.stateLine = "一";
  window->draw(model);
  GtkWidget* first = labelShowing(shown, "抖店后台");
  ASSERT_TRUE(first);
  g_object_ref(first);  // a rebuilt bar would take it out of the window, not free it

  model.stateLine = "二";
  window->draw(model);
  EXPECT_EQ(GTK_WIDGET(gtk_widget_get_root(first)), shown) << "the same bars were built again";
  EXPECT_TRUE(labelShowing(shown, "二"));

  model.subs[0].title = "抖店后台（已登录）";
  window->draw(model);
  EXPECT_TRUE(labelShowing(shown, "抖店后台（已登录）")) << "changed bars were not drawn";
  EXPECT_EQ(gtk_widget_get_root(first), nullptr);
  g_object_unref(first);
}

}  // namespace
}  // namespace orv::test
