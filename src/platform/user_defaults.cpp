#include "platform/user_defaults.h"

#include <cctype>
#include <exception>
#include <system_error>

#include <glib.h>

#include "util/files.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

// Far beyond anything the shell stores; a larger file is treated as damaged.
constexpr std::size_t maxFileBytes = 16u << 20;

// Earlier builds wrote through mkstemp temporaries named "<name>.XXXXXX"; a kill mid-write left
// them behind for good.
void removeOldTemps(const fs::path& file) {
  const std::string prefix = file.filename().string() + ".";
  std::error_code ec;
  fs::directory_iterator it(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    bool random = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
      random = random && std::isalnum(static_cast<unsigned char>(name[i]));
    std::error_code skip;
    if (random && entry.is_regular_file(skip)) fs::remove(entry.path(), skip);
  }
}

// Moves whatever sits at `file` to "<file>.bad", replacing an older copy.
void setAside(const fs::path& file) {
  fs::path bad = file;
  bad += ".bad";
  std::error_code ec;
  fs::rename(file, bad, ec);
  if (!ec) return;
  // rename cannot put a folder over a file (or a file over a folder); an empty folder or a
  // file goes, anything else stays where it is.
  fs::remove(bad, ec);
  fs::rename(file, bad, ec);
}

}  // namespace

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
  if (file_.empty() || !file_.has_filename()) return;
  removeStaleTemps(file_.string());
  removeOldTemps(file_);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file_, ec))) return;
  auto data = readRegularFile(file_.string(), maxFileBytes);
  auto parsed = data ? parseObject(*data) : std::nullopt;
  if (parsed) {
    values_ = std::move(*parsed);
    return;
  }
  // Keep what the damaged (or unreadable) file held for a person to look at.
  setAside(file_);
}

fs::path UserDefaults::standardPath() {
  return fs::path(g_get_user_config_dir()) / "orvane-shell" / "defaults.json";
}

std::optional<Json> UserDefaults::get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

bool UserDefaults::set(const std::string& key, Json value) {
  values_[key] = std::move(value);
  return write();
}

bool UserDefaults::remove(const std::string& key) {
  if (values_.erase(key) == 0) return true;
  return write();
}

bool UserDefaults::write() const {
  if (file_.empty() || !file_.has_filename()) return false;
  std::string data;
  try {
    // Invalid UTF-8 in one value must not make every later write fail.
    data = values_.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return false;
  }
  data += '\n';

  std::error_code ec;
  fs::path folder = file_.parent_path();
  if (folder.empty()) folder = ".";
  fs::create_directories(folder, ec);
  if (ec) return false;
  return writeFileAtomic(file_.string(), data, 0600);
}

}  // namespace orv
