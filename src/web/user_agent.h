#pragma once
// The user agent a view sends: the engine's own, with the application name in place of the
// browser the engine names itself after.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The engine ends its agent with the browser it passes for ("Version/… Safari/…"). An
// application name stands in that place: appended as well, sites would read two browsers.
inline std::string userAgentWith(std::string_view engineAgent, std::string_view applicationName) {
  if (applicationName.empty()) return std::string(engineAgent);
  std::vector<std::string_view> tokens;
  for (std::size_t at = 0; at < engineAgent.size();) {
    const std::size_t end = std::min(engineAgent.find(' ', at), engineAgent.size());
    if (end > at) tokens.push_back(engineAgent.substr(at, end - at));
    at = end + 1;
  }
  while (!tokens.empty() && (tokens.back().starts_with("Version/") || tokens.back().starts_with("Safari/")))
    tokens.pop_back();
  std::string out;
  for (auto token : tokens) out.append(token).push_back(' ');
  out.append(applicationName);
  return out;
}

}  // namespace orv
