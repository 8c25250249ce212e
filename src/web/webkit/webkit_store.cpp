// Stores (one network session each), cookies, downloads, and the engine that makes them.
#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "util/files.h"
#include "util/log.h"
#include "web/proxy_env.h"
#include "web/webkit/webkit_engine.h"
#include "web/webkit/webkit_internal.h"
#include "web/webkit/widget.h"

namespace orv::wk {

namespace {

// A call in flight to a store's cookie or data manager. The manager must not outlive its network
// session (finalising it then crashes the engine), and the call's task holds the manager until
// just after its callback has run: so the call holds the session, and lets it go one main-loop
// turn after the callback.
template <typename F>
struct Holder {
  F fn;
  gpointer session = nullptr;
  ~Holder() {
    if (session)
      g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer s) -> gboolean {
        g_object_unref(s);
        return G_SOURCE_REMOVE;
      }, session, nullptr);
  }
};

Cookie toCookie(SoupCookie* c) {
  Cookie out;
  out.name = soup_cookie_get_name(c) ? soup_cookie_get_name(c) : "";
  out.value = soup_cookie_get_value(c) ? soup_cookie_get_value(c) : "";
  out.domain = soup_cookie_get_domain(c) ? soup_cookie_get_domain(c) : "";
  out.path = soup_cookie_get_path(c) ? soup_cookie_get_path(c) : "";
  out.secure = soup_cookie_get_secure(c);
  out.httpOnly = soup_cookie_get_http_only(c);
  if (GDateTime* expires = soup_cookie_get_expires(c))
    out.expires = static_cast<double>(g_date_time_to_unix(expires)) +
                  g_date_time_get_microsecond(expires) / 1e6;
  // The policy's own name in lower case, the text the login files and the service use.
  switch (soup_cookie_get_same_site_policy(c)) {
    case SOUP_SAME_SITE_POLICY_NONE: out.sameSite = "none"; break;
    case SOUP_SAME_SITE_POLICY_LAX: out.sameSite = "lax"; break;
    case SOUP_SAME_SITE_POLICY_STRICT: out.sameSite = "strict"; break;
  }
  return out;
}

// Applies the proxy environment variables to one session.
void applyProxy(WebKitNetworkSession* session) {
  const ProxyEnv env = proxyFromEnvironment([](const char* name) { return std::getenv(name); });
  if (env.noneAtAll) {
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return;
  }
  if (!env.any()) {
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
    return;
  }
  std::vector<const char*> ignore;
  for (const auto& host : env.ignoreHosts) ignore.push_back(host.c_str());
  ignore.push_back(nullptr);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, ignore.data());
  if (!env.http.empty()) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", env.http.c_str());
  if (!env.https.empty()) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", env.https.c_str());
  webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace

WebError toWebError(const GError* error) {
  WebError out;
  if (!error) return out;
  out.domain = g_quark_to_string(error->domain);
  out.code = error->code;
  out.message = error->message ? error->message : "";
  out.cancelled =
      (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
      (error->domain == WEBKIT_POLICY_ERROR &&
       error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      (error->domain == WEBKIT_DOWNLOAD_ERROR && error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  out.problem = problemOf(error);
  return out;
}

LoadProblem problemOf(const GError* error) {
  if (!error) return LoadProblem::Other;
  if (error->domain == G_RESOLVER_ERROR) return LoadProblem::HostNotFound;
  if (error->domain == G_TLS_ERROR) return LoadProblem::Certificate;
  if (error->domain == SOUP_SESSION_ERROR && error->code == SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS)
    return LoadProblem::TooManyRedirects;
  if (error->domain != G_IO_ERROR) return LoadProblem::Other;
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED: return LoadProblem::Refused;
    case G_IO_ERROR_HOST_NOT_FOUND: return LoadProblem::HostNotFound;
    case G_IO_ERROR_TIMED_OUT: return LoadProblem::TimedOut;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE: return LoadProblem::NetworkDown;
    default: return LoadProblem::Other;
  }
}

NavigationResponse toResponse(WebKitURIResponse* response, bool canShow, bool mainFrame) {
  NavigationResponse out;
  out.canShowMimeType = canShow;
  out.mainFrame = mainFrame;
  if (!response) return out;
  if (const char* uri = webkit_uri_response_get_uri(response)) out.url = uri;
  out.statusCode = static_cast<int>(webkit_uri_response_get_status_code(response));
  if (const char* mime = webkit_uri_response_get_mime_type(response)) out.mimeType = mime;
  if (const char* name = webkit_uri_response_get_suggested_filename(response)) out.suggestedFilename = name;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name = nullptr, *value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      out.headers.emplace_back(name ? name : "", value ? value : "");
  }
  return out;
}

// ---- WebkitStore ----

WebkitStore::WebkitStore(WebKitNetworkSession* session, std::string identifier, bool persistent)
    : session_(session), identifier_(std::move(identifier)), persistent_(persistent) {
  applyProxy(session_);
  g_signal_connect(webkit_network_session_get_cookie_manager(session_), "changed",
                   G_CALLBACK(cookiesChanged), this);
  g_signal_connect(session_, "download-started", G_CALLBACK(downloadStarted), this);
}

WebkitStore::~WebkitStore() {
  g_signal_handlers_disconnect_by_data(webkit_network_session_get_cookie_manager(session_), this);
  g_signal_handlers_disconnect_by_data(session_, this);
  g_object_unref(session_);
}

void WebkitStore::cookiesChanged(WebKitCookieManager*, gpointer self) {
  auto* store = static_cast<WebkitStore*>(self);
  auto copy = store->observers_;  // an observer may remove itself
  for (auto& [id, changed] : copy) changed();
}

void WebkitStore::downloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* owner = view ? static_cast<WebkitView*>(g_object_get_data(G_OBJECT(view), "orv-view")) : nullptr;
  if (owner) {
    owner->downloadStarted(download);
  } else {
    // Nobody asked for it: nothing may be written.
    webkit_download_cancel(download);
  }
}

