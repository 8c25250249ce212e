#pragma once
// Absolute URLs on GUri. Values are immutable and compare by their text.
#include <optional>
#include <string>
#include <string_view>

namespace orv {

class Url {
public:
  // Parses an absolute URL. Characters outside ASCII are percent-encoded as UTF-8 first, the way
  // a browser's address parser does; anything GUri rejects (bad port, no scheme, ...) gives none.
  static std::optional<Url> parse(std::string_view text);

  // Resolves a reference against this URL (RFC 3986; a base ending in "/" keeps its path).
  std::optional<Url> resolve(std::string_view reference) const;

  const std::string& str() const { return text_; }
  std::string scheme() const;  // lower case
  std::string host() const;    // lower case, "" when none
  int port() const;            // -1 when none is written
  std::string path() const;
  std::string query() const;   // without "?", "" when none

  bool operator==(const Url& other) const { return text_ == other.text_; }

private:
  explicit Url(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace orv
