// A monitoring run in the real program: the stand-in hands a due plan whose page lives on a
// platform host (through the stand-in's proxy); the shell reads it in its hidden probe and
// posts the page's own JSON responses with the reading script's result, then says it is done.
// A session manager on the shell's bus sees idle sleep held for the run and let go after it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../fakes/fake_desktop_bus.h"
#include "app/app_delegate.h"
#include "harness.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;
using test::spinFor;
using test::spinUntil;

// The service page asks for a monitor tick on load and every few seconds after, so that the run
// starts at once and a later plan is asked for soon after it ends.
const char* kPage = R"html(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
function tick() { window.webkit.messageHandlers.orv.postMessage({action: 'monitorTick'}); }
window.addEventListener('load', function () { tick(); setInterval(tick, 4000); });
</script></body></html>)html";

const char* kPageUrl = "http://fxg.jinritemai.com/demo/fetch.html";

Json monitorScenario() {
  const Json plan{
      {"due", true},
      {"extract",
       "JSON.stringify({rows: document.querySelectorAll('#rows tr').length,"
       " state: document.getElementById('state').textContent})"},
      // No least wait and no gap: the page is read as soon as it has settled.
      {"pages", Json::array({{{"url", kPageUrl}, {"id", "orders-1"}, {"wait", 0}, {"gap", 0}}})}};
  Json s;
  s["replies"]["/"] = {{"body", kPage}, {"content_type", "text/html; charset=utf-8"}};
  s["replies"]["api/native/monitor/plan"]["sequence"] =
      Json::array({Json{{"json", plan}}, Json{{"json", {{"due", false}, {"pages", Json::array()}}}}});
  return s;
}

// The idle-sleep side of a GNOME session: records each inhibition with its reason and cookie,
// and the cookies let go.
class FakeSessionManager {
public:
  explicit FakeSessionManager(const std::string& address) {
    GError* error = nullptr;
    connection_ = test::connectToBus(address.c_str());
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml("<node>" ORV_GNOME_SESSION_INTERFACE_XML "</node>", &error);
    g_assert_no_error(error);
    static const GDBusInterfaceVTable vtable = {&FakeSessionManager::call, nullptr, nullptr};
    g_dbus_connection_register_object(connection_, "/org/gnome/SessionManager", node->interfaces[0],
                                      &vtable, this, nullptr, &error);
    g_assert_no_error(error);
    g_dbus_node_info_unref(node);
    test::requestName(connection_, "org.gnome.SessionManager");
  }
  ~FakeSessionManager() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // The cookie of the inhibition given for `reason`; 0 when none was asked for.
  guint32 cookieFor(const std::string& reason) const {
    for (const auto& [why, cookie] : inhibited)
      if (why == reason) return cookie;
    return 0;
  }
  bool released(guint32 cookie) const {
    return std::find(uninhibited.begin(), uninhibited.end(), cookie) != uninhibited.end();
  }