void WebkitStore::allCookies(std::function<void(std::vector<Cookie>)> done) {
  using H = Holder<std::function<void(std::vector<Cookie>)>>;
  webkit_cookie_manager_get_all_cookies(
      webkit_network_session_get_cookie_manager(session_), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<H> holder(static_cast<H*>(data));
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        std::vector<Cookie> cookies;
        for (GList* l = list; l; l = l->next) cookies.push_back(toCookie(static_cast<SoupCookie*>(l->data)));
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        if (holder->fn) holder->fn(std::move(cookies));
      },
      new H{std::move(done), g_object_ref(session_)});
}

void WebkitStore::setCookie(const Cookie& cookie, std::function<void(bool)> done) {
  using H = Holder<std::function<void(bool)>>;
  SoupCookie* c = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                  cookie.path.empty() ? "/" : cookie.path.c_str(), -1);
  if (cookie.expires && std::isfinite(*cookie.expires)) {
    // GDateTime covers the years 1 to 9999; a date outside is held at the nearer end.
    const double seconds = std::clamp(*cookie.expires, -62135596800.0, 253402300799.0);
    if (GDateTime* when = g_date_time_new_from_unix_utc(static_cast<gint64>(seconds))) {
      soup_cookie_set_expires(c, when);
      g_date_time_unref(when);
    }
  }
  soup_cookie_set_secure(c, cookie.secure);
  soup_cookie_set_http_only(c, cookie.httpOnly);
  SoupSameSitePolicy policy = SOUP_SAME_SITE_POLICY_NONE;
  if (cookie.sameSite) {
    std::string s = *cookie.sameSite;
    for (char& ch : s) ch = static_cast<char>(g_ascii_tolower(ch));
    if (s == "lax") policy = SOUP_SAME_SITE_POLICY_LAX;
    if (s == "strict") policy = SOUP_SAME_SITE_POLICY_STRICT;
  }
  soup_cookie_set_same_site_policy(c, policy);
  webkit_cookie_manager_add_cookie(
      webkit_network_session_get_cookie_manager(session_), c, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<H> holder(static_cast<H*>(data));
        const bool ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        if (holder->fn) holder->fn(ok);
      },
      new H{std::move(done), g_object_ref(session_)});
  soup_cookie_free(c);
}

WebStore::ObserverId WebkitStore::observeCookies(std::function<void()> changed) {
  observers_[++nextObserver_] = std::move(changed);
  return nextObserver_;
}

void WebkitStore::removeObserver(ObserverId id) { observers_.erase(id); }

void WebkitStore::removeAllData(std::function<void(bool)> done) {
  using H = Holder<std::function<void(bool)>>;
  webkit_website_data_manager_clear(
      webkit_network_session_get_website_data_manager(session_), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<H> holder(static_cast<H*>(data));
        const bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        if (holder->fn) holder->fn(ok);
      },
      new H{std::move(done), g_object_ref(session_)});
}

void WebkitStore::setTrackingPrevention(bool enabled) {
  webkit_network_session_set_itp_enabled(session_, enabled);
  // Without tracking prevention, sites embedded in a back office keep their cookies too, as they
  // do where the store's tracking prevention is off on other engines.
  webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(session_),
                                          enabled ? WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY
                                                  : WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
}

