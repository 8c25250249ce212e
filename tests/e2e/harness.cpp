#include "harness.h"

#include <dirent.h>
#include <gio/gio.h>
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

// A child of `parent` now running `program` (an absolute path), read from /proc.
std::optional<pid_t> childRunning(pid_t parent, const fs::path& program) {
  std::optional<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    if (!(rest >> state >> ppid) || ppid != parent) continue;
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program) {
      found = pid;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

// How a shell gets its own process namespace, or joins that of the shell `beside`.
std::vector<std::string> namespaceWrapper(pid_t beside) {
  if (beside > 0)
    return {"/usr/bin/nsenter", "--target", std::to_string(beside), "--pid", "--mount", "--"};
  // --kill-child: the shell, and with it its namespace, ends when the wrapper is killed.
  return {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "--"};
}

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
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (!reap(*it)) ::kill(it->pid, SIGTERM);
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) stopChild(*it, std::chrono::seconds(5));
  for (auto it = session_.rbegin(); it != session_.rend(); ++it) stopChild(*it, std::chrono::seconds(5));
  std::error_code ec;
  if (!getenv("ORV_E2E_KEEP")) fs::remove_all(root_, ec);
}

Harness::Child* Harness::find(pid_t pid) {
  for (auto* list : {&children_, &session_})
    for (Child& c : *list)
      if (c.pid == pid) return &c;
  return nullptr;
}

bool Harness::reap(Child& child) {
  if (child.ended) return true;
  int st = 0;
  const pid_t r = ::waitpid(child.waitable, &st, WNOHANG);
  if (r == child.waitable) {
    child.ended = true;
    child.status = st;
  } else if (r < 0 && errno == ECHILD) {
    child.ended = true;
    child.status = -1;
  }
  return child.ended;
}

bool Harness::exited(pid_t pid, int* status) {
  Child* child = find(pid);
  if (!child || !reap(*child)) return child == nullptr;  // not ours: nothing to wait for
  if (status) *status = child->status;
  return true;
}

int Harness::stop(pid_t pid, std::chrono::milliseconds grace) {
  Child* child = find(pid);
  return child ? stopChild(*child, grace) : -1;
}

