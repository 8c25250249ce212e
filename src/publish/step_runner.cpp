// The publish step runner: the service publishes one small step at a time in a content
// account's web view; the shell opens the step's page, runs its script and posts the result
// back, which brings the next step.

#include "publish/publish_backend.h"
#include "service/endpoints.h"
#include "util/url.h"

namespace orv {

void PublishBackend::startRunner() {
  if (runTimer || !platform.scheduler) return;
  runTimer = platform.scheduler->every(pollEvery, [self = weak_from_this()] {
    if (auto s = self.lock()) s->runPoll();
  });
}

void PublishBackend::runPoll(std::optional<Json> report) {
  // The idle poll never interrupts a conversation; a report always goes through.
  if (runBusy && !report) return;
  runBusy = true;
  request(endpoints::publishStep, "POST", report ? std::move(*report) : Json{{"idle", true}},
          [self = weak_from_this()](Reply reply) {
            auto s = self.lock();
            if (!s) return;
            if (!reply || !reply->is_object() || boolean(*reply, "done") == true) {
              s->runBusy = false;
              return;
            }
            s->step(*reply);
          });
}

void PublishBackend::step(const Json& reply) {
  const std::string key = text(reply, "tab").value_or("");
  if (!key.starts_with("pub-")) {
    runBusy = false;
    return;
  }
  if (!acc(key)) {
    sync([self = weak_from_this()] {
      if (auto s = self.lock()) s->runBusy = false;
    });
    return;
  }
  ensureWindow();
  if (window && !window->visible()) window->orderBack();
  if (current != key) open(key);
  auto view = web(key);
  if (!view) {
    runBusy = false;
    return;
  }
  const std::string open = text(reply, "open").value_or("");
  if (!open.empty()) {
    // The service's pages are web pages; any other address is not loaded into a logged-in account.
    auto url = Url::parse(open);
    if (url && (url->scheme() == "https" || url->scheme() == "http")) view->load(url->str(), loadTimeout);
    else if (url) log("内容发布：账号 " + key + " 这一步要打开的地址不是网页，没有打开");
  }
  const std::string js = text(reply, "js").value_or("document.title");
  double delay = number(reply, "delay").value_or(stepDelay);
  if (!(delay >= 0)) delay = 0;
  if (!platform.scheduler) {
    runBusy = false;
    return;
  }
  platform.scheduler->after(delay, [self = weak_from_this(), key, js] {
    if (auto s = self.lock()) s->runStep(key, js);
  });
}

void PublishBackend::runStep(const std::string& key, const std::string& js) {
  auto it = webs.find(key);
  const std::uint64_t id = ++stepId;
  if (it == webs.end()) {
    // The service dropped the account while the step waited.
    stepFinished(id, key, ScriptResult{false, nullptr, "the account's web view is gone"});
    return;
  }
  it->second->evaluate(js, std::string(stepWorld), [self = weak_from_this(), id, key](ScriptResult result) {
    if (auto s = self.lock()) s->stepFinished(id, key, result);
  });
  platform.scheduler->after(stepScriptLimit, [self = weak_from_this(), id, key] {
    if (auto s = self.lock())
      s->stepFinished(id, key, ScriptResult{false, nullptr, "the script did not finish within 120 s"});
  });
}

void PublishBackend::stepFinished(std::uint64_t id, const std::string& key, const ScriptResult& result) {
  if (id != stepId) return;  // answered already, or a later step is running
  ++stepId;
  auto it = webs.find(key);
  Json report{{"tab", key},
              {"url", it == webs.end() ? std::string() : it->second->url()},
              {"result", result.ok ? pub::resultText(result.value) : std::string()}};
  if (!result.ok) report["error"] = result.error;
  runPoll(std::move(report));
}

}  // namespace orv