// ---- WebkitDownload ----

WebkitDownload::WebkitDownload(WebKitDownload* download) : download_(WEBKIT_DOWNLOAD(g_object_ref(download))) {}

WebkitDownload::~WebkitDownload() {
  g_signal_handlers_disconnect_by_data(download_, this);
  g_object_unref(download_);
}

void WebkitDownload::start() {
  self_ = shared_from_this();
  g_signal_connect(download_, "decide-destination", G_CALLBACK(onDecideDestination), this);
  g_signal_connect(download_, "failed", G_CALLBACK(onFailed), this);
  g_signal_connect(download_, "finished", G_CALLBACK(onFinished), this);
}

std::string WebkitDownload::url() const {
  WebKitURIRequest* request = webkit_download_get_request(download_);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

gboolean WebkitDownload::onDecideDestination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto* self = static_cast<WebkitDownload*>(data);
  auto keep = self->shared_from_this();
  auto delegate = self->delegate_.lock();
  std::optional<std::string> path;
  if (delegate) {
    NavigationResponse response = toResponse(webkit_download_get_response(download), false, false);
    path = delegate->decideDestination(*self, suggested ? suggested : "", response);
  }
  if (!path || path->empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  self->destination_ = *path;
  webkit_download_set_destination(download, path->c_str());
  return TRUE;
}

void WebkitDownload::onFailed(WebKitDownload*, GError* error, gpointer data) {
  auto* self = static_cast<WebkitDownload*>(data);
  auto keep = self->shared_from_this();
  self->failed_ = true;
  if (auto delegate = self->delegate_.lock()) delegate->downloadFailed(*self, toWebError(error));
}

void WebkitDownload::onFinished(WebKitDownload*, gpointer data) {
  auto* self = static_cast<WebkitDownload*>(data);
  auto keep = std::move(self->self_);  // the engine's last word: let go after this
  // The engine says "finished" after "failed" too; the owner hears only one of them.
  if (self->failed_) return;
  if (auto delegate = self->delegate_.lock()) delegate->downloadFinished(*self);
}

// ---- the engine ----

namespace {

bool liesUnder(const std::string& host, const std::string& domain) {
  return host == domain ||
         (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
          host[host.size() - domain.size() - 1] == '.');
}

// The certificate of a development option and the names it is accepted for.
struct DevCertificate {
  GTlsCertificate* certificate = nullptr;
  std::vector<std::string> hosts;
};

DevCertificate loadDevCertificate(const DevTlsTrust& trust) {
  DevCertificate out;
  if (trust.certFile.empty()) return out;
  GError* error = nullptr;
  // A folder, a FIFO or a huge file must not stall or swamp the start-up.
  const std::optional<std::string> pem = readRegularFile(trust.certFile, 1 << 20);
  GTlsCertificate* cert =
      pem ? g_tls_certificate_new_from_pem(pem->c_str(), static_cast<gssize>(pem->size()), &error) : nullptr;
  if (!cert) {
    logLine("development certificate " + trust.certFile + " not usable (" +
            (error ? error->message : "not a readable file of at most 1 MiB") + "): no extra certificate is trusted");
    g_clear_error(&error);
    return out;
  }
  if (GPtrArray* names = g_tls_certificate_get_dns_names(cert)) {
    for (guint i = 0; i < names->len; ++i) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(names->pdata[i]), &size));
      std::string name(data ? data : "", size);
      for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
      for (const auto& domain : trust.domains)
        if (liesUnder(name, domain)) {
          out.hosts.push_back(name);
          break;
        }
    }
    g_ptr_array_unref(names);
  }
  if (out.hosts.empty()) {
    logLine("development certificate " + trust.certFile + " names none of the platforms' hosts: not trusted");
    g_object_unref(cert);
    return out;
  }
  out.certificate = cert;
  logLine("WARNING: development option: trusting the certificate in " + trust.certFile + " for " +
          std::to_string(out.hosts.size()) + " platform host names (tests only, never for real use)");
  return out;
}

