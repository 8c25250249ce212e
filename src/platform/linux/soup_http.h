#pragma once
// HTTP to the local service over libsoup 3.
//
// One session for the client's life, with no proxy resolver (an http_proxy in the environment
// must never catch loopback traffic), no cache and no cookie jar. We leave libsoup's user agent
// alone, which means no User-Agent header unless the caller puts one in the request: the
// headers on the wire are the caller's plus libsoup's framing (Host, Connection, Content-Length,
// Accept-Encoding). Each request gets its own cancellable; a main-loop timer cancels it after
// timeoutSeconds (zero, negative or NaN: no time limit). The body is read in pieces and a reply
// past maxBodyBytes is dropped with its connection. Requests with an unusable URL, method or
// header fail as values, reported from an idle callback. Destroying the client cancels whatever
// is in flight, and no completion runs after that.
#include <libsoup/soup.h>

#include <memory>
#include <unordered_set>

#include "platform/http.h"

namespace orv {

class SoupHttpClient : public HttpClient {
 public:
  SoupHttpClient();
  ~SoupHttpClient() override;
  SoupHttpClient(const SoupHttpClient&) = delete;
  SoupHttpClient& operator=(const SoupHttpClient&) = delete;

  void send(HttpRequest request, Completion done) override;

 private:
  struct Pending;
  void failLater(std::string error, Completion done);
  static void headersIn(GObject* source, GAsyncResult* result, gpointer data);
  static void readMore(Pending* p);
  static void bodyIn(GObject* source, GAsyncResult* result, gpointer data);
  // Completes the request (a reply when `error` is null and the body fit) and frees `p`.
  static void finish(Pending* p, const GError* error, bool tooLarge = false);
  static gboolean timedOut(gpointer data);

  SoupSession* session_;
  // Shared with every callback we hand to GLib; false once the client is gone.
  std::shared_ptr<bool> alive_;
  std::unordered_set<Pending*> inFlight_;
};

}  // namespace orv
