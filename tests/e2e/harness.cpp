#include "harness.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "util/text.h"

extern char** environ;

namespace orv::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the children must not inherit from whoever ran the tests: the machine's
// own display, bus, proxies and folders.
bool inheritable(const std::string& entry) {
  static const char* kDropped[] = {"HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=",
                                   "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                   "XDG_RUNTIME_DIR=", "http_proxy=", "https_proxy=", "no_proxy=",
                                   "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=", "all_proxy=",
                                   "ALL_PROXY=", "ORV_DEV_TLS_CERT="};
  for (const char* d : kDropped)
    if (entry.rfind(d, 0) == 0) return false;
  return true;
}

// Reads one line from `fd` (a child's report pipe); empty after `timeout`.
std::string readLine(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

std::string readAll(const std::string& path) { return readUtf8File(path).value_or(""); }

}  // namespace

std::optional<std::string> Received::header(const std::string& name) const {
  for (const auto& [k, v] : headers.items())
    if (strcasecmp(k.c_str(), name.c_str()) == 0 && v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

Match pathStarts(std::string prefix) {
  // Proxied requests are logged with their whole address.
  if (prefix.rfind("http", 0) != 0 && (prefix.empty() || prefix.front() != '/'))
    prefix.insert(prefix.begin(), '/');
  return [prefix](const Received& r) { return r.path.rfind(prefix, 0) == 0; };
}

Harness::Harness() {
  std::string tmpl = (fs::temp_directory_path() / "orvane-e2e-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  dataDir_ = root_ + "/data";
  requestLog_ = root_ + "/requests.jsonl";
  fs::create_directories(dataDir_);
  // The shell's home, settings and stores go below the run folder, never into the real ones.
  for (const char* dir : {"home", "config", "data-home", "cache", "runtime"})
    fs::create_directories(root_ + "/" + dir);
  ::chmod((root_ + "/runtime").c_str(), 0700);
}

Harness::~Harness() {
  // Shells before the service, and both before the display and bus they use.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) ::kill(*it, SIGTERM);
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) stop(*it);
  for (auto it = session_.rbegin(); it != session_.rend(); ++it) stop(*it);
  std::error_code ec;
  if (!getenv("ORV_E2E_KEEP")) fs::remove_all(root_, ec);
}

bool Harness::exited(pid_t pid, int* status) {
  int st = 0;
  const pid_t r = ::waitpid(pid, &st, WNOHANG);
  if (r == pid && status) *status = st;
  return r == pid || (r < 0 && errno == ECHILD);
}

int Harness::stop(pid_t pid, std::chrono::milliseconds grace) {
  int st = 0;
  if (::waitpid(pid, &st, WNOHANG) == pid) return st;
  ::kill(pid, SIGCONT);  // a stopped child cannot act on SIGTERM
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  while (Clock::now() < deadline) {
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) return st;
    if (r < 0) return -1;  // not ours, or already reaped
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &st, 0);
  return st;
}

pid_t Harness::spawn(const std::vector<std::string>& argv, const std::string& logFile,
                     const std::vector<std::string>& extraEnv, int reportFd) {
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (inheritable(*e)) env.emplace_back(*e);
  env.push_back("HOME=" + root_ + "/home");
  env.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
  env.push_back("XDG_DATA_HOME=" + root_ + "/data-home");
  env.push_back("XDG_CACHE_HOME=" + root_ + "/cache");
  env.push_back("XDG_RUNTIME_DIR=" + root_ + "/runtime");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (reportFd >= 0) posix_spawn_file_actions_adddup2(&actions, reportFd, 3);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

void Harness::startSession() {
  if (!display_.empty()) return;
  // Each child reports on fd 3: Xvfb its display number, the bus its address.
  auto startReporting = [&](const std::vector<std::string>& argv, const std::string& log,
                            std::string& out, const char* what) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = spawn(argv, log, {}, fds[1]);
    ::close(fds[1]);
    session_.push_back(pid);
    out = trimmed(readLine(fds[0], std::chrono::seconds(20)));
    ::close(fds[0]);
    if (out.empty()) throw std::runtime_error(std::string("no ") + what + " came up; see " + log);
  };
  std::string number;
  startReporting({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten",
                  "tcp", "-noreset"},
                 root_ + "/xvfb.log", number, "X server");
  display_ = ":" + number;
  startReporting({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
                 root_ + "/dbus.log", busAddress_, "session bus");
}

std::string Harness::startService(const std::string& version) {
  ServiceOptions o;
  o.version = version;
  return startService(o);
}

std::string Harness::startService(const ServiceOptions& options) {
  std::vector<std::string> argv{ORV_DEVSERVICE_BIN, "--data",    dataDir_,
                                "--version",        options.version, "--log", requestLog_};
  if (!options.scenario.empty()) {
    const std::string file = root_ + "/scenario.json";
    std::ofstream(file) << options.scenario.dump();
    argv.insert(argv.end(), {"--scenario", file});
  }
  if (!options.instance.empty()) argv.insert(argv.end(), {"--instance", options.instance});
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  const pid_t pid = spawn(argv, root_ + "/service.log");
  children_.push_back(pid);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    if (auto port = readUtf8File(dataDir_ + "/.port"); port && !trimmed(*port).empty()) {
      port_ = std::stoi(trimmed(*port));
      return "http://127.0.0.1:" + trimmed(*port) + "/";
    }
    if (exited(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the stand-in service did not start: " + serviceLog());
}

std::string Harness::setScenario(const Json& scenario) {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5);
  auto res = client.Post("/__control/scenario", scenario.dump(), "application/json");
  if (!res) return "the stand-in service did not answer";
  if (res->status == 200) return {};
  auto reply = parseObject(res->body);
  return reply ? text(*reply, "error").value_or(res->body) : res->body;
}

pid_t Harness::startShell(const std::vector<std::string>& args, const ShellOptions& options) {
  startSession();
  std::vector<std::string> argv{ORV_SHELL_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env{"DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                               // Software rendering under Xvfb; no accessibility bus to look for.
                               "WEBKIT_DISABLE_COMPOSITING_MODE=1", "GSK_RENDERER=cairo",
                               "GTK_A11Y=none", "NO_AT_BRIDGE=1"};
  if (options.proxy) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port_);
    env.insert(env.end(), {"http_proxy=" + proxy, "https_proxy=" + proxy,
                           "no_proxy=127.0.0.1,localhost", "ORV_DEV_TLS_CERT=" + dataDir_ + "/.tls-cert.pem"});
  }
  env.insert(env.end(), options.env.begin(), options.env.end());
  const pid_t pid = spawn(argv, root_ + "/shell.log", env);
  children_.push_back(pid);
  return pid;
}

bool Harness::waitForWindowName(const std::string& name, std::chrono::seconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  const std::string quoted = "\"" + name + "\"";
  while (!display_.empty()) {
    std::string tree;
    if (FILE* p = ::popen(("/usr/bin/xwininfo -display " + display_ + " -root -tree 2>/dev/null").c_str(), "r")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) tree.append(buffer, n);
      ::pclose(p);
    }
    if (tree.find(quoted) != std::string::npos) return true;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

std::string Harness::serviceLog() const { return readAll(root_ + "/service.log"); }
std::string Harness::shellLog() const { return readAll(root_ + "/shell.log"); }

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

std::vector<Received> Harness::receivedMatching(const Match& match) const {
  std::vector<Received> out;
  for (auto& r : received())
    if (match(r)) out.push_back(std::move(r));
  return out;
}

std::optional<Received> Harness::waitFor(const Match& match, std::chrono::seconds timeout) {
  auto all = waitForCount(match, 1, timeout);
  if (all.empty()) return std::nullopt;  // fewer than asked: none
  return all.front();
}

std::vector<Received> Harness::waitForCount(const Match& match, std::size_t count,
                                            std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto found = receivedMatching(match);
    if (found.size() >= count || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace orv::e2e
