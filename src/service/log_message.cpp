#include "service/log_message.h"

#include "service/endpoints.h"
#include "util/percent.h"

namespace orv {

std::string logPath(std::string_view message, LogEncoding encoding) {
  const std::string encoded = encoding == LogEncoding::lettersDigits ? encodeLettersDigits(message)
                                                                     : encodeQuery(message);
  return std::string(endpoints::log) + encoded;
}

}  // namespace orv
