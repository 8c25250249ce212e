#pragma once
// End-to-end harness: the stand-in service with a scenario, the real program
// under its own Xvfb and D-Bus session, the request log, and clean-up of every
// process it started (by process id, never by name).
//
// Each shell runs in a process namespace of its own (unshare --pid --fork --mount-proc):
// the shell takes any process of the user with its executable's file name for a running
// copy and hands over to it, so a shell the developer has open, or another test's, would
// otherwise make the shell under test exit at once.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace orv::e2e {

// One request as the stand-in service logged it.
struct Received {
  std::string method;
  std::string path;  // with the query; an absolute address for proxied requests
  Json headers;      // name -> value, names as sent
  std::string body;

  // Header lookup ignoring case; none when absent.
  std::optional<std::string> header(const std::string& name) const;
};

using Match = std::function<bool(const Received&)>;

// Requests whose path (with query) begins with `prefix`; a leading "/" is optional
// (an address beginning with "http" matches proxied requests).
Match pathStarts(std::string prefix);

struct ServiceOptions {
  std::string version;                // what api/about reports
  Json scenario = Json::object();     // the --scenario file; empty: built-in replies
  std::string instance;               // --instance (then checked on native calls); empty: random
  std::vector<std::string> args;      // further command-line arguments
};

struct ShellOptions {
  // http_proxy and https_proxy at the stand-in, no_proxy for loopback, and the stand-in's
  // certificate trusted for the platforms' host names (ORV_DEV_TLS_CERT)
  bool proxy = false;
  std::vector<std::string> env;  // further NAME=value entries
  // An earlier shell of this harness whose process namespace this one joins, so that the two
  // see each other as running copies; 0: a namespace of its own.
  pid_t besideShell = 0;
  // Another program started the same way in the shell's place (benchmarks' bare windows).
  std::string program;
};

class Harness {
public:
  Harness();
  ~Harness();  // stops everything it started
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Starts the stand-in service on a free port with a fresh data folder; answers its base URL.
  std::string startService(const std::string& version);
  std::string startService(const ServiceOptions& options);
  // Kills the stand-in service (SIGKILL: it leaves its port file behind, as a crash would).
  void killService();
  // Starts the stand-in again on the port it had, with the data folder and options it had
  // (its scenario as last given to startService); answers its base URL.
  std::string restartService();
  // Replaces the running service's scenario; answers the service's complaint, empty when taken.
  std::string setScenario(const Json& scenario);

  // Starts the shell with the given arguments (the program path is added), on the
  // harness's own display and session bus, which start with the first shell, in a process
  // namespace of its own. Answers the shell's process id as seen from here: signals sent to
  // it reach the shell, and exited() and stop() take it.
  pid_t startShell(const std::vector<std::string>& args, const ShellOptions& options = {});

  // Why shells cannot be given a process namespace of their own here; empty when they can.
  // Worked out once per process.
  static const std::string& isolationProblem();
  static std::string shellProgram();

  std::vector<Received> received() const;
  std::vector<Received> receivedMatching(const Match& match) const;
  // Waits until some received request satisfies `match`; none after `timeout`.
  std::optional<Received> waitFor(const Match& match, std::chrono::seconds timeout);
  // Waits until `count` received requests satisfy `match`; answers all that do
  // (fewer after `timeout`).
  std::vector<Received> waitForCount(const Match& match, std::size_t count,
                                     std::chrono::seconds timeout);

  const std::string& dataDir() const { return dataDir_; }
  const std::string& root() const { return root_; }
  int servicePort() const { return port_; }
  const std::string& display() const { return display_; }  // ":N" once a shell has started
  // The session bus the shells use, started (with the display) if no shell has started yet,
  // so that desktop-service doubles can be on it before the shell looks for them.
  const std::string& sessionBus() {
    startSession();
    return busAddress_;
  }
  // gnome-keyring-daemon on the session bus (started if need be), keeping its keyrings in the
  // run's own data folder, with a fresh login keyring unlocked by `unlock` (given on its standard
  // input, never as an argument). Answers once it serves an unlocked default collection; throws
  // if it does not. The daemon is stopped with the shells.
  pid_t startKeyring(const std::string& unlock);
  // Runs a program to its end with the run's folders, display and session bus; `input` is its
  // standard input. Its standard error goes to `errors.log` in the run folder.
  struct Ran {
    int status = -1;  // wait status; -1 when it could not be run or was killed after `timeout`
    std::string out;
  };
  Ran run(const std::vector<std::string>& argv, const std::string& input = {},
          std::chrono::seconds timeout = std::chrono::seconds(20));

  // Waits until a top-level window on our display has exactly this name; false after `timeout`.
  bool waitForWindowName(const std::string& name, std::chrono::seconds timeout) const;
  std::string serviceLog() const;  // what the stand-in printed
  std::string shellLog() const;    // what the shells printed
  // Whether a process this harness started has ended (reaping it if so); a shell's status is
  // the shell's own.
  bool exited(pid_t pid, int* status = nullptr);
  // Sends SIGTERM, then SIGKILL after `grace`; answers the wait status.
  int stop(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
  // Starts the stand-in; `port` 0 lets it choose one.
  std::string launchService(const ServiceOptions& options, int port);
  pid_t spawn(const std::vector<std::string>& argv, const std::string& logFile,
              const std::vector<std::string>& extraEnv = {}, int reportFd = -1, int stdinFd = -1,
              int stdoutFd = -1);
  std::vector<std::string> sessionEnv() const;
  bool keyringReady();
  void startSession();

  std::string root_;  // everything of this run lives below
  std::string dataDir_;
  std::string requestLog_;
  int port_ = 0;
  pid_t servicePid_ = 0;
  ServiceOptions serviceOptions_;
  std::string display_;  // ":N" of our Xvfb
  std::string busAddress_;
  // A process started here. A shell is the child of the program that made its namespace:
  // that one is waited for (it ends with the shell's status), the shell is signalled.
  struct Child {
    pid_t pid = 0;       // what callers are given and signals go to
    pid_t waitable = 0;  // our own child
    bool ended = false;
    int status = 0;
  };
  Child* find(pid_t pid);
  bool reap(Child& child);
  int stopChild(Child& child, std::chrono::milliseconds grace);

  std::vector<Child> children_;  // shells and the service, stopped first
  std::vector<Child> session_;   // Xvfb and the bus, stopped last
};

// One of the stand-in's control routes ("logins", "vault", ...): posts `change` when given, and
// answers the route's state; an empty object when it cannot be reached.
Json standInControl(const Harness& h, const std::string& route, const std::optional<Json>& change = std::nullopt);

// A scripted reply for the service page that sends the bridge messages given, once loaded.
Json servicePage(const std::vector<Json>& messages);
// The service page that sends the Doudian tab to `url`, as the service's own "log in to Doudian"
// button does; this shows the shop window.
Json doudianLoginPage(const std::string& url);

}  // namespace orv::e2e
