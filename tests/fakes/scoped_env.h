#pragma once
// Sets environment variables for one test and puts the old values back afterwards.
#include <glib.h>

#include <optional>
#include <string>
#include <vector>

namespace orv::test {

class ScopedEnv {
public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        g_setenv(it->first.c_str(), it->second->c_str(), TRUE);
      else
        g_unsetenv(it->first.c_str());
    }
  }
  // `value` none unsets the variable.
  void set(const std::string& name, const char* value) {
    const char* old = g_getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      g_setenv(name.c_str(), value, TRUE);
    else
      g_unsetenv(name.c_str());
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace orv::test
