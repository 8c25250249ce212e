#pragma once
// Switches the process's number formatting to a locale for one test, as the toolkit does for
// the whole program from the environment, and back afterwards.
#include <clocale>
#include <string>

namespace orv::test {

class ScopedNumericLocale {
 public:
  explicit ScopedNumericLocale(const char* name) : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    active_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~ScopedNumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
  ScopedNumericLocale(const ScopedNumericLocale&) = delete;
  ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

  // False when the locale is not installed (scripts/setup.sh generates it).
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

// A locale whose decimal separator is a comma.
inline constexpr const char* kCommaLocale = "de_DE.UTF-8";

}  // namespace orv::test
