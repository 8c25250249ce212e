#pragma once
// When a response is saved rather than shown: an HTTP response with "attachment" in its
// Content-Disposition (any case), or one the view cannot show.
#include <optional>
#include <string>

#include "util/text.h"

namespace orv {

inline bool responseIsDownload(bool isHTTP, const std::optional<std::string>& contentDisposition,
                               bool canShowMIMEType) {
  if (isHTTP && contentDisposition && asciiLower(*contentDisposition).find("attachment") != std::string::npos)
    return true;
  return !canShowMIMEType;
}

}  // namespace orv
