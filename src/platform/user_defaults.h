#pragma once
// The user-defaults store: one JSON object in one file, rewritten atomically on every change.
#include <filesystem>
#include <optional>
#include <string>

#include "util/json.h"

namespace orv {

class UserDefaults {
public:
  // Reads the file at once. A missing file reads as empty. Anything else that does not read as
  // a JSON object (damaged, too large or too deep, a folder, a FIFO, unreadable) also reads as
  // empty, and is moved aside to "<name>.bad" (replacing an older one) so that the next write
  // does not destroy what it held. Temporary files left by a write that was killed go first.
  explicit UserDefaults(std::filesystem::path file);

  // "$XDG_CONFIG_HOME/orvane-shell/defaults.json".
  static std::filesystem::path standardPath();

  std::optional<Json> get(const std::string& key) const;
  // Stores the value and writes the file (temporary file in the same folder, then rename;
  // readable by the user only).
  // Answers false when the file could not be written; the value is kept in memory all the same.
  bool set(const std::string& key, Json value);
  bool remove(const std::string& key);

  const std::filesystem::path& file() const { return file_; }

private:
  bool write() const;
  std::filesystem::path file_;
  Json values_ = Json::object();
};

}  // namespace orv
