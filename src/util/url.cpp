#include "util/url.h"

#include <memory>

#include <glib.h>

namespace orv {

namespace {

constexpr GUriFlags kFlags = G_URI_FLAGS_ENCODED;

// GUri refuses a "%" that starts no escape and decodes some escapes, where a browser keeps
// every "%" as it is. So "%" travels through GUri as this character, which preparation always
// escapes and GUri leaves alone.
constexpr char kPercent = '<';

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

struct GFreeDeleter {
  void operator()(gchar* s) const { g_free(s); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

bool isSpecial(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

int defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// The scheme a text starts with, lower case; "" when it starts with none.
std::string schemeOf(std::string_view text) {
  if (text.empty() || !g_ascii_isalpha(text[0])) return "";
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return asciiLower(text.substr(0, i));
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return "";
}

enum class Part { authority, path, query, fragment };

// Whether a browser's address parser percent-encodes this ASCII character in this part.
bool encodes(Part part, unsigned char c, bool special) {
  if (c < 0x20 || c == 0x7F || c == ' ' || c == '"' || c == '<' || c == '>') return true;
  switch (part) {
    case Part::authority: return c == '`' || c == '{' || c == '}';
    case Part::path: return c == '`' || c == '{' || c == '}' || c == '^';  // "^" as the engine does
    case Part::query: return special && c == '\'';
    case Part::fragment: return c == '`';
  }
  return false;
}

// Whether position `at` of an authority lies in its user information: an '@' follows before
// the authority ends.
bool beforeUserinfoEnd(std::string_view text, std::size_t at) {
  const std::size_t end = text.find_first_of("/?#", at);
  const std::size_t sign = text.find('@', at);
  return sign != std::string_view::npos && sign < end;
}

// Readies text for GUri the way a browser's address parser reads it: surrounding spaces and
// control characters go, tabs and line breaks anywhere go, a special scheme's backslashes are
// slashes, and what the browser escapes becomes %XX (bytes outside ASCII as their UTF-8
// escapes). `special` says how to read a reference that has no scheme of its own.
std::string prepare(std::string_view raw, bool special) {
  std::size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string text;
  text.reserve(end - begin);
  for (char c : raw.substr(begin, end - begin))
    if (c != '\t' && c != '\n' && c != '\r') text += c;

  const std::string scheme = schemeOf(text);
  if (!scheme.empty()) special = isSpecial(scheme);
  std::size_t at = scheme.empty() ? 0 : scheme.size() + 1;
  std::string out = text.substr(0, at);
  if (special) {
    const std::size_t stop = text.find_first_of("?#", at);
    for (std::size_t i = at; i < text.size() && i < stop; ++i)
      if (text[i] == '\\') text[i] = '/';
    // "http:/x", "http:///x" and "http:x" all name host x, as in a browser.
    if (!scheme.empty() && scheme != "file") {
      while (at < text.size() && text[at] == '/') ++at;
      out += "//";
    }
  }
  Part part = Part::path;
  if (out.ends_with("//")) {
    part = Part::authority;
  } else if (text.compare(at, 2, "//") == 0) {
    out += "//";
    at += 2;
    part = Part::authority;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = at; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '#' && part != Part::fragment) part = Part::fragment;
    else if (c == '?' && (part == Part::authority || part == Part::path)) part = Part::query;
    else if (c == '/' && part == Part::authority) part = Part::path;
    if (c == '<' && part == Part::authority && !beforeUserinfoEnd(text, i)) {
      // GUri decodes a host's escapes, so this '<' would come back as the stand-in for '%' and
      // be read as an escape. A browser refuses '<' in a host or port: a space, which every
      // host refuses, stands for it.
      out += "%20";
    } else if (c == '%') {
      out += kPercent;
    } else if (c >= 0x80 || encodes(part, c, special)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unmark(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out)
    if (c == kPercent) c = '%';
  return out;
}

// What a browser refuses in a host name, after percent-decoding it.
bool forbiddenInHost(unsigned char c, bool special) {
  static constexpr std::string_view kForbidden = " #/:<>?@[\\]^|";
  return c < 0x20 || c == 0x7F || kForbidden.find(static_cast<char>(c)) != kForbidden.npos ||
         (special && c == '%');
}

// The host as a browser writes it: lower case, names outside ASCII in their ASCII form; none
// when a browser would refuse it.
std::optional<std::string> canonicalHost(const char* marked, bool special) {
  if (!marked || !*marked) return std::string();
  const std::string encoded = unmark(marked);
  if (g_hostname_is_ip_address(encoded.c_str())) return asciiLower(encoded);
  GText decoded(g_uri_unescape_string(encoded.c_str(), nullptr));
  if (!decoded) return std::nullopt;
  for (const char* p = decoded.get(); *p; ++p)
    if (forbiddenInHost(static_cast<unsigned char>(*p), special)) return std::nullopt;
  if (!special) return asciiLower(encoded);
  // Escapes that decode to bytes which are not UTF-8 name no host; GLib would pass them through
  // raw, into a text that no longer reads as a URL.
  if (!g_utf8_validate(decoded.get(), -1, nullptr)) return std::nullopt;
  GText ascii(g_hostname_to_ascii(decoded.get()));
  if (!ascii) return std::nullopt;
  return asciiLower(ascii.get());
}

UriPtr parseUri(std::string_view text) {
  const std::string prepared = prepare(text, false);
  if (schemeOf(prepared).empty()) return nullptr;
  return UriPtr(g_uri_parse(prepared.c_str(), kFlags, nullptr));
}

// The URL's text as a browser writes it, or none for what a browser would refuse.
std::optional<std::string> canonicalText(GUri* uri) {
  const std::string scheme = asciiLower(g_uri_get_scheme(uri));
  const bool special = isSpecial(scheme);
  auto host = canonicalHost(g_uri_get_host(uri), special);
  if (!host) return std::nullopt;
  if (special && scheme != "file" && host->empty()) return std::nullopt;
  int port = g_uri_get_port(uri);
  if (port == defaultPort(scheme)) port = -1;
  const char* path = g_uri_get_path(uri);
  if (special && !*path) path = "/";
  UriPtr rebuilt(g_uri_build(kFlags, scheme.c_str(), g_uri_get_userinfo(uri),
                             host->empty() ? g_uri_get_host(uri) : host->c_str(), port, path,
                             g_uri_get_query(uri), g_uri_get_fragment(uri)));
  // GUri cannot write some URLs it reads (a path starting "//" without a host).
  if (!rebuilt || (!g_uri_get_host(rebuilt.get()) && std::string_view(path).starts_with("//")))
    return std::nullopt;
  GText s(g_uri_to_string(rebuilt.get()));
  if (!s) return std::nullopt;
  return unmark(s.get());
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  UriPtr uri = parseUri(text);
  if (!uri) return std::nullopt;
  auto canonical = canonicalText(uri.get());
  if (!canonical) return std::nullopt;
  return Url(std::move(*canonical));
}

std::optional<Url> Url::resolve(std::string_view reference) const {
  UriPtr base = parseUri(text_);
  if (!base) return std::nullopt;
  const std::string prepared = prepare(reference, isSpecial(scheme()));
  UriPtr resolved(g_uri_parse_relative(base.get(), prepared.c_str(), kFlags, nullptr));
  if (!resolved) return std::nullopt;
  auto canonical = canonicalText(resolved.get());
  if (!canonical) return std::nullopt;
  return Url(std::move(*canonical));
}

std::string Url::scheme() const {
  UriPtr uri = parseUri(text_);
  return uri ? asciiLower(g_uri_get_scheme(uri.get())) : "";
}

std::string Url::host() const {
  UriPtr uri = parseUri(text_);
  return uri ? asciiLower(unmark(g_uri_get_host(uri.get()))) : "";
}

int Url::port() const {
  UriPtr uri = parseUri(text_);
  return uri ? g_uri_get_port(uri.get()) : -1;
}

std::string Url::path() const {
  UriPtr uri = parseUri(text_);
  return uri ? unmark(g_uri_get_path(uri.get())) : "";
}

std::string Url::query() const {
  UriPtr uri = parseUri(text_);
  return uri ? unmark(g_uri_get_query(uri.get())) : "";
}

}  // namespace orv
