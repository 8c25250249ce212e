// Command line of the stand-in service. Header-only so tests can drive it.
#pragma once

#include <arpa/inet.h>
#include <getopt.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace orvdev {

struct Options {
  std::string dataDir;
  int port = 0;  // 0: let the kernel pick
  std::string host = "127.0.0.1";
  std::string version = "dev";
  std::string instance;  // empty: make a random one
  std::string logPath;   // empty: <dataDir>/requests.jsonl
  std::string wwwDir;    // empty: the pages compiled into the binary
  std::string scenario;  // empty: the built-in replies only
  bool help = false;
};

struct ParsedOptions {
  std::optional<Options> options;
  std::string error;
};

inline constexpr const char* usageText =
    "usage: orvane-devservice --data DIR [--port N] [--host 127.0.0.1]\n"
    "                         [--version TEXT] [--instance KEY] [--log FILE] [--www DIR]\n"
    "                         [--scenario FILE]\n"
    "--instance KEY also makes native calls with another X-Instance-Key fail with 403.\n"
    "The scenario can be replaced while running: POST it to /__control/scenario.\n";

// The stand-in answers without any authentication, so it must never be
// reachable from another machine.
inline bool isIpv4Loopback(const std::string& host) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

inline bool isValidInstanceKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (c <= ' ' || c > '~') return false;  // it is written as one line of a file
  }
  return true;
}

// getopt keeps global state and may permute argv; we re-initialise it on
// every call so the parser can run more than once in one process.
inline ParsedOptions parseOptions(int argc, char* argv[]) {
  enum { optData = 1000, optPort, optHost, optVersion, optInstance, optLog, optWww, optScenario };
  static const option longOptions[] = {
      {"data", required_argument, nullptr, optData},
      {"port", required_argument, nullptr, optPort},
      {"host", required_argument, nullptr, optHost},
      {"version", required_argument, nullptr, optVersion},
      {"instance", required_argument, nullptr, optInstance},
      {"log", required_argument, nullptr, optLog},
      {"www", required_argument, nullptr, optWww},
      {"scenario", required_argument, nullptr, optScenario},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  auto fail = [](std::string msg) { return ParsedOptions{std::nullopt, std::move(msg)}; };

  Options o;
  optind = 0;
  opterr = 0;
  for (;;) {
    int c = getopt_long(argc, argv, ":h", longOptions, nullptr);
    if (c == -1) break;
    std::string arg = optarg ? optarg : "";
    switch (c) {
      case optData:
        if (arg.empty()) return fail("--data needs a directory");
        o.dataDir = arg;
        break;
      case optPort: {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), value);
        if (arg.empty() || ec != std::errc() || end != arg.data() + arg.size() || value > 65535)
          return fail("bad --port '" + arg + "': expected 0..65535");
        o.port = static_cast<int>(value);
        break;
      }
      case optHost:
        if (arg == "localhost") arg = "127.0.0.1";
        if (!isIpv4Loopback(arg))
          return fail("refusing --host '" + arg + "': only 127.x.x.x addresses are allowed");
        o.host = arg;
        break;
      case optVersion:
        o.version = arg;
        break;
      case optInstance:
        if (!isValidInstanceKey(arg))
          return fail("bad --instance '" + arg + "': printable characters without spaces");
        o.instance = arg;
        break;
      case optLog:
        if (arg.empty()) return fail("--log needs a file name");
        o.logPath = arg;
        break;
      case optWww:
        if (arg.empty()) return fail("--www needs a directory");
        o.wwwDir = arg;
        break;
      case optScenario:
        if (arg.empty()) return fail("--scenario needs a file name");
        o.scenario = arg;
        break;
      case 'h':
        o.help = true;
        return {o, {}};
      case ':':
        return fail(std::string("missing value for ") + argv[optind - 1]);
      default:
        return fail(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  if (optind < argc) return fail(std::string("unexpected argument ") + argv[optind]);
  if (o.dataDir.empty()) return fail("--data DIR is required");
  if (o.logPath.empty()) o.logPath = o.dataDir + "/requests.jsonl";
  return {o, {}};
}

}  // namespace orvdev
