#pragma once
// The dialogs pages ask for, as GTK dialogs modal to one window.
#include <gtk/gtk.h>

#include "app/main_view.h"

namespace orv {

// A one-button message "好", modal on `parent` when one is given, else a window of its own.
void showMessage(GtkWindow* parent, const std::string& text);

class GtkPanels : public PagePanels {
public:
  // `parent` must outlive the panels.
  explicit GtkPanels(GtkWindow* parent) : parent_(parent) {}

  void alert(const std::string& message, std::function<void()> done) override;
  void confirm(const std::string& message, std::function<void(bool)> done) override;
  void openFiles(bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done) override;

private:
  GtkWindow* parent_;
};

}  // namespace orv
