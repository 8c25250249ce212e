#include "util/url.h"

#include <memory>

#include <glib.h>

namespace orv {

namespace {

constexpr GUriFlags kFlags = G_URI_FLAGS_ENCODED;

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

// Readies text for GUri: bytes outside ASCII become %XX (their UTF-8 escapes, as a browser
// sends them). Answers none for characters a strict parser refuses: GUri would quietly turn a
// space into "%20" and pass "<>{}" through, which hides mistakes in callers' URLs.
std::optional<std::string> prepare(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kRefused = "\"<>\\^`{|}";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x80) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else if (c <= 0x20 || c == 0x7F || kRefused.find(static_cast<char>(c)) != kRefused.npos) {
      return std::nullopt;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

UriPtr parseUri(std::string_view text) {
  auto prepared = prepare(text);
  if (!prepared) return nullptr;
  return UriPtr(g_uri_parse(prepared->c_str(), kFlags, nullptr));
}

std::string asciiLower(const char* s) {
  if (!s) return "";
  gchar* lowered = g_ascii_strdown(s, -1);
  std::string out(lowered);
  g_free(lowered);
  return out;
}

// The URL's text with the host in lower case, so that equal URLs compare equal.
std::string canonicalText(GUri* uri) {
  const char* host = g_uri_get_host(uri);
  UriPtr rebuilt;
  if (host) {
    std::string lower = asciiLower(host);
    if (lower != host) {
      rebuilt.reset(g_uri_build(g_uri_get_flags(uri), g_uri_get_scheme(uri),
                                g_uri_get_userinfo(uri), lower.c_str(), g_uri_get_port(uri),
                                g_uri_get_path(uri), g_uri_get_query(uri),
                                g_uri_get_fragment(uri)));
      uri = rebuilt.get();
    }
  }
  gchar* s = g_uri_to_string(uri);
  std::string out(s);
  g_free(s);
  return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  UriPtr uri = parseUri(text);
  if (!uri) return std::nullopt;
  return Url(canonicalText(uri.get()));
}

std::optional<Url> Url::resolve(std::string_view reference) const {
  UriPtr base = parseUri(text_);
  auto prepared = prepare(reference);
  if (!base || !prepared) return std::nullopt;
  UriPtr resolved(g_uri_parse_relative(base.get(), prepared->c_str(), kFlags, nullptr));
  if (!resolved) return std::nullopt;
  return Url(canonicalText(resolved.get()));
}

std::string Url::scheme() const {
  UriPtr uri = parseUri(text_);
  return uri ? asciiLower(g_uri_get_scheme(uri.get())) : "";
}

std::string Url::host() const {
  UriPtr uri = parseUri(text_);
  return uri ? asciiLower(g_uri_get_host(uri.get())) : "";
}

int Url::port() const {
  UriPtr uri = parseUri(text_);
  return uri ? g_uri_get_port(uri.get()) : -1;
}

std::string Url::path() const {
  UriPtr uri = parseUri(text_);
  const char* p = uri ? g_uri_get_path(uri.get()) : nullptr;
  return p ? p : "";
}

std::string Url::query() const {
  UriPtr uri = parseUri(text_);
  const char* q = uri ? g_uri_get_query(uri.get()) : nullptr;
  return q ? q : "";
}

}  // namespace orv
