#include "fakes/fake_web.h"

#include "util/url.h"

namespace orv::test {

// ---- FakeStore ----

void FakeStore::allCookies(std::function<void(std::vector<Cookie>)> done) {
  scheduler_.after(0, [done = std::move(done), copy = cookies] { done(copy); });
}

void FakeStore::setCookie(const Cookie& cookie, std::function<void(bool)> done) {
  bool replaced = false;
  for (auto& c : cookies)
    if (c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path) {
      c = cookie;
      replaced = true;
    }
  if (!replaced) cookies.push_back(cookie);
  tell();
  scheduler_.after(0, [done = std::move(done)] {
    if (done) done(true);
  });
}

WebStore::ObserverId FakeStore::observeCookies(std::function<void()> changed) {
  observers_[++next_] = std::move(changed);
  return next_;
}

void FakeStore::removeAllData(std::function<void(bool)> done) {
  ++removals;
  cookies.clear();
  tell();
  scheduler_.after(0, [done = std::move(done)] {
    if (done) done(true);
  });
}

void FakeStore::changeCookies(std::vector<Cookie> now) {
  cookies = std::move(now);
  tell();
}

void FakeStore::tell() {
  auto copy = observers_;  // an observer may remove itself
  for (const auto& [id, changed] : copy) changed();
}

// ---- FakeWebView ----

void FakeWebView::load(const std::string& url, std::optional<double> timeoutSeconds) {
  loads.push_back(url);
  loadTimeouts.push_back(timeoutSeconds);
  loading = true;
}

void FakeWebView::loadHtml(const std::string& html, const std::string& baseUrl) {
  htmlLoads.emplace_back(html, baseUrl);
  loading = true;
}

void FakeWebView::evaluate(const std::string& script, const std::string& world, ScriptDone done) {
  evaluations.push_back({script, world, std::nullopt});
  if (holdAnswers) {
    held.push_back(std::move(done));
    return;
  }
  ScriptResult result{true, nullptr, ""};
  if (auto it = answers.find(script); it != answers.end()) result = it->second;
  else if (answer) result = answer(script, world);
  std::weak_ptr<WebView> weak = weak_from_this();
  scheduler_.after(0, [weak, done = std::move(done), result] {
    if (!weak.expired() && done) done(result);
  });
}

void FakeWebView::evaluateInFrame(const FrameHandle& frame, const std::string& script, ScriptDone done) {
  evaluations.push_back({script, frame.world, frame});
  ScriptResult result{true, nullptr, ""};
  if (!frame.valid()) result = ScriptResult{false, nullptr, "the frame is gone"};
  else if (auto it = answers.find(script); it != answers.end()) result = it->second;
  else if (answer) result = answer(script, frame.world);
  std::weak_ptr<WebView> weak = weak_from_this();
  scheduler_.after(0, [weak, done = std::move(done), result] {
    if (!weak.expired() && done) done(result);
  });
}

void FakeWebView::reload() {
  ++reloads;
  if (failure) loads.push_back(failure->url), loadTimeouts.push_back(std::nullopt);
}

void FakeWebView::reloadFromOrigin() {
  ++originReloads;
  if (failure) loads.push_back(failure->url), loadTimeouts.push_back(std::nullopt);
}

void FakeWebView::finishLoad(const std::string& url, const std::string& title) {
  auto keep = shared_from_this();
  currentUrl = url;
  failure.reset();
  loading = true;
  if (auto d = delegate()) d->loadStarted(*this);
  if (auto d = delegate()) d->loadCommitted(*this);
  loading = false;
  if (!title.empty()) setTitle(title);
  if (auto d = delegate()) d->loadFinished(*this);
}

void FakeWebView::failLoad(const WebError& error, bool provisional) {
  auto keep = shared_from_this();
  loading = false;
  if (auto d = delegate()) provisional ? d->provisionalLoadFailed(*this, error) : d->loadFailed(*this, error);
}

void FakeWebView::setTitle(const std::string& title) {
  currentTitle = title;
  if (auto d = delegate()) d->titleChanged(*this);
}

bool FakeWebView::deliver(const std::string& name, const Json& body, FrameInfo frame) {
  const auto* handler = config_.content ? config_.content->handler(name) : nullptr;
  if (!handler || !handler->handler) return false;
  ScriptMessage message{name, body, weak_from_this(), std::move(frame)};
  if (message.frame.handle.valid() && message.frame.handle.world.empty()) message.frame.handle.world = handler->world;
  auto fn = handler->handler;
  fn(message);
  return true;
}

Policy FakeWebView::askNavigation(const NavigationAction& action) {
  auto d = delegate();
  return d ? d->decideNavigation(*this, action) : Policy::Allow;
}

Policy FakeWebView::askResponse(const NavigationResponse& response) {
  auto d = delegate();
  return d ? d->decideResponse(*this, response) : (response.canShowMimeType ? Policy::Allow : Policy::Cancel);
}

std::shared_ptr<WebView> FakeWebView::requestWindow(const NavigationAction& action, const WindowFeatures& features) {
  auto d = delegate();
  if (!d) return nullptr;
  WebViewConfig config = config_;
  config.relatedTo = weak_from_this();
  return d->createWebView(*this, config, action, features);
}

void FakeWebView::closeByPage() {
  if (auto d = delegate()) d->webViewDidClose(*this);
}

void FakeWebView::crashProcess() {
  loading = false;
  if (auto d = delegate()) d->webProcessCrashed(*this);
}

// ---- FakeWebEngine ----

std::shared_ptr<FakeStore> FakeWebEngine::fakeStore(const std::string& identifier) {
  auto& slot = stores_[identifier];
  if (!slot) slot = std::make_shared<FakeStore>(scheduler_, identifier, true);
  return slot;
}

std::string FakeWebEngine::siteOf(const std::string& url) const {
  auto parsed = Url::parse(url);
  if (!parsed || parsed->host().empty()) return "";
  std::string host = parsed->host();
  if (auto dot = host.rfind('.'); dot != std::string::npos && dot > 0)
    if (auto before = host.rfind('.', dot - 1); before != std::string::npos) host = host.substr(before + 1);
  return parsed->scheme() + "://" + host;
}

std::shared_ptr<WebStore> FakeWebEngine::defaultStore() { return fakeStore(""); }

std::shared_ptr<WebStore> FakeWebEngine::store(const std::string& identifier) {
  if (!validStoreIdentifier(identifier)) return nullptr;
  return fakeStore(identifier);
}

std::shared_ptr<WebStore> FakeWebEngine::nonPersistentStore() {
  return std::make_shared<FakeStore>(scheduler_, "ephemeral:" + std::to_string(++ephemeral_), false);
}

std::shared_ptr<WebView> FakeWebEngine::createView(WebViewConfig config, std::weak_ptr<WebViewDelegate> delegate) {
  if (auto opener = config.relatedTo.lock()) {
    config.store = opener->config().store;
    config.content = opener->config().content;
  }
  if (!config.store) config.store = defaultStore();
  if (!config.content) config.content = makeUserContent();
  // As the engine does: only a view of the same store can take another into its process.
  if (auto host = config.shareProcessWith.lock(); host && host->store() != config.store) config.shareProcessWith.reset();
  auto view = std::make_shared<FakeWebView>(scheduler_, std::move(config), std::move(delegate));
  views.push_back(view);
  return view;
}

}  // namespace orv::test
