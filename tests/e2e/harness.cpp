#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "util/text.h"

extern char** environ;

namespace orv::e2e {

std::optional<std::string> Received::header(const std::string& name) const {
  for (const auto& [k, v] : headers.items())
    if (strcasecmp(k.c_str(), name.c_str()) == 0 && v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

Harness::Harness() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-e2e-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  dataDir_ = root_ + "/data";
  requestLog_ = root_ + "/requests.jsonl";
  std::filesystem::create_directories(dataDir_);
  // The shell's own settings and stores go below the run folder, never into the real home.
  for (const char* dir : {"config", "data-home", "cache"})
    std::filesystem::create_directories(root_ + "/" + dir);
}

Harness::~Harness() {
  for (pid_t pid : children_) ::kill(pid, SIGTERM);
  for (pid_t pid : children_) {
    for (int i = 0; i < 50 && !exited(pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!exited(pid)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::error_code ec;
  if (!getenv("ORV_E2E_KEEP")) std::filesystem::remove_all(root_, ec);
}

bool Harness::exited(pid_t pid, int* status) {
  int st = 0;
  const pid_t r = ::waitpid(pid, &st, WNOHANG);
  if (r == pid && status) *status = st;
  return r == pid || (r < 0 && errno == ECHILD);
}

pid_t Harness::spawn(const std::vector<std::string>& argv, const std::string& logFile) {
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
  env.push_back("XDG_DATA_HOME=" + root_ + "/data-home");
  env.push_back("XDG_CACHE_HOME=" + root_ + "/cache");
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  children_.push_back(pid);
  return pid;
}

std::string Harness::startService(const std::string& version) {
  spawn({ORV_DEVSERVICE_BIN, "--data", dataDir_, "--version", version, "--log", requestLog_},
        root_ + "/service.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto port = readUtf8File(dataDir_ + "/.port"); port && !trimmed(*port).empty())
      return "http://127.0.0.1:" + trimmed(*port) + "/";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the stand-in service did not write its port");
}

pid_t Harness::startShell(const std::vector<std::string>& args) {
  std::vector<std::string> argv{ORV_SHELL_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(argv, root_ + "/shell.log");
}

std::vector<Received> Harness::received() const {
  std::vector<Received> out;
  std::ifstream in(requestLog_);
  std::string line;
  while (std::getline(in, line)) {
    auto j = parseObject(line);
    if (!j) continue;  // a line still being written
    out.push_back(Received{text(*j, "method").value_or(""), text(*j, "path").value_or(""),
                           object(*j, "headers").value_or(Json::object()),
                           text(*j, "body").value_or("")});
  }
  return out;
}

std::optional<Received> Harness::waitFor(const std::function<bool(const Received&)>& match,
                                         std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& r : received())
      if (match(r)) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

}  // namespace orv::e2e
