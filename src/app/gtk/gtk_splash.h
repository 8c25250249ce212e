#pragma once
// The splash drawn with GTK: the main window puts it over its web view and shows it from its
// first frame on.
#include <gtk/gtk.h>

#include <functional>

#include "app/splash.h"

namespace orv {

class GtkSplash {
public:
  // `retry` runs when the error form's button is pressed.
  explicit GtkSplash(std::function<void()> retry);
  ~GtkSplash();
  GtkSplash(const GtkSplash&) = delete;
  GtkSplash& operator=(const GtkSplash&) = delete;

  GtkWidget* widget() const { return root_; }
  void draw(const SplashView& view);

private:
  static void onMap(GtkWidget* bar, gpointer self);
  static void onUnmap(GtkWidget* bar, gpointer self);

  std::function<void()> retry_;
  GtkWidget* root_;
  // The program's icon goes here once the program has one; until then the slot stays empty
  // and hidden, as a missing icon always left the splash.
  GtkWidget* icon_;
  GtkWidget* name_;
  GtkWidget* status_;
  GtkWidget* bar_;
  GtkWidget* button_;
  guint tick_ = 0;          // the bar's animation, only while the bar is on screen
  gint64 tickStart_ = -1;   // frame time of the animation's first frame
};

}  // namespace orv