// The web processes of a program that mostly runs in the background, with a dozen back offices
// open: the memory-pressure handler of each process wakes less often (its limit and thresholds
// keep the engine's defaults), and no process is kept once its last page is gone.
WebKitWebContext* makeContext(const WebProcessTuning& tuning) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  if (tuning.memoryPollSeconds > 0) webkit_memory_pressure_settings_set_poll_interval(pressure, tuning.memoryPollSeconds);
  // The cache model is the engine's global setting, and a context sizes its process cache from it
  // when it is made: set it before ours is.
  auto* first = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, nullptr));
  webkit_web_context_set_cache_model(first, tuning.browserCaches ? WEBKIT_CACHE_MODEL_WEB_BROWSER
                                                                 : WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  g_object_unref(first);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  // The network process reads its own for the sessions made after this.
  webkit_network_session_set_memory_pressure_settings(pressure);
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

class WebkitEngine : public WebEngine {
public:
  WebkitEngine(std::string dataDir, std::string cacheDir, const DevTlsTrust& devTls, const WebProcessTuning& tuning)
      : dataDir_(std::move(dataDir)), cacheDir_(std::move(cacheDir)), devCert_(loadDevCertificate(devTls)),
        context_(makeContext(tuning)) {
    if (dataDir_.empty()) dataDir_ = std::string(g_get_user_data_dir()) + "/orvane-shell";
    if (cacheDir_.empty()) cacheDir_ = std::string(g_get_user_cache_dir()) + "/orvane-shell";
  }
  ~WebkitEngine() override {
    if (devCert_.certificate) g_object_unref(devCert_.certificate);
    g_object_unref(context_);
  }

  std::shared_ptr<WebStore> defaultStore() override { return persistentStore("default", ""); }

  std::shared_ptr<WebStore> store(const std::string& identifier) override {
    if (!validStoreIdentifier(identifier)) return nullptr;
    return persistentStore(identifier, identifier);
  }

  std::shared_ptr<WebStore> nonPersistentStore() override {
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    allowDevCertificate(session);
    return std::make_shared<WebkitStore>(session, "ephemeral:" + std::to_string(++ephemeral_), false);
  }

  std::shared_ptr<WebView> createView(WebViewConfig config, std::weak_ptr<WebViewDelegate> delegate) override {
    auto related = std::dynamic_pointer_cast<WebkitView>(config.relatedTo.lock());
    if (related) {
      // A new window shares its opener's store and content whatever the owner put there.
      config.store = related->config().store;
      config.content = related->config().content;
    }
    if (!config.store) config.store = defaultStore();
    if (!std::dynamic_pointer_cast<WebkitStore>(config.store)) return nullptr;
    if (!config.content) config.content = makeUserContent();
    // A related view takes the other's network session too: only one of the same store will do.
    auto host = std::dynamic_pointer_cast<WebkitView>(config.shareProcessWith.lock());
    if (host && host->config().store != config.store) host = nullptr;
    if (!host) config.shareProcessWith.reset();
    auto view = std::make_shared<WebkitView>(std::move(config), std::move(delegate));
    view->start(related ? related.get() : host.get(), context_);
    return view;
  }

  std::string siteOf(const std::string& url) const override { return siteOfUrl(url); }

private:
  void allowDevCertificate(WebKitNetworkSession* session) {
    if (!devCert_.certificate) return;
    for (const auto& host : devCert_.hosts)
      webkit_network_session_allow_tls_certificate_for_host(session, devCert_.certificate, host.c_str());
  }

  std::shared_ptr<WebStore> persistentStore(const std::string& folder, const std::string& identifier) {
    auto& slot = stores_[folder];
    if (slot) return slot;
    const std::string data = dataDir_ + "/stores/" + folder;
    const std::string cache = cacheDir_ + "/stores/" + folder;
    g_mkdir_with_parents(data.c_str(), 0700);
    g_mkdir_with_parents(cache.c_str(), 0700);
    WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), cache.c_str());
    // Cookies stay in memory unless the session is told where to keep them.
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                 (data + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    allowDevCertificate(session);
    slot = std::make_shared<WebkitStore>(session, identifier, true);
    return slot;
  }

  std::string dataDir_, cacheDir_;
  DevCertificate devCert_;
  WebKitWebContext* context_;
  std::map<std::string, std::shared_ptr<WebkitStore>> stores_;
  int ephemeral_ = 0;
};

}  // namespace

}  // namespace orv::wk

namespace orv {

std::shared_ptr<WebEngine> makeWebkitEngine(std::string dataDir, std::string cacheDir, DevTlsTrust devTls,
                                            WebProcessTuning tuning) {
  return std::make_shared<wk::WebkitEngine>(std::move(dataDir), std::move(cacheDir), devTls, tuning);
}

GtkWidget* webViewWidget(WebView& view) {
  auto* wk = dynamic_cast<wk::WebkitView*>(&view);
  return wk ? GTK_WIDGET(wk->widget()) : nullptr;
}

}  // namespace orv
