#pragma once
// Starts the stand-in service and the real shell, and reads what the service received.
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
  std::string path;  // with the query
  Json headers;      // name -> value, names as sent
  std::string body;

  // Header lookup ignoring case; none when absent.
  std::optional<std::string> header(const std::string& name) const;
};

class Harness {
public:
  Harness();
  ~Harness();  // stops everything it started
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Starts the stand-in service on a free port with a fresh data folder; answers its base URL.
  std::string startService(const std::string& version);
  // Starts the shell with the given arguments (the program path is added).
  pid_t startShell(const std::vector<std::string>& args);

  std::vector<Received> received() const;
  // Waits until some received request satisfies `match`; none after `timeout`.
  std::optional<Received> waitFor(const std::function<bool(const Received&)>& match,
                                  std::chrono::seconds timeout);

  const std::string& dataDir() const { return dataDir_; }
  // Whether the process has ended (reaping it if so).
  static bool exited(pid_t pid, int* status = nullptr);

private:
  pid_t spawn(const std::vector<std::string>& argv, const std::string& logFile);

  std::string root_;     // everything of this run lives below
  std::string dataDir_;
  std::string requestLog_;
  std::vector<pid_t> children_;
};

}  // namespace orv::e2e
