#pragma once
// One-line events for the service's log: "api/native/log?msg=" with the message encoded.
#include <string>
#include <string_view>

namespace orv {

enum class LogEncoding { lettersDigits, query };

// The request path of a log line; an unencodable message leaves the message part empty.
std::string logPath(std::string_view message, LogEncoding encoding);

}  // namespace orv
