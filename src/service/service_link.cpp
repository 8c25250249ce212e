#include "service/service_link.h"

#include "service/endpoints.h"
#include "util/log.h"
#include "util/text.h"

namespace orv {

namespace {

// One line for whoever runs the shell; the reply itself is dropped like a missing one.
void noteRefused(const std::string& url, const HttpResponse& response) {
  if (response.tooLarge) logLine("service reply refused: " + response.error + " (" + url + ")");
}

}  // namespace

ServiceLink::ServiceLink(Scheduler& scheduler, HttpClient& http, Url startURL,
                         std::string dataDir, std::string version)
    : scheduler_(scheduler),
      http_(http),
      url_(std::move(startURL)),
      dataDir_(std::move(dataDir)),
      version_(std::move(version)),
      waitStart_(scheduler.now()) {}

std::optional<std::string> ServiceLink::readDataFile(const char* name) const {
  if (dataDir_.empty()) return std::nullopt;
  auto content = readUtf8File(dataDir_ + "/" + name);
  if (!content) return std::nullopt;
  return trimmed(*content);
}

namespace {

// A port file's port: decimal digits from 1 to 65535 and nothing else. Any other text would be
// pasted into the base URL ("1@host:80" sends the instance key to that host).
std::optional<int> portOf(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<Url> ServiceLink::currentURL() const {
  // The service may move to another port while we run, so the port file wins over what we
  // confirmed earlier.
  if (auto text = readDataFile(".port"))
    if (auto port = portOf(*text)) return Url::parse("http://127.0.0.1:" + std::to_string(*port) + "/");
  return url_;
}

std::string ServiceLink::instanceKey() const {
  std::string key = readDataFile(".instance").value_or("");
  // A header value cannot hold a line break: every request would fail without a word.
  if (key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    if (key != refusedKey_) logLine("the instance file holds a line break: its key is not sent");
    refusedKey_ = key;
    return "";
  }
  return key;
}

std::vector<std::pair<std::string, std::string>> ServiceLink::nativeHeaders() const {
  return {{"X-Instance-Key", instanceKey()}, {"X-Launcher", "1"}};
}

void ServiceLink::request(std::string_view path, std::string_view method, std::optional<Json> body,
                          ReplyHandler done) {
  auto base = currentURL();
  auto target = base ? base->resolve(path) : std::nullopt;
  if (!target) {
    if (done) done(std::nullopt);
    return;
  }
  HttpRequest req;
  req.method = std::string(method);
  req.url = target->str();
  req.timeoutSeconds = requestTimeout;
  req.maxBodyBytes = replyLimit;
  req.headers = nativeHeaders();
  if (body) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = serialise(*body);  // unwritable: the request goes without a body
  }
  const std::string url = req.url;
  http_.send(std::move(req), [done = std::move(done), url](HttpResponse response) {
    noteRefused(url, response);
    Reply reply = response.body ? parseObject(*response.body) : std::nullopt;
    if (done) done(std::move(reply));
  });
}

void ServiceLink::waitForServer() {
  ++wait_;
  waitStart_ = scheduler_.now();
  connected_ = false;
  slow_ = false;
  watchPortFile();
  poll(wait_);
}

void ServiceLink::poll(std::uint64_t wait) {
  if (connected_ || wait != wait_) return;
  if (!slow_ && scheduler_.now() - waitStart_ > waitDeadline) {
    slow_ = true;
    logLine("the service did not answer within 45 s; still asking every 5 s");
    if (hooks_.timedOut) hooks_.timedOut();
    // The hook may have begun a new wait; this one then ends here.
    if (wait != wait_) return;
  }
  auto base = currentURL();
  if (!base || !base->resolve(endpoints::about)) {
    retryPoll(wait);
    return;
  }
  std::weak_ptr<int> life = life_;
  sendAbout(*base, [this, life, wait](bool current, bool good) {
    if (!life.lock()) return;
    if (current && !good) retryPoll(wait);
  });
}

bool ServiceLink::goodAbout(const HttpResponse& response) const {
  // A plain substring test on the raw body: another build of the service must never be taken
  // for ours, whatever else its about page says.
  const std::string body = response.body.value_or("");
  return response.received && response.status == 200 &&
         (version_.empty() || body.find("\"" + version_ + "\"") != std::string::npos);
}

void ServiceLink::sendAbout(const Url& base, std::function<void(bool current, bool good)> done) {
  auto target = base.resolve(endpoints::about);
  if (!target) return;
  HttpRequest req;
  req.url = target->str();
  req.timeoutSeconds = aboutTimeout;
  req.maxBodyBytes = aboutLimit;
  req.headers = {{"X-Launcher", "1"}};
  std::weak_ptr<int> life = life_;
  http_.send(std::move(req), [this, life, base, wait = wait_, done = std::move(done)](HttpResponse response) {
    if (!life.lock()) return;
    // A reply for a wait that has ended is not looked at: a slow answer from the service that
    // was just lost must not bring its UI back.
    const bool current = wait == wait_ && !connected_;
    const bool good = current && goodAbout(response);
    if (good) connect(base);
    done(current, good);
  });
}

void ServiceLink::connect(const Url& base) {
  if (connected_) return;
  connected_ = true;
  slow_ = false;
  url_ = base;
  // The service answered: the probes' failures before this say nothing about it any more.
  health_.answered();
  logLine("the service answered at " + base.str());
  // The UI starts loading within this turn of the loop.
  if (hooks_.connected) hooks_.connected(base);
}

void ServiceLink::watchPortFile() {
  if (portWatch_ || !portWatcher_ || dataDir_.empty()) return;
  std::weak_ptr<int> life = life_;
  // Kept for the link's life: a later wait (the service moved) wants it again.
  portWatch_ = portWatcher_->watch(dataDir_ + "/.port", [this, life] {
    if (life.lock()) portFileChanged();
  });
}

void ServiceLink::portFileChanged() {
  // Any wait that has not found the service tries, the slow one too: a service that comes back
  // on another port is taken at once.
  if (connected_) return;
  if (portTryInFlight_) {
    portTryAgain_ = true;
    return;
  }
  auto base = currentURL();
  if (!base || !base->resolve(endpoints::about)) return;
  portTryInFlight_ = true;
  portTryAgain_ = false;
  std::weak_ptr<int> life = life_;
  // Failure schedules nothing: the chain keeps its own pace.
  sendAbout(*base, [this, life](bool, bool) {
    if (!life.lock()) return;
    portTryInFlight_ = false;
    if (portTryAgain_) {
      portTryAgain_ = false;
      portFileChanged();
    }
  });
}

void ServiceLink::retryPoll(std::uint64_t wait) {
  std::weak_ptr<int> life = life_;
  scheduler_.after(slow_ ? slowRetry : waitRetry, [this, life, wait] {
    if (life.lock()) poll(wait);
  });
}

void ServiceLink::probe(ServiceHealth::Probe which, bool answered) {
  if (answered) {
    health_.answered();
    return;
  }
  if (!health_.failed(which, scheduler_.now())) return;
  const bool connectionLost = connected_;
  logLine(connectionLost ? "the service stopped answering; waiting for it again"
                         : "the service does not answer");
  // The hook puts the splash up before the new wait begins.
  if (hooks_.lost) hooks_.lost(connectionLost);
  if (connectionLost && connected_) waitForServer();
}

void ServiceLink::heartbeat() {
  auto base = currentURL();
  auto target = base ? base->resolve(endpoints::ping) : std::nullopt;
  if (!target) return;
  HttpRequest req;
  req.url = target->str();
  req.timeoutSeconds = heartbeatTimeout;
  req.maxBodyBytes = pingLimit;
  std::weak_ptr<int> life = life_;
  // The reply itself is never used: only whether the service was there to give it. Any HTTP
  // answer counts, a refusal too: a service that is there is not taken for lost.
  http_.send(std::move(req), [this, life](HttpResponse response) {
    if (life.lock()) probe(ServiceHealth::Probe::heartbeat, response.received);
  });
}

void ServiceLink::statusPoll(std::int64_t since, std::function<void(Json)> apply) {
  auto base = currentURL();
  auto target = base ? base->resolve(std::string(endpoints::status) + std::to_string(since))
                     : std::nullopt;
  if (!target) return;
  HttpRequest req;
  req.url = target->str();
  req.timeoutSeconds = statusTimeout;
  req.maxBodyBytes = statusLimit;
  req.headers = nativeHeaders();
  const std::string url = req.url;
  std::weak_ptr<int> life = life_;
  http_.send(std::move(req), [this, life, apply = std::move(apply), url](HttpResponse response) {
    noteRefused(url, response);
    if (life.lock()) probe(ServiceHealth::Probe::status, response.received);
    if (!response.received || response.status != 200 || !response.body) return;
    if (auto doc = parseObject(*response.body); doc && apply) apply(std::move(*doc));
  });
}

void requestVia(const std::weak_ptr<ServiceLink>& link, std::string_view path, std::string_view method,
                std::optional<Json> body, ReplyHandler done) {
  auto service = link.lock();
  if (!service) {
    if (done) done(std::nullopt);
    return;
  }
  service->request(path, method, std::move(body), std::move(done));
}

}  // namespace orv
