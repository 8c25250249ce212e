#pragma once
// The launcher entry over com.canonical.Unity.LauncherEntry: Update signals with "count",
// "count-visible" and "quicklist" (a dbusmenu), which the common Linux docks honour.
#include <memory>
#include <string>

#include "platform/launcher_entry.h"

namespace orv {

class UnityLauncher : public LauncherEntry {
 public:
  // `desktopId`: the file name of the program's desktop entry ("org.orvane.Shell.desktop").
  explicit UnityLauncher(std::string desktopId);
  ~UnityLauncher() override;
  UnityLauncher(const UnityLauncher&) = delete;
  UnityLauncher& operator=(const UnityLauncher&) = delete;

  void setCount(std::optional<std::int64_t> count) override;
  void setQuicklist(const std::vector<MenuRow>& rows, CommandHandler onCommand) override;

  struct State;

 private:
  void update();
  std::shared_ptr<State> state_;
};

}  // namespace orv
