// The two-bar window the back-office windows share, as a window that is not the shop's would set
// it up: its own buttons at the end of the first bar and a header strip in its accent.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "app/gtk/two_bar_window.h"
#include "web_support.h"

namespace orv::test {
namespace {

// The first widget under `root` (depth first) that is a label showing `text`, or a button
// whose label does.
GtkWidget* showing(GtkWidget* root, const std::string& text) {
  if (GTK_IS_LABEL(root) && text == gtk_label_get_text(GTK_LABEL(root))) return root;
  if (GTK_IS_BUTTON(root) && gtk_button_get_label(GTK_BUTTON(root)) &&
      text == gtk_button_get_label(GTK_BUTTON(root)))
    return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = showing(c, text)) return found;
  return nullptr;
}

graphene_rect_t boundsIn(GtkWidget* widget, GtkWindow* window) {
  graphene_rect_t r;
  EXPECT_TRUE(gtk_widget_compute_bounds(widget, GTK_WIDGET(window), &r));
  return r;
}

BarsModel oneTab(const std::string& plat, const std::string& sub) {
  BarsModel model;
  model.plats.push_back({"p:dy", plat, "", Rgba{124 / 255.0, 58 / 255.0, 237 / 255.0, 1}, false, true});
  model.subs.push_back({"pub-1", sub, "已登录", std::nullopt, false, true});
  return model;
}

TEST(TwoBarWindow, TheOwnersButtonsFollowTheFirstBarAndSurviveRedraws) {
  ensureGtk();
  int added = 0, reloaded = 0;
  TwoBarLook look;
  look.title = "两栏窗口";
  look.actions.push_back({"＋ 接入内容账号", "只能接入内容账号", [&added] { ++added; }});
  look.actions.push_back({"↻ 刷新", "", [&reloaded] { ++reloaded; }});
  TwoBarWindow window(look, {});
  window.draw(oneTab("抖音 · 0/1 已登录", "工厂号  ⚠"));
  window.present();
  GtkWidget* root = GTK_WIDGET(window.window());
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(root) && gtk_widget_get_width(root) > 0; }));
  spinFor(0.3);

  GtkWidget* add = showing(root, "＋ 接入内容账号");
  GtkWidget* reload = showing(root, "↻ 刷新");
  GtkWidget* plat = showing(root, "抖音 · 0/1 已登录");
  GtkWidget* sub = showing(root, "工厂号  ⚠");
  ASSERT_TRUE(add && reload && plat && sub);
  EXPECT_STREQ(gtk_widget_get_tooltip_text(add), "只能接入内容账号");
  EXPECT_EQ(gtk_widget_get_tooltip_text(reload), nullptr);
  // On the first bar's row, after its tabs, in the owner's order.
  const auto a = boundsIn(add, window.window()), r = boundsIn(reload, window.window());
  const auto p = boundsIn(plat, window.window()), s = boundsIn(sub, window.window());
  EXPECT_GT(a.origin.x, p.origin.x + p.size.width);
  EXPECT_GT(r.origin.x, a.origin.x + a.size.width);
  EXPECT_LT(a.origin.y, s.origin.y);
  EXPECT_LT(p.origin.y, s.origin.y);

  g_signal_emit_by_name(add, "clicked");
  g_signal_emit_by_name(reload, "clicked");
  g_signal_emit_by_name(reload, "clicked");
  EXPECT_EQ(added, 1);
  EXPECT_EQ(reloaded, 2);

  // New bars are drawn; the owner's buttons are the same ones, still answering.
  window.draw(oneTab("抖音 · 1/1 已登录", "工厂号  ✓"));
  ASSERT_TRUE(showing(root, "抖音 · 1/1 已登录"));
  EXPECT_EQ(showing(root, "＋ 接入内容账号"), add);
  g_signal_emit_by_name(add, "clicked");
  EXPECT_EQ(added, 2);
}

TEST(TwoBarWindow, TheHeaderStripIsThereOnlyWithTextAndAccent) {
  ensureGtk();
  const std::string text = "内容发布后台 · 每个账号单独登录";
  struct Case {
    std::string header;
    std::optional<Rgba> accent;
    bool shown;
  };
  const Case cases[] = {
      {text, Rgba{124 / 255.0, 58 / 255.0, 237 / 255.0, 1}, true},
      {text, std::nullopt, false},
      {"", Rgba{0.02, 0.59, 0.41, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + (c.accent ? " with accent" : " without accent"));
    TwoBarLook look;
    look.header = c.header;
    look.accent = c.accent;
    TwoBarWindow window(look, {});
    window.draw(oneTab("抖音", "工厂号"));
    window.present();
    GtkWidget* root = GTK_WIDGET(window.window());
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(root) && gtk_widget_get_width(root) > 0; }));
    spinFor(0.2);
    GtkWidget* label = showing(root, text);
    EXPECT_EQ(label != nullptr, c.shown);
    if (!label) continue;
    // Above the first bar, and its own row: the first bar starts below it.
    const auto h = boundsIn(gtk_widget_get_parent(label), window.window());
    const auto p = boundsIn(showing(root, "抖音"), window.window());
    EXPECT_GE(h.size.height, 28);
    EXPECT_GE(p.origin.y, h.origin.y + h.size.height);
  }
}

}  // namespace
}  // namespace orv::test
