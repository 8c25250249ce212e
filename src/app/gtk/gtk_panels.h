#pragma once
// The dialogs pages ask for, as GTK dialogs modal to one window.
#include <gtk/gtk.h>

#include "app/main_view.h"

namespace orv {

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
