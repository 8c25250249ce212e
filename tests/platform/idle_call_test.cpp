// Work put off to the main loop runs only while what it works on still exists.
#include "platform/linux/idle_call.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/spin.h"

namespace orv {
namespace {

using test::spinUntil;

// Spins until an idle queued after everything queued so far has run: by then the earlier
// ones have run or been skipped.
void settle() {
  bool done = false;
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &done, nullptr);
  ASSERT_TRUE(spinUntil([&] { return done; }));
}

TEST(IdleCall, RunsOnlyWhileTheWidgetLives) {
  gtk_init();
  // A popover-like child hangs on a button box; rebuilding the bars drops the box, and the
  // child goes with it.
  GtkWidget* kept = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)));
  GtkWidget* dropped = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)));
  GtkWidget* keptChild = gtk_label_new("kept");
  GtkWidget* droppedChild = gtk_label_new("dropped");
  gtk_widget_set_parent(keptChild, kept);
  gtk_widget_set_parent(droppedChild, dropped);

  std::vector<std::string> ran;
  idleCallWhileAlive(keptChild, [&] {
    ran.push_back("kept");
    gtk_widget_unparent(keptChild);  // the work may drop the object it runs for
  });
  idleCallWhileAlive(droppedChild, [&] { ran.push_back("dropped"); });
  EXPECT_TRUE(ran.empty()) << "never inside the call";
  g_object_unref(dropped);

  settle();
  EXPECT_EQ(ran, std::vector<std::string>{"kept"});
  EXPECT_EQ(gtk_widget_get_first_child(kept), nullptr);
  g_object_unref(kept);
}

TEST(IdleCall, RunsOnlyWhileTheOwnerLives) {
  struct Owner {
    int selected = 0;
    std::shared_ptr<char> alive = std::make_shared<char>();
  };
  auto stays = std::make_unique<Owner>();
  auto goes = std::make_unique<Owner>();
  Owner* gone = goes.get();
  int goneRuns = 0;
  idleCallWhileAlive(stays->alive, [o = stays.get()] { ++o->selected; });
  idleCallWhileAlive(goes->alive, [gone, &goneRuns] {
    ++goneRuns;
    ++gone->selected;  // would touch freed memory
  });
  goes.reset();

  settle();
  EXPECT_EQ(stays->selected, 1);
  EXPECT_EQ(goneRuns, 0);
}

}  // namespace
}  // namespace orv
