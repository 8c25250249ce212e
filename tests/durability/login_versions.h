#pragma once
// The login files the save helper writes over and over, in versions of different sizes, so a
// test can tell which one it finds.
#include <string>
#include <vector>

#include "shops/login_files.h"

namespace orv::test {

inline const std::vector<std::string>& loginFileNames() {
  static const std::vector<std::string> names{".登录状态", ".登录状态-qianchuan",
                                              ".登录状态-11111111-2222-4333-8444-555555555555"};
  return names;
}

// Version `v` (0 to 2) of file number `file`: valid JSON of 1, 300 or 2 000 cookies.
inline std::string loginFileVersion(std::size_t file, int v) {
  static const int counts[] = {1, 300, 2000};
  std::vector<Cookie> cookies;
  for (int i = 0; i < counts[v]; ++i) {
    Cookie c;
    c.name = "c" + std::to_string(i);
    c.value = std::string(80, static_cast<char>('a' + v)) + std::to_string(file);
    c.domain = ".jinritemai.com";
    c.expires = 1900000000.25;
    c.sameSite = "lax";
    cookies.push_back(c);
  }
  return *logins::fileText(cookies, {"jinritemai.com"});
}

}  // namespace orv::test
