#include "platform/user_defaults.h"

#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <glib.h>
#include <stdlib.h>
#include <unistd.h>

namespace orv {

namespace fs = std::filesystem;

namespace {

// The whole file, or none when it cannot be read (a folder, no permission, ...).
std::optional<std::string> readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename itself durable; failure here is not worth reporting.
void syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file_, ec))) return;
  auto data = readAll(file_);
  auto parsed = data ? parseObject(*data) : std::nullopt;
  if (parsed) {
    values_ = std::move(*parsed);
    return;
  }
  // Keep what the damaged file held for a person to look at; rename replaces an older copy.
  fs::path bad = file_;
  bad += ".bad";
  fs::rename(file_, bad, ec);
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

  std::string tmpl = (folder / (file_.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmpl.c_str(), file_.c_str()) == 0;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return false;
  }
  syncFolder(folder);
  return true;
}

}  // namespace orv
