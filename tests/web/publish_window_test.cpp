// The publishing window's own parts in GTK: its header strip and buttons on the shared two-bar
// window, and the dialog that adds a content account.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "publish/gtk/gtk_publish_window.h"
#include "web_support.h"

namespace orv::test {
namespace {

GtkWidget* find(GtkWidget* root, const std::function<bool(GtkWidget*)>& is) {
  if (is(root)) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = find(c, is)) return found;
  return nullptr;
}

GtkWidget* showing(GtkWidget* root, const std::string& text) {
  return find(root, [&](GtkWidget* w) {
    return (GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w))) ||
           (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) && text == gtk_button_get_label(GTK_BUTTON(w)));
  });
}

// The visible dialog showing `text`; none when there is none.
GtkWidget* dialogShowing(const std::string& text) {
  GListModel* tops = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
    auto* w = GTK_WIDGET(g_list_model_get_item(tops, i));
    g_object_unref(w);
    if (GTK_IS_DIALOG(w) && gtk_widget_get_visible(w) && showing(w, text)) return w;
  }
  return nullptr;
}

TEST(PublishWindow, HeaderButtonsAndTheAddAccountDialog) {
  ensureGtk();
  int added = 0, reloaded = 0;
  auto window = makeGtkPublishWindow({nullptr, [&] { ++added; }, [&] { ++reloaded; }});
  window->draw({});
  window->present();
  GtkWidget* root = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    GListModel* tops = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
      auto* w = GTK_WIDGET(g_list_model_get_item(tops, i));
      g_object_unref(w);
      if (showing(w, "＋ 接入内容账号")) root = w;
    }
    return root && gtk_widget_get_mapped(root);
  }));
  EXPECT_TRUE(showing(root, "内容发布后台 · 只放内容账号（抖音、小红书、视频号、头条号、微博），每个账号单独登录"));
  // Without accounts the buttons and the state line start at the window's margin.
  spinFor(0.2);
  graphene_rect_t add, state;
  ASSERT_TRUE(gtk_widget_compute_bounds(showing(root, "＋ 接入内容账号"), root, &add));
  EXPECT_LE(add.origin.x, 16);
  window->setStateLine("还没有内容账号");
  spinFor(0.2);
  ASSERT_TRUE(gtk_widget_compute_bounds(showing(root, "还没有内容账号"), root, &state));
  EXPECT_LE(state.origin.x, 16);
  g_signal_emit_by_name(showing(root, "＋ 接入内容账号"), "clicked");
  g_signal_emit_by_name(showing(root, "↻ 刷新"), "clicked");
  EXPECT_EQ(added, 1);
  EXPECT_EQ(reloaded, 1);

  // The dialog answers the platform chosen and the remark as typed; cancelling answers none.
  struct Case {
    int response;
    guint platform;
    std::string remark;
    std::optional<AddAccountAnswer> answer;
  };
  for (const auto& c : std::vector<Case>{{GTK_RESPONSE_ACCEPT, 1, " 工厂号 ", AddAccountAnswer{1, " 工厂号 "}},
                                         {GTK_RESPONSE_ACCEPT, 0, "", AddAccountAnswer{0, ""}},
                                         {GTK_RESPONSE_CANCEL, 1, "x", std::nullopt},
                                         {GTK_RESPONSE_DELETE_EVENT, 0, "x", std::nullopt}}) {
    SCOPED_TRACE(c.remark);
    std::optional<std::optional<AddAccountAnswer>> got;
    window->askAddAccount({"抖音", "小红书"}, [&](std::optional<AddAccountAnswer> a) { got = a; });
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (dialog = dialogShowing("接入一个内容账号")) != nullptr; }));
    EXPECT_TRUE(showing(dialog, "接入并打开") && showing(dialog, "取消"));
    auto* drop = find(dialog, [](GtkWidget* w) { return GTK_IS_DROP_DOWN(w); });
    auto* entry = find(dialog, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
    ASSERT_TRUE(drop && entry);
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "备注名，例如：工厂号");
    gtk_drop_down_set_selected(GTK_DROP_DOWN(drop), c.platform);
    gtk_editable_set_text(GTK_EDITABLE(entry), c.remark.c_str());
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    ASSERT_TRUE(spinUntil([&] { return got.has_value(); }));
    ASSERT_EQ(got->has_value(), c.answer.has_value());
    if (c.answer) {
      EXPECT_EQ((*got)->platform, c.answer->platform);
      EXPECT_EQ((*got)->remark, c.answer->remark);
    }
  }
}

}  // namespace
}  // namespace orv::test
