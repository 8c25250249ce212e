#pragma once
// The link to the Orvane service: where it is now, the one native-API request, the wait for
// the service (at start-up and whenever it was lost), the heartbeat and the status poll's
// transport, and what those two say about the service still being there.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_watch.h"
#include "platform/http.h"
#include "platform/scheduler.h"
#include "service/service_health.h"
#include "util/json.h"
#include "util/url.h"

namespace orv {

// A native-API reply: a JSON object, or none.
using Reply = std::optional<Json>;
using ReplyHandler = std::function<void(Reply)>;

class ServiceLink {
public:
  // What the wait does when it ends; both run on the main loop.
  struct WaitHooks {
    std::function<void(const Url& base)> connected;  // load the service UI from `base`
    std::function<void()> timedOut;                  // show the error splash
    // The heartbeat and the status poll have both gone unanswered for ServiceHealth::lostAfter.
    // `connectionLost`: the UI was up, and a new wait starts right after this returns.
    std::function<void(bool connectionLost)> lost;
  };

  static constexpr double waitDeadline = 45;
  static constexpr double waitRetry = 0.12;
  // After the deadline the wait goes on at this slower pace, so that a service that comes
  // back brings its UI back without anyone pressing "重试".
  static constexpr double slowRetry = 5;
  static constexpr double aboutTimeout = 1.5;
  static constexpr double heartbeatTimeout = 3;
  static constexpr double statusTimeout = 4;
  static constexpr double requestTimeout = 30;
  // The largest reply taken from the service, by kind; a larger one counts as no reply. The
  // native API's replies (steps with their scripts, plans) and the status stay far below.
  static constexpr std::size_t replyLimit = 4u << 20;
  static constexpr std::size_t statusLimit = 4u << 20;
  static constexpr std::size_t aboutLimit = 64u << 10;
  static constexpr std::size_t pingLimit = 64u << 10;

  ServiceLink(Scheduler& scheduler, HttpClient& http, Url startURL, std::string dataDir,
              std::string version);

  void setWaitHooks(WaitHooks hooks) { hooks_ = std::move(hooks); }
  // Watch the data folder's port file from the next wait on, and try at once whenever it
  // appears or changes while a wait runs. `watcher` must outlive the link.
  void setPortWatcher(FileWatcher* watcher) { portWatcher_ = watcher; }

  // The base URL to use now: 127.0.0.1 at the data folder's port file's port when it holds
  // one (decimal, 1 to 65535), else the last confirmed URL. Read from disk on every call.
  std::optional<Url> currentURL() const;
  // The instance key now, "" when unavailable or unusable in a header (a line break in it).
  // Read from disk on every call.
  std::string instanceKey() const;

  // The native-API call. `done` (optional) gets the reply object or none, on the main loop;
  // when no target URL can be formed it runs before `request` returns.
  void request(std::string_view path, std::string_view method = "GET",
               std::optional<Json> body = std::nullopt, ReplyHandler done = nullptr);

  // Starts a new wait with a fresh deadline. It ends every earlier wait: their steps still
  // scheduled or in flight do nothing any more, so only one wait ever runs.
  void waitForServer();
  // Pings the service; an unanswered ping counts towards a lost service.
  void heartbeat();
  // Fetches the status document; `apply` runs only for a 200 reply whose body is an object.
  // Any other outcome counts towards a lost service.
  void statusPoll(std::int64_t since, std::function<void(Json)> apply);

  const Url& url() const { return url_; }
  const std::string& dataDir() const { return dataDir_; }
  const std::string& version() const { return version_; }
  double waitStart() const { return waitStart_; }
  bool connected() const { return connected_; }
  // The current wait passed its deadline and goes on at the slow pace.
  bool waitingSlowly() const { return slow_; }
  bool lost() const { return health_.lost(); }

private:
  std::optional<std::string> readDataFile(const char* name) const;
  std::vector<std::pair<std::string, std::string>> nativeHeaders() const;
  bool goodAbout(const HttpResponse& response) const;
  // One step of wait `wait`; nothing once a newer wait began or the service answered.
  void poll(std::uint64_t wait);
  // `done` runs unless the link is gone; `current` is false when the reply came for a wait
  // that has ended (or after the service answered), and then it was not looked at.
  void sendAbout(const Url& base, std::function<void(bool current, bool good)> done);
  void connect(const Url& base);
  void retryPoll(std::uint64_t wait);
  void probe(ServiceHealth::Probe probe, bool answered);
  void watchPortFile();
  void portFileChanged();

  Scheduler& scheduler_;
  HttpClient& http_;
  Url url_;
  const std::string dataDir_;
  const std::string version_;
  double waitStart_;
  bool connected_ = false;
  std::uint64_t wait_ = 0;  // the running wait; each waitForServer takes the next number
  bool slow_ = false;
  ServiceHealth health_;
  // The last refused instance key, so that its log line is written once.
  mutable std::string refusedKey_;
  WaitHooks hooks_;
  FileWatcher* portWatcher_ = nullptr;
  std::unique_ptr<FileWatch> portWatch_;
  // The port file's own attempt, apart from the 0.12 s chains: one at a time, and one more
  // after it when the file changed meanwhile.
  bool portTryInFlight_ = false;
  bool portTryAgain_ = false;
  // Continuations hold this weakly and do nothing once the link is gone.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The native-API call for objects that may outlive the link: once it is gone, `done` gets
// none before this returns.
void requestVia(const std::weak_ptr<ServiceLink>& link, std::string_view path, std::string_view method,
                std::optional<Json> body, ReplyHandler done);

}  // namespace orv
