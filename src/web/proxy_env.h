#pragma once
// The proxy that the standard environment variables ask for, the way command-line tools read
// them: http_proxy, https_proxy and no_proxy (the upper-case forms when the lower-case ones are
// not set).
#include <functional>
#include <string>
#include <vector>

namespace orv {

struct ProxyEnv {
  std::string http;   // proxy URL for http requests, "" for none
  std::string https;  // proxy URL for https requests, "" for none
  // Hosts that go direct, as GLib's proxy resolver writes them ("host", "*.domain", addresses).
  std::vector<std::string> ignoreHosts;
  bool noneAtAll = false;  // no_proxy="*"
  bool any() const { return !http.empty() || !https.empty(); }
};

inline ProxyEnv proxyFromEnvironment(const std::function<const char*(const char*)>& get) {
  auto read = [&](const char* lower, const char* upper) {
    const char* v = get(lower);
    if (!v || !*v) v = get(upper);
    return std::string(v ? v : "");
  };
  auto trim = [](std::string s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
  };
  ProxyEnv env;
  env.http = trim(read("http_proxy", "HTTP_PROXY"));
  env.https = trim(read("https_proxy", "HTTPS_PROXY"));
  const std::string list = read("no_proxy", "NO_PROXY");
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto comma = list.find(',', start);
    std::string entry = trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") {
      env.noneAtAll = true;
      continue;
    }
    // "example.com" and ".example.com" both mean the domain and everything below it.
    if (entry.rfind("*.", 0) == 0) entry = entry.substr(2);
    else if (entry[0] == '.') entry = entry.substr(1);
    if (entry.empty()) continue;
    env.ignoreHosts.push_back(entry);
    const bool address = entry.find_first_not_of("0123456789.:/[]") == std::string::npos;
    if (!address) env.ignoreHosts.push_back("*." + entry);
  }
  return env;
}

}  // namespace orv
