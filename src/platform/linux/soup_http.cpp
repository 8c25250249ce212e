#include "platform/linux/soup_http.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace orv {

namespace {

// An exception must never unwind through GLib's C frames.
void deliver(HttpClient::Completion& done, HttpResponse response) {
  try {
    done(std::move(response));
  } catch (const std::exception& e) {
    g_critical("HTTP completion threw: %s", e.what());
  } catch (...) {
    g_critical("HTTP completion threw");
  }
}

bool isTokenChar(unsigned char c) {
  if (c <= 32 || c >= 127) return false;
  return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

bool validHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!isTokenChar(c)) return false;
  return true;
}

// libsoup would drop such a header with a warning and send the rest; a request that silently
// loses a header is worse than one that fails.
bool validHeaderValue(const std::string& value) {
  return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::string describeSeconds(double seconds) {
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(text, sizeof text, "%g", seconds);
  return text;
}

// Reply bodies are read a piece at a time so that one over the limit is dropped unread.
constexpr gsize readChunk = 64 * 1024;

void closeDone(GObject* source, GAsyncResult* result, gpointer) {
  g_input_stream_close_finish(G_INPUT_STREAM(source), result, nullptr);
  g_object_unref(source);
}

// Lets go of a reply stream without ever blocking: a stream left open would be closed
// synchronously when freed, which reads the rest of the body first. With a cancelled
// `cancellable` the connection is dropped rather than drained.
void closeStream(GInputStream* stream, GCancellable* cancellable) {
  g_input_stream_close_async(stream, G_PRIORITY_DEFAULT, cancellable, closeDone, nullptr);
}

struct LateFailure {
  std::shared_ptr<bool> alive;
  std::string error;
  HttpClient::Completion done;
};

}  // namespace

struct SoupHttpClient::Pending {
  std::shared_ptr<bool> alive;
  SoupHttpClient* client;
  HttpClient::Completion done;
  SoupMessage* message = nullptr;
  GCancellable* cancellable = nullptr;
  GInputStream* stream = nullptr;  // the reply body, once the headers are in
  std::string body;
  std::size_t maxBody = 0;
  guint timer = 0;
  double timeoutSeconds = 0;
  bool timedOut = false;

  ~Pending() {
    if (timer != 0) g_source_remove(timer);
    if (stream != nullptr) {
      // Not read to its end: drop the connection.
      g_cancellable_cancel(cancellable);
      closeStream(stream, cancellable);
    }
    g_clear_object(&message);
    g_clear_object(&cancellable);
  }
};

SoupHttpClient::SoupHttpClient()
    : session_(soup_session_new_with_options(
          // libsoup queues beyond two connections per host; a long poll plus a couple of
          // ordinary calls to the one local service must not wait behind each other.
          "max-conns-per-host", 16, "max-conns", 32, nullptr)),
      alive_(std::make_shared<bool>(true)) {
  // Without this libsoup asks GLib's default resolver, which honours http_proxy and friends.
  soup_session_set_proxy_resolver(session_, nullptr);
}

SoupHttpClient::~SoupHttpClient() {
  *alive_ = false;
  auto pending = std::move(inFlight_);
  inFlight_.clear();
  for (Pending* p : pending) {
    if (p->timer != 0) {
      g_source_remove(p->timer);
      p->timer = 0;
    }
    // The completion may run right inside cancel() and free `p`; hold the cancellable.
    GCancellable* cancellable = G_CANCELLABLE(g_object_ref(p->cancellable));
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
  }
  // Operations still in flight keep the session alive until their completions have run.
  g_object_unref(session_);
}

void SoupHttpClient::failLater(std::string error, Completion done) {
  auto* late = new LateFailure{alive_, std::move(error), std::move(done)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* late = static_cast<LateFailure*>(data);
        if (*late->alive) {
          HttpResponse response;
          response.error = late->error;
          deliver(late->done, std::move(response));
        }
        return G_SOURCE_REMOVE;
      },
      late, [](gpointer data) { delete static_cast<LateFailure*>(data); });
}