  std::vector<std::pair<std::string, guint32>> inhibited;
  std::vector<guint32> uninhibited;

private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeSessionManager*>(data);
    if (std::string(method) == "Inhibit") {
      const gchar* reason = nullptr;
      g_variant_get(parameters, "(&su&su)", nullptr, nullptr, &reason, nullptr);
      const guint32 cookie = 100 + static_cast<guint32>(self->inhibited.size());
      self->inhibited.emplace_back(reason, cookie);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    } else {
      guint32 cookie = 0;
      g_variant_get(parameters, "(u)", &cookie);
      self->uninhibited.push_back(cookie);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GDBusConnection* connection_ = nullptr;
};

Match posted(const std::string& path) {
  return [path](const Received& r) { return r.method == "POST" && r.path == path; };
}

// Position of the first request matching after `from` in what the stand-in received; -1 when none.
long indexOf(const std::vector<Received>& all, const Match& match, long from = 0) {
  for (long i = std::max(from, 0L); i < static_cast<long>(all.size()); ++i)
    if (match(all[i])) return i;
  return -1;
}

// Waits for a request while the bus doubles keep answering (they live on this main loop).
std::optional<Received> waitServing(Harness& h, const Match& match, double timeoutSeconds) {
  std::optional<Received> found;
  spinUntil(
      [&] {
        spinFor(0.2);
        auto all = h.receivedMatching(match);
        if (!all.empty()) found = all.front();
        return found.has_value();
      },
      timeoutSeconds);
  return found;
}

std::string requestList(const Harness& h) {
  std::string out;
  for (const auto& r : h.received()) out += r.method + " " + r.path + "\n";
  return out;
}

TEST(MonitorE2E, ADuePlanIsReadInTheProbeAndPostedWithItsCapturesThenDone) {
  Harness h;
  FakeSessionManager session(h.sessionBus());
  ServiceOptions o;
  o.scenario = monitorScenario();
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  auto ingest = waitServing(h, posted("/api/native/monitor/ingest"), 90);
  ASSERT_TRUE(ingest) << "no ingest\n" << requestList(h) << h.shellLog();
  EXPECT_TRUE(h.receivedMatching([](const Received& r) { return r.method == "GET" && r.path == kPageUrl; })
                  .size() == 1)
      << "the probe loads the page once, through the proxy\n" << requestList(h);

  auto body = parseObject(ingest->body);
  ASSERT_TRUE(body) << ingest->body;
  EXPECT_EQ((*body)["page_id"], "orders-1");
  // The reading script's JSON object is merged in; nothing stands in for it.
  EXPECT_EQ((*body)["rows"], 15);
  EXPECT_NE(text(*body, "state").value_or("").find("共 15 笔订单"), std::string::npos) << body->dump();
  EXPECT_FALSE(body->contains("final_url"));
  EXPECT_FALSE(body->contains("text"));

  // Both ways the page fetched its data were captured, each with the response as it came.
  const auto caps = objects(*body, "caps");
  ASSERT_EQ(caps.size(), 2u) << body->dump();
  std::optional<Json> orders, summary;
  for (const auto& cap : caps) {
    const std::string url = text(cap, "url").value_or("");
    auto data = parseObject(text(cap, "body").value_or(""));
    if (url.ends_with("/demo/api/orders.json")) orders = data;
    if (url.ends_with("/demo/api/summary.json")) summary = data;
  }
  ASSERT_TRUE(orders && summary) << body->dump();
  EXPECT_EQ(objects(*orders, "orders").size(), 15u);
  EXPECT_EQ((*summary)["gmv_today"], 3456.7);

  // Then the run ends; a later plan that is not due starts nothing.
  ASSERT_TRUE(waitServing(h, posted("/api/native/monitor/done"), 30)) << requestList(h) << h.shellLog();
  const auto all = h.received();
  const long done = indexOf(all, posted("/api/native/monitor/done"));
  EXPECT_EQ(all[done].body, "{}");
  EXPECT_LT(indexOf(all, posted("/api/native/monitor/ingest")), done);
  EXPECT_TRUE(spinUntil(
      [&] {
        spinFor(0.2);
        return indexOf(h.received(), pathStarts("api/native/monitor/plan"), done) >= 0;
      },
      30))
      << "no plan asked for after the run";
  spinFor(3);
  EXPECT_EQ(h.receivedMatching(posted("/api/native/monitor/ingest")).size(), 1u);
  EXPECT_EQ(h.receivedMatching(posted("/api/native/monitor/done")).size(), 1u);

  // Idle sleep was held for the run alone, beside the program's own hold.
  const guint32 run = session.cookieFor("检查抖店后台");
  std::string holds;
  for (const auto& [why, cookie] : session.inhibited) holds += why + " " + std::to_string(cookie) + "\n";
  ASSERT_NE(run, 0u) << "no idle-sleep hold for the run; holds:\n" << holds;
  EXPECT_TRUE(spinUntil([&] { return session.released(run); }, 10)) << "the run's hold was kept";
  const guint32 own = session.cookieFor(awakeReason);
  EXPECT_NE(own, 0u);
  EXPECT_FALSE(session.released(own)) << "the program's own hold stays";
}

}  // namespace
}  // namespace orv::e2e