int Harness::stopChild(Child& child, std::chrono::milliseconds grace) {
  if (reap(child)) return child.status;
  // A stopped process cannot act on SIGTERM; a wrapper that stopped with its shell neither.
  ::kill(child.pid, SIGCONT);
  if (child.waitable != child.pid) ::kill(child.waitable, SIGCONT);
  ::kill(child.pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  while (Clock::now() < deadline) {
    if (reap(child)) return child.status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child.pid, SIGKILL);
  if (child.waitable != child.pid) ::kill(child.waitable, SIGKILL);
  int st = 0;
  if (::waitpid(child.waitable, &st, 0) == child.waitable) child.status = st;
  child.ended = true;
  return child.status;
}

pid_t Harness::spawn(const std::vector<std::string>& argv, const std::string& logFile,
                     const std::vector<std::string>& extraEnv, int reportFd, int stdinFd, int stdoutFd) {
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
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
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
    session_.push_back(Child{pid, pid});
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
  serviceOptions_ = options;
  return launchService(options, 0);
}

std::string Harness::launchService(const ServiceOptions& options, int port) {
  std::vector<std::string> argv{ORV_DEVSERVICE_BIN, "--data",    dataDir_,
                                "--version",        options.version, "--log", requestLog_};
  if (port != 0) argv.insert(argv.end(), {"--port", std::to_string(port)});
  if (!options.scenario.empty()) {
    const std::string file = root_ + "/scenario.json";
    std::ofstream(file) << options.scenario.dump();
    argv.insert(argv.end(), {"--scenario", file});
  }
  if (!options.instance.empty()) argv.insert(argv.end(), {"--instance", options.instance});
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  const pid_t pid = spawn(argv, root_ + "/service.log");
  children_.push_back(Child{pid, pid});
  servicePid_ = pid;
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

void Harness::killService() {
  if (servicePid_ == 0) return;
  ::kill(servicePid_, SIGKILL);
  stop(servicePid_);
  servicePid_ = 0;
}

std::string Harness::restartService() {
  killService();
  // The port file still names the port; the start below waits for the new one.
  std::filesystem::remove(dataDir_ + "/.port");
  const int port = port_;
  // The port is free at once (the stand-in listens with SO_REUSEADDR), but a start can still
  // lose a race for it; a few tries settle that.
  for (int attempt = 0;; ++attempt) {
    try {
      return launchService(serviceOptions_, port);
    } catch (const std::exception&) {
      if (attempt == 4) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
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

std::string Harness::shellProgram() { return ORV_SHELL_BIN; }

const std::string& Harness::isolationProblem() {
  static const std::string problem = [] {
    std::string out;
    int status = -1;
    if (FILE* p = ::popen("/usr/bin/unshare --pid --fork --mount-proc --kill-child -- /bin/true 2>&1", "r")) {
      char buffer[512];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      status = ::pclose(p);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
    return "the shell cannot be given a process namespace of its own here (unshare --pid --fork "
           "--mount-proc: " + trimmed(out.empty() ? std::string("could not be run") : out) +
           "); run the end-to-end tests as root";
  }();
  return problem;
}

pid_t Harness::startShell(const std::vector<std::string>& args, const ShellOptions& options) {
  if (!isolationProblem().empty()) throw std::runtime_error(isolationProblem());
  if (options.besideShell > 0) {
    const Child* beside = find(options.besideShell);
    if (!beside || beside->ended || beside->pid == beside->waitable)
      throw std::runtime_error("no running shell of this harness to start beside");
  }
  startSession();
  std::vector<std::string> argv = namespaceWrapper(options.besideShell);
  const std::string binary = options.program.empty() ? std::string(ORV_SHELL_BIN) : options.program;
  argv.push_back(binary);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = sessionEnv();
  // Software rendering under Xvfb; no accessibility bus to look for.
  env.insert(env.end(), {"WEBKIT_DISABLE_COMPOSITING_MODE=1", "GSK_RENDERER=cairo", "GTK_A11Y=none",
                         "NO_AT_BRIDGE=1"});
  if (options.proxy) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port_);
    env.insert(env.end(), {"http_proxy=" + proxy, "https_proxy=" + proxy,
                           "no_proxy=127.0.0.1,localhost", "ORV_DEV_TLS_CERT=" + dataDir_ + "/.tls-cert.pem"});
  }
  env.insert(env.end(), options.env.begin(), options.env.end());
  const pid_t wrapper = spawn(argv, root_ + "/shell.log", env);
  children_.push_back(Child{wrapper, wrapper});
  const std::size_t index = children_.size() - 1;

  // The shell is the wrapper's child once that child has become the program.
  std::error_code ec;
  const fs::path program = fs::canonical(binary, ec);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    if (auto shell = childRunning(wrapper, program)) {
      children_[index].pid = *shell;
      return *shell;
    }
    // A shell that has already ended (handed over at once): its status is the wrapper's.
    if (reap(children_[index])) return wrapper;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw std::runtime_error("the shell did not start in its process namespace: " + shellLog());
}

std::vector<std::string> Harness::sessionEnv() const {
  return {"DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS=" + busAddress_};
}

// Whether the bus has a Secret Service whose default collection is there and unlocked. Asks
// without auto-start: an activated daemon would not have our keyring unlocked.
bool Harness::keyringReady() {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      busAddress_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return false;
  auto call = [&](const char* path, const char* interface, const char* method, GVariant* args) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
  };
  bool ready = false;
  if (GVariant* alias = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                             g_variant_new("(s)", "default"))) {
    const gchar* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    if (path && g_strcmp0(path, "/") != 0) {
      if (GVariant* locked = call(path, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"))) {
        GVariant* value = nullptr;
        g_variant_get(locked, "(v)", &value);
        ready = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        g_variant_unref(locked);
      }
    }
    g_variant_unref(alias);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return ready;
}

pid_t Harness::startKeyring(const std::string& unlock) {
  startSession();
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                          root_ + "/keyring.log", sessionEnv(), -1, in[0]);
  ::close(in[0]);
  children_.push_back(Child{pid, pid});
  const bool written = ::write(in[1], unlock.data(), unlock.size()) == static_cast<ssize_t>(unlock.size());
  ::close(in[1]);
  if (!written) throw std::runtime_error("could not hand the keyring its unlock password");
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    if (keyringReady()) return pid;
    if (exited(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("gnome-keyring-daemon did not serve an unlocked keyring: " +
                           readAll(root_ + "/keyring.log"));
}

Harness::Ran Harness::run(const std::vector<std::string>& argv, const std::string& input,
                          std::chrono::seconds timeout) {
  startSession();
  Ran ran;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return ran;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return ran;
  }
  pid_t pid = -1;
  try {
    pid = spawn(argv, root_ + "/errors.log", sessionEnv(), -1, in[0], out[1]);
  } catch (const std::exception&) {
  }
  ::close(in[0]);
  ::close(out[1]);
  if (pid > 0 && !input.empty()) {
    // Small inputs only: the pipe takes them whole before the program reads.
    [[maybe_unused]] const ssize_t n = ::write(in[1], input.data(), input.size());
  }
  ::close(in[1]);
  const auto deadline = Clock::now() + timeout;
  while (pid > 0 && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    ran.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (pid <= 0) return ran;
  int st = 0;
  while (Clock::now() < deadline) {
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      ran.status = st;
      return ran;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &st, 0);
  return ran;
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

Json servicePage(const std::vector<Json>& messages) {
  std::string posts;
  for (const Json& m : messages) posts += "  orv.postMessage(" + m.dump() + ");\n";
  const std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
                           "var orv = window.webkit.messageHandlers.orv;\n"
                           "window.addEventListener('load', function () {\n" +
                           posts + "});\n</script></body></html>";
  return {{"body", page}, {"content_type", "text/html; charset=utf-8"}};
}

Json doudianLoginPage(const std::string& url) {
  return servicePage({Json{{"action", "doudianLogin"}, {"url", url}}});
}

Json standInControl(const Harness& h, const std::string& route, const std::optional<Json>& change) {
  httplib::Client client("127.0.0.1", h.servicePort());
  client.set_connection_timeout(5);
  const std::string path = "/__control/" + route;
  auto res = change ? client.Post(path, change->dump(), "application/json") : client.Get(path);
  if (!res || res->status != 200) return Json::object();
  return parseObject(res->body).value_or(Json::object());
}

}  // namespace orv::e2e
