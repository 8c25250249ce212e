#include "app/autostart.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/quit_restart.h"
#include "util/files.h"
#include "util/log.h"

namespace orv {
namespace {

constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::size_t maxEntryBytes = 64 * 1024;

}  // namespace

std::string autostartPath() {
  return std::string(g_get_user_config_dir()) + "/autostart/org.orvane.Shell.desktop";
}

std::optional<std::string> execArgument(std::string_view arg) {
  if (!g_utf8_validate(arg.data(), static_cast<gssize>(arg.size()), nullptr)) return std::nullopt;
  bool quote = arg.empty();
  std::string inner;
  for (char c : arg) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return std::nullopt;
    if (reserved.find(c) != std::string_view::npos) quote = true;
    // Inside quotes these four take a backslash; "%" starts a field code anywhere.
    if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
    inner += c == '%' ? std::string("%%") : std::string(1, c);
  }
  if (quote) inner = "\"" + inner + "\"";
  // The key's value is a string first: each backslash of the quoting is written as two.
  std::string out;
  for (char c : inner) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

std::vector<std::string> autostartCommand(const std::string& program, const LaunchArgs& args) {
  std::vector<std::string> command{program};
  const std::string url = args.startURL.str();
  if (url != defaultServiceURL || !args.dataArg.empty() || !args.verArg.empty())
    command.insert(command.end(), {url, args.dataArg, args.verArg});
  command.emplace_back("--hidden");
  return command;
}

std::optional<std::string> autostartEntry(const std::vector<std::string>& command) {
  std::string exec;
  for (const auto& arg : command) {
    auto written = execArgument(arg);
    if (!written) return std::nullopt;
    exec += (exec.empty() ? "" : " ") + *written;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + std::string(appName) + "\n"
         "Comment=登录时在后台启动" + appName + "\n"
         "Exec=" + exec + "\n"
         "Icon=org.orvane.Shell\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string autostartProgram() {
  if (gchar* found = g_find_program_in_path("orvane-shell")) {
    g_free(found);
    return "orvane-shell";
  }
  return relaunchProgram();
}

bool autostartOn(const std::string& path) {
  const auto text = readRegularFile(path, maxEntryBytes);
  if (!text) return false;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == "Hidden=true") return false;
    start = end + 1;
  }
  return true;
}

bool setAutostart(const std::string& path, bool on, const std::vector<std::string>& command) {
  if (!on) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    logLine("登录时自动启动：删不掉 " + path + "：" + std::strerror(errno));
    return false;
  }
  const auto entry = autostartEntry(command);
  if (!entry) {
    logLine("登录时自动启动：启动命令里有换行或其他控制字符（或不是 UTF-8），写不进自启动项，没有打开");
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (!writeFileAtomic(path, *entry, 0644)) {
    logLine("登录时自动启动：写不了 " + path);
    return false;
  }
  return true;
}

}  // namespace orv
