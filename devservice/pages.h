// The page folder: the demo service UI and the demo merchant pages, compiled
// into the binary or read from --www DIR. A request path never reaches a file
// outside that folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "scenario.h"

namespace orvdev {

// Generated from www/ at build time; none when there is no such file.
std::optional<std::string_view> embeddedPage(std::string_view name);

inline std::string contentTypeFor(std::string_view name) {
  auto ends = [&](std::string_view ext) {
    return name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
  };
  if (ends(".html") || ends(".htm")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

// Reads `name` (a relative path, already checked) below `root`, refusing
// anything whose real location lies outside it (a symbolic link out, say).
inline std::optional<std::string> readPageFile(const std::filesystem::path& root,
                                                 const std::string& name) {
  namespace fs = std::filesystem;
  if (!isSafeRelativePath(name)) return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::canonical(base / name, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  auto [b, f] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (b != base.end()) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `wwwDir` empty: the compiled-in pages.
inline std::optional<std::string> loadPage(const std::string& wwwDir, const std::string& name) {
  if (!isSafeRelativePath(name)) return std::nullopt;
  if (wwwDir.empty()) {
    if (auto p = embeddedPage(name)) return std::string(*p);
    return std::nullopt;
  }
  return readPageFile(wwwDir, name);
}

// Text from outside as it may stand in a demo page; braces too, so that no placeholder
// can be smuggled in.
inline std::string htmlEscaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '{': out += "&#123;"; break;
      case '}': out += "&#125;"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string replacedEverywhere(std::string page, const std::string& mark, const std::string& value) {
  for (auto at = page.find(mark); at != std::string::npos; at = page.find(mark, at + value.size()))
    page.replace(at, mark.size(), value);
  return page;
}

}  // namespace orvdev