void SoupHttpClient::send(HttpRequest request, Completion done) {
  if (request.method.empty() || !validHeaderName(request.method)) {
    failLater("invalid HTTP method \"" + request.method + "\"", std::move(done));
    return;
  }
  for (const auto& [name, value] : request.headers) {
    if (!validHeaderName(name) || !validHeaderValue(value)) {
      failLater("invalid header \"" + name + "\"", std::move(done));
      return;
    }
  }
  // Checked here because libsoup treats some unusable URLs (no host, say) as a programming
  // error rather than an answer.
  GUri* uri =
      g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  const char* scheme = uri != nullptr ? g_uri_get_scheme(uri) : nullptr;
  const char* host = uri != nullptr ? g_uri_get_host(uri) : nullptr;
  if (scheme == nullptr || host == nullptr || *host == '\0' ||
      (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0)) {
    if (uri != nullptr) g_uri_unref(uri);
    failLater("invalid URL \"" + request.url + "\"", std::move(done));
    return;
  }
  SoupMessage* message = soup_message_new_from_uri(request.method.c_str(), uri);
  g_uri_unref(uri);

  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  const char* contentType = nullptr;
  for (const auto& [name, value] : request.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (contentType == nullptr && g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      contentType = value.c_str();
  }
  if (request.body) {
    GBytes* bytes = g_bytes_new(request.body->data(), request.body->size());
    soup_message_set_request_body_from_bytes(message, contentType, bytes);
    g_bytes_unref(bytes);
  }

  auto* p = new Pending{alive_, this, std::move(done)};
  p->message = message;
  p->cancellable = g_cancellable_new();
  p->timeoutSeconds = request.timeoutSeconds;
  p->maxBody = request.maxBodyBytes;
  if (request.timeoutSeconds > 0) {
    const double ms = std::ceil(request.timeoutSeconds * 1000.0);
    const guint interval =
        ms >= static_cast<double>(G_MAXUINT) ? G_MAXUINT : static_cast<guint>(ms);
    p->timer =
        g_timeout_add_full(G_PRIORITY_DEFAULT, interval, &SoupHttpClient::timedOut, p, nullptr);
  }
  inFlight_.insert(p);
  soup_session_send_async(session_, message, G_PRIORITY_DEFAULT, p->cancellable, &SoupHttpClient::headersIn, p);
}

gboolean SoupHttpClient::timedOut(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  p->timer = 0;
  p->timedOut = true;
  // May complete (and free `p`) synchronously; nothing below touches it.
  GCancellable* cancellable = G_CANCELLABLE(g_object_ref(p->cancellable));
  g_cancellable_cancel(cancellable);
  g_object_unref(cancellable);
  return G_SOURCE_REMOVE;
}

void SoupHttpClient::headersIn(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  if (stream == nullptr) {
    finish(p, error);
    g_clear_error(&error);
    return;
  }
  p->stream = stream;
  if (!*p->alive) {
    delete p;
    return;
  }
  readMore(p);
}

void SoupHttpClient::readMore(Pending* p) {
  g_input_stream_read_bytes_async(p->stream, readChunk, G_PRIORITY_DEFAULT, p->cancellable,
                                  &SoupHttpClient::bodyIn, p);
}

void SoupHttpClient::bodyIn(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (bytes == nullptr || !*p->alive) {
    if (bytes != nullptr) g_bytes_unref(bytes);
    finish(p, error);
    g_clear_error(&error);
    return;
  }
  gsize size = 0;
  const auto* content = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (size == 0) {
    g_bytes_unref(bytes);
    // The whole body is in: close quietly, keeping the connection for the next request.
    closeStream(std::exchange(p->stream, nullptr), nullptr);
    finish(p, nullptr);
    return;
  }
  if (size > p->maxBody - std::min(p->maxBody, p->body.size())) {
    g_bytes_unref(bytes);
    p->body.clear();
    finish(p, nullptr, /*tooLarge=*/true);
    return;
  }
  p->body.append(content, size);
  g_bytes_unref(bytes);
  readMore(p);
}

void SoupHttpClient::finish(Pending* raw, const GError* error, bool tooLarge) {
  std::unique_ptr<Pending> p(raw);
  if (!*p->alive) return;
  p->client->inFlight_.erase(p.get());

  HttpResponse response;
  if (tooLarge) {
    response.tooLarge = true;
    response.error = "reply larger than " + std::to_string(p->maxBody) + " bytes";
  } else if (error == nullptr) {
    response.received = true;
    response.status = static_cast<int>(soup_message_get_status(p->message));
    response.body = std::move(p->body);
  } else if (p->timedOut) {
    response.error = "no answer within " + describeSeconds(p->timeoutSeconds) + " s";
  } else {
    response.error = error->message;
  }

  // Free our state first: `done` may destroy the client or send again.
  Completion done = std::move(p->done);
  p.reset();
  deliver(done, std::move(response));
}

}  // namespace orv
