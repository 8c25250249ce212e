#pragma once
#include <cstdint>
#include <string>

namespace orv {

// "yyyy-MM-dd HH:mm:ss" in Beijing time (Asia/Shanghai), used in log lines.
std::string bjNow();
std::string bjTime(std::int64_t unixSeconds);

}  // namespace orv
