// orvane-devservice: a small local stand-in for the Orvane service, used while
// developing and testing the shell. Answers on loopback only, records every
// request it receives, and tells clients where it listens through DIR/.port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "builtin_replies.h"
#include "front.h"
#include "logins.h"
#include "native_control.h"
#include "options.h"
#include "pages.h"
#include "proxy.h"
#include "publishing.h"
#include "request_log.h"
#include "scenario.h"
#include "shop_tabs.h"
#include "status_events.h"
#include "tls.h"
#include "tools.h"
#include "tunnel.h"
#include "vault_demo.h"
// The shop and ads-account switching demo.
#include "switch_pages.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace orvdev {
namespace {

struct Context {
  const Options& opts;
  RequestLog& log;
  ScenarioState& scenario;
  LoginBook& logins;
  NativeControl& native;
  VaultDemo& vault;
  TunnelRegistry& tunnels;
  ShopTabs& shopTabs;  // the shop-tabs reply and its reports
  PubTabs& pubTabs;    // the publishing window's reply and its accounts
  PublishRun& publish;  // the publishes a test queued and their step conversation
  ToolTabs& tools;      // the tool windows' rows and the recorder script
  PortalLog& portal;    // what the shell reported from the tool windows
  int port = 0;      // the public port (front.h)
  int backPort = 0;  // where the HTTP server itself listens, behind it
  std::string base;  // "http://127.0.0.1:PORT", for "{{base}}" in replies
};

std::mutex stderrMutex;

void say(const std::string& line) {
  std::lock_guard lock(stderrMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void replyJson(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(dump(body), "application/json");
}

void replyText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// httplib hands handlers no socket. The connection is the one of our sockets
// whose peer is the request's peer; shutting it down makes the client see the
// connection close before any byte of a reply (the front door passes the close
// on). `ownPort` is the port the server itself listens on.
void dropConnection(const httplib::Request& req, int ownPort) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    sockaddr_in peer{}, self{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET)
      continue;
    len = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) continue;
    char addr[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
    if (ntohs(self.sin_port) == ownPort && ntohs(peer.sin_port) == req.remote_port &&
        req.remote_addr == addr) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

void servePage(const Context& ctx, const std::string& name, httplib::Response& res) {
  if (auto page = loadPage(ctx.opts.wwwDir, name)) {
    res.status = 200;
    res.set_content(*page, contentTypeFor(name));
  } else {
    replyText(res, 404, "no page " + name + "\n");
  }
}

void applyRule(const Context& ctx, const Rule& rule, const httplib::Request& req,
                httplib::Response& res) {
  if (rule.delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(rule.delay));
  if (rule.drop) {
    dropConnection(req, ctx.backPort);
    res.set_header("Connection", "close");
    return;
  }
  if (rule.page) {
    servePage(ctx, *rule.page, res);
    if (res.status == 200) res.status = rule.status;
    if (!rule.contentType.empty()) {
      res.headers.erase("Content-Type");
      res.set_header("Content-Type", rule.contentType);
    }
  } else if (rule.body) {
    res.status = rule.status;
    res.set_content(expand(*rule.body, ctx.base),
                    rule.contentType.empty() ? "text/plain; charset=utf-8" : rule.contentType);
  } else {
    // A rule without a body still answers JSON: its status alone is the point.
    res.status = rule.status;
    res.set_content(dump(rule.jsonBody ? expand(*rule.jsonBody, ctx.base) : json::object()),
                    rule.contentType.empty() ? "application/json" : rule.contentType);
  }
  // A scripted header replaces ours of the same name (Content-Type, say).
  for (const auto& [name, value] : rule.headers) {
    res.headers.erase(name);
    res.set_header(name, expand(value, ctx.base));
  }
}

// Demo routes that are not files: where demo pages report what happened to
// them (the request log is what tests read), and an export as the back
// offices send one. False when `path` is neither.
bool handleDemoRoute(const std::string& path, httplib::Response& res) {
  if (path == "/demo/report") {
    res.set_header("Cache-Control", "no-store");
    replyText(res, 200, "ok\n");
    return true;
  }
  if (path == "/demo/export.csv") {
    static const std::string name = "订单导出.csv";
    // Both forms, as the back offices send them: the plain name, and the
    // encoded one for clients that read header bytes as Latin-1.
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + name + "\"; filename*=UTF-8''" + percentEncoded(name));
    res.set_header("Cache-Control", "no-store");
    res.status = 200;
    res.set_content("订单编号,商品,数量,金额\nDEMO-0001,夏季短袖T恤,2,158.00\nDEMO-0002,帆布托特包,1,89.90\n",
                    "text/csv; charset=utf-8");
    return true;
  }
  return false;
}

// ---- the three kinds of request ---------------------------------------------

void handleLoginControl(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET") return replyJson(res, ctx.logins.snapshot());
  if (req.method != "POST" && req.method != "PUT")
    return replyJson(res, {{"error", "use GET or POST"}}, 405);
  const json j = json::parse(req.body, nullptr, false);
  if (std::string err = loginControlError(j); !err.empty())
    return replyJson(res, {{"error", "logins: " + err}}, 400);
  ctx.logins.apply(j);
  replyJson(res, ctx.logins.snapshot());
}

void handleNativeControl(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET") return replyJson(res, ctx.native.snapshot());
  if (req.method != "POST" && req.method != "PUT")
    return replyJson(res, {{"error", "use GET or POST"}}, 405);
  if (req.body.size() > maxControlBody) return replyJson(res, {{"error", "native: the body is too large"}}, 413);
  const json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) return replyJson(res, {{"error", "native: not valid JSON"}}, 400);
  if (std::string err = nativeControlError(j); !err.empty())
    return replyJson(res, {{"error", "native: " + err}}, 400);
  ctx.native.apply(j);
  replyJson(res, ctx.native.snapshot());
}

void handleVaultControl(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET") return replyJson(res, ctx.vault.snapshot());
  if (req.method != "POST" && req.method != "PUT")
    return replyJson(res, {{"error", "use GET or POST"}}, 405);
  if (req.body.size() > maxControlBody) return replyJson(res, {{"error", "vault: the body is too large"}}, 413);
  const json j = json::parse(req.body, nullptr, false);
  if (std::string err = vaultControlError(j); !err.empty())
    return replyJson(res, {{"error", "vault: " + err}}, 400);
  ctx.vault.apply(j);
  replyJson(res, ctx.vault.snapshot());
}

void handleShopTabsControl(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET") return replyJson(res, ctx.shopTabs.snapshot());
  if (req.method != "POST" && req.method != "PUT")
    return replyJson(res, {{"error", "use GET or POST"}}, 405);
  if (req.body.size() > maxControlBody) return replyJson(res, {{"error", "shoptabs: the body is too large"}}, 413);
  const json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) return replyJson(res, {{"error", "shoptabs: not valid JSON"}}, 400);
  if (std::string err = shopTabsControlError(j); !err.empty())
    return replyJson(res, {{"error", "shoptabs: " + err}}, 400);
  ctx.shopTabs.apply(j);
  replyJson(res, ctx.shopTabs.snapshot());
}

void handlePubTabsControl(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET") return replyJson(res, ctx.pubTabs.snapshot());
  if (req.method != "POST" && req.method != "PUT")
    return replyJson(res, {{"error", "use GET or POST"}}, 405);
  if (req.body.size() > maxControlBody) return replyJson(res, {{"error", "pubtabs: the body is too large"}}, 413);
  const json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) return replyJson(res, {{"error", "pubtabs: not valid JSON"}}, 400);
  if (std::string err = pubTabsControlError(j); !err.empty())
    return replyJson(res, {{"error", "pubtabs: " + err}}, 400);
  ctx.pubTabs.apply(j);
  replyJson(res, ctx.pubTabs.snapshot());
}

void handlePublishControl(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET") return replyJson(res, ctx.publish.snapshot());
  if (req.method != "POST" && req.method != "PUT")
    return replyJson(res, {{"error", "use GET or POST"}}, 405);
  if (req.body.size() > maxControlBody) return replyJson(res, {{"error", "publish: the body is too large"}}, 413);
  const json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) return replyJson(res, {{"error", "publish: not valid JSON"}}, 400);
  std::string err = publishControlError(j);
  if (err.empty()) err = ctx.publish.queue(j);
  if (!err.empty()) return replyJson(res, {{"error", "publish: " + err}}, 400);
  replyJson(res, ctx.publish.snapshot());
}

// The tool windows' rows, and the recorder script: a control object of tools.h.
void handleToolControl(const Context& ctx, const httplib::Request& req, httplib::Response& res, bool rows) {
  const std::string what = rows ? "tooltabs" : "tool";
  auto state = [&] { return rows ? ctx.tools.rowsSnapshot() : ctx.tools.toolSnapshot(); };
  if (req.method == "GET") return replyJson(res, state());
  if (req.method != "POST" && req.method != "PUT")
    return replyJson(res, {{"error", "use GET or POST"}}, 405);
  if (req.body.size() > maxControlBody) return replyJson(res, {{"error", what + ": the body is too large"}}, 413);
  if (jsonDepth(req.body, maxToolDepth) > maxToolDepth)
    return replyJson(res, {{"error", what + ": nested too deep"}}, 400);
  const json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) return replyJson(res, {{"error", what + ": not valid JSON"}}, 400);
  if (std::string err = rows ? toolTabsControlError(j) : toolControlError(j); !err.empty())
    return replyJson(res, {{"error", what + ": " + err}}, 400);
  if (rows) ctx.tools.applyRows(j);
  else ctx.tools.applyTool(j);
  replyJson(res, state());
}

void handlePortalControl(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET") return replyJson(res, ctx.portal.snapshot());
  if (req.method != "DELETE") return replyJson(res, {{"error", "use GET, or DELETE to clear"}}, 405);
  ctx.portal.clear();
  replyJson(res, ctx.portal.snapshot());
}

// What a scenario sets besides its replies, applied when it is taken.
void applyScenarioState(const Context& ctx, const Scenario& s) {
  if (s.logins.is_object()) ctx.logins.apply(s.logins);
  if (s.native.is_object()) ctx.native.apply(s.native);
  if (s.shopTabs.is_object()) ctx.shopTabs.apply(s.shopTabs);
  if (s.pubTabs.is_object()) ctx.pubTabs.apply(s.pubTabs);
  if (s.toolTabs.is_object()) ctx.tools.applyRows(s.toolTabs);
  if (s.tool.is_object()) ctx.tools.applyTool(s.tool);
}

void handleControl(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/__control/tooltabs") return handleToolControl(ctx, req, res, true);
  if (req.path == "/__control/tool") return handleToolControl(ctx, req, res, false);
  if (req.path == "/__control/portal") return handlePortalControl(ctx, req, res);
  if (req.path == "/__control/logins") return handleLoginControl(ctx, req, res);
  if (req.path == "/__control/pubtabs") return handlePubTabsControl(ctx, req, res);
  if (req.path == "/__control/publish") return handlePublishControl(ctx, req, res);
  if (req.path == "/__control/native") return handleNativeControl(ctx, req, res);
  if (req.path == "/__control/vault") return handleVaultControl(ctx, req, res);
  if (req.path == "/__control/shoptabs") return handleShopTabsControl(ctx, req, res);
  if (req.path != "/__control/scenario") return replyJson(res, {{"error", "unknown control path"}}, 404);
  if (req.method == "GET") return replyJson(res, ctx.scenario.source());
  if (req.method != "POST" && req.method != "PUT")
    return replyJson(res, {{"error", "use GET or POST"}}, 405);
  ParsedScenario parsed = parseScenarioText(req.body);
  if (!parsed.scenario) {
    say("devservice: scenario refused: " + parsed.error + "\n");
    return replyJson(res, {{"error", parsed.error}}, 400);
  }
  applyScenarioState(ctx, *parsed.scenario);
  ctx.scenario.replace(std::move(*parsed.scenario));
  say("devservice: scenario replaced\n");
  replyJson(res, {{"ok", true}});
}

void redirect(httplib::Response& res, const std::string& to, const std::vector<std::string>& cookies) {
  res.status = 302;
  res.set_header("Location", to);
  res.set_header("Cache-Control", "no-store");
  for (const auto& c : cookies) res.headers.emplace("Set-Cookie", c);
  res.set_content("moved to " + to + "\n", "text/plain; charset=utf-8");
}

// A back-office page as the real back offices show it: with a session check
// that sends the browser to the login page once the session is gone.
void serveGuardedPage(const Context& ctx, httplib::Response& res) {
  servePage(ctx, "demo/backoffice.html", res);
  if (res.status != 200) return;
  std::string body = res.body;
  const auto end = body.rfind("</body>");
  body.insert(end == std::string::npos ? body.size() : end, "<script src=\"/demo/session.js\"></script>\n");
  res.set_content(body, "text/html; charset=utf-8");
  res.set_header("Cache-Control", "no-store");
}

const char* const vaultSlider =
    "<div id=\"slider\"><div id=\"knob\"></div><span id=\"slider-text\">向右滑动完成验证</span></div>";

std::string withPlaceholder(std::string page, const std::string& placeholder, const std::string& value) {
  const auto at = page.find(placeholder);
  if (at != std::string::npos) page.replace(at, placeholder.size(), value);
  return page;
}

// The vault demo (vault_demo.h), over https and once a test has set its
// password; false when the address is none of its own.
bool handleVault(const Context& ctx, const Destination& d, const std::string& path, const httplib::Request& req,
                 httplib::Response& res) {
  if (!ctx.vault.armed()) return false;
  if (d.host == vaultFrameHost) {
    if (path == vaultFramePath) {
      servePage(ctx, "demo/vault-frame.html", res);
      if (res.status == 200)
        res.set_content(withPlaceholder(res.body, "<!--slider-->", ctx.vault.captcha() ? vaultSlider : ""),
                        "text/html; charset=utf-8");
      res.set_header("Cache-Control", "no-store");
      return true;
    }
    if (path != vaultSubmitPath) return false;
    if (req.method != "POST") {
      replyJson(res, {{"ok", false}, {"error", "use POST"}}, 405);
      return true;
    }
    auto fields = formFields(req.body);
    const auto outcome = ctx.vault.submit(fields["page"], fields["account"], fields["password"], fields["slider"] == "1");
    say(std::string("devservice: vault login pressed, ") +
        (outcome == VaultDemo::Outcome::Accepted ? "accepted" : "refused") + "\n");
    res.set_header("Cache-Control", "no-store");
    json answer = {{"ok", false}, {"error", "登录未开放"}};
    if (outcome == VaultDemo::Outcome::Accepted) {
      const std::string home = "https://" + std::string(vaultHost) + std::string(vaultHomePath);
      res.headers.emplace("Set-Cookie", std::string(vaultCookie) + "=" + ctx.vault.issue() + "; Domain=." +
                                            std::string(vaultCookieDomain) +
                                            "; Path=/; Max-Age=2592000; Secure; HttpOnly; SameSite=None");
      answer = {{"ok", true}, {"next", safeRedirect(fields["redirect"], home)}};
    } else if (outcome == VaultDemo::Outcome::NeedSlider) {
      answer["error"] = "请先向右滑动完成验证";
    } else if (outcome == VaultDemo::Outcome::Wrong) {
      answer["error"] = "账号或密码错误";
    }
    replyJson(res, answer);
    return true;
  }
  if (d.host != vaultHost) return false;
  if (path == vaultLoginPath) {
    servePage(ctx, "demo/vault-login.html", res);
    if (res.status == 200)
      res.set_content(withPlaceholder(res.body, "{{page}}", std::to_string(ctx.vault.newPage())),
                      "text/html; charset=utf-8");
    res.set_header("Cache-Control", "no-store");
    return true;
  }
  if (path.rfind("/demo/", 0) == 0 || path == "/favicon.ico") return false;
  const auto token = cookieValue(req.get_header_value("Cookie"), vaultCookie);
  const bool ok = token && ctx.vault.knows(*token);
  if (path == sessionCheckPath) {
    res.set_header("Cache-Control", "no-store");
    replyText(res, ok ? 200 : 401, ok ? "ok\n" : "login\n");
  } else if (ok) {
    serveGuardedPage(ctx, res);
  } else {
    const std::string url = "https://" + d.host + d.target;
    redirect(res, "https://" + std::string(vaultHost) + std::string(vaultLoginPath) + "?redirect=" + percentEncoded(url),
             {});
  }
  return true;
}

// The login pages and back offices of the platforms with logins (logins.h);
// false when the address is none of theirs.
bool handleLogin(const Context& ctx, const Destination& d, bool https, const std::string& path,
                 const httplib::Request& req, httplib::Response& res) {
  const std::string url = (https ? "https://" : "http://") + d.host + d.target;
  if (const LoginPlatform* p = loginPlatformForLoginHost(d.host); p && path == p->loginPath) {
    if (req.method == "POST" || ctx.logins.autoLogin(*p)) {
      const std::string token = ctx.logins.issue(*p);
      say("devservice: " + std::string(p->id) + " login, session " + token + "\n");
      redirect(res, safeRedirect(req.get_param_value("redirect"), homeUrl(*p, https)),
               sessionCookies(*p, token, https));
      return true;
    }
    servePage(ctx, std::string(p->page), res);
    return true;
  }
  // Over plain http the back offices stay open to anybody, as before logins
  // existed here: tests of other things need no session.
  const LoginPlatform* p = loginPlatformForGuardHost(d.host);
  if (!p || !https) return false;
  const bool check = path == sessionCheckPath;
  if (!check && (path.rfind(p->guardPrefix, 0) != 0 || path.rfind("/demo/", 0) == 0 || path == "/favicon.ico"))
    return false;
  const std::string cookieHeader = req.get_header_value("Cookie");
  const LoginBook::Verdict v = ctx.logins.check(*p, cookieHeader);
  if (v == LoginBook::Verdict::Ok) {
    if (check) {
      res.set_header("Cache-Control", "no-store");
      replyText(res, 200, "ok\n");
    } else {
      serveGuardedPage(ctx, res);
    }
    return true;
  }
  // A session the site no longer takes is cleared as the real sites do.
  const std::vector<std::string> clear =
      v == LoginBook::Verdict::Refused ? clearingCookies(*p, true) : std::vector<std::string>{};
  if (check) {
    for (const auto& c : clear) res.headers.emplace("Set-Cookie", c);
    res.set_header("Cache-Control", "no-store");
    replyText(res, 401, "login\n");
  } else {
    redirect(res, loginUrl(*p, true, url), clear);
  }
  return true;
}

// The content platforms' publishing demo (/demo/pub/ on their hosts): a login that sets a
// session cookie holding the user name, and the home, editor and result pages that need it.
// False when the address is none of its own.
bool handlePubPage(const Context& ctx, const Destination& d, bool https, const std::string& path,
                   const std::string& query, const httplib::Request& req, httplib::Response& res) {
  const PlatformHost* p = d.platform ? d.platform : findPlatformHost(d.host);
  const bool content = p && !p->pub.empty();
  const std::string origin = (https ? "https://" : "http://") + d.host;
  if (path.rfind(pubDemoFolder, 0) != 0) {
    // A creator back office of its own opens on the demo home; the WeChat host keeps its shop.
    if (content && p->site.empty() && path == "/") {
      redirect(res, origin + std::string(pubDemoHome), {});
      return true;
    }
    return false;
  }
  if (!content) {
    replyText(res, 404, "the publishing demo is on the content platforms' hosts only\n");
    return true;
  }
  const std::string login = origin + std::string(pubDemoLogin);
  if (path == pubDemoLogin && req.method == "POST") {
    auto fields = formFields(req.body);
    const std::string& user = fields["user"];
    if (user.empty() || user.size() > maxPubUser) {
      redirect(res, login + "?error=" + (user.empty() ? "empty" : "long"), {});
      return true;
    }
    say("devservice: " + std::string(p->pub) + " demo login as " + json(user).dump() + "\n");
    redirect(res, origin + std::string(pubDemoHome),
             {std::string(pubSessionCookie) + "=" + percentEncoded(user) + "; Path=/; Max-Age=31536000" +
              (https ? "; Secure; HttpOnly; SameSite=Lax" : "; HttpOnly")});
    return true;
  }
  if (path == pubDemoLogin || path == pubDemoLogout) {
    if (path == pubDemoLogout) {
      redirect(res, login,
               {std::string(pubSessionCookie) + "=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0" +
                (https ? "; Secure; HttpOnly; SameSite=Lax" : "; HttpOnly")});
      return true;
    }
    servePage(ctx, path.substr(1), res);
    res.set_header("Cache-Control", "no-store");
    return true;
  }
  const auto session = cookieValue(req.get_header_value("Cookie"), pubSessionCookie);
  const std::string user = session ? percentDecoded(*session) : "";
  if (user.empty()) {
    redirect(res, login, {});
    return true;
  }
  servePage(ctx, path.substr(1), res);
  if (res.status != 200) return true;
  auto fields = formFields(query);
  std::string page = replacedEverywhere(res.body, "{{platform}}", std::string(contentPlatformName(p->pub)));
  page = replacedEverywhere(page, "{{user}}", htmlEscaped(user));
  page = replacedEverywhere(page, "{{title}}", htmlEscaped(fields["title"]));
  res.set_content(page, "text/html; charset=utf-8");
  res.set_header("Cache-Control", "no-store");
  return true;
}

// A console page of the tool demo with the shop line filled in: the shop the request's cookie
// names, as the page's text and as its data-shop attribute.
void serveToolPage(const Context& ctx, const std::string& name, const std::optional<std::string>& shop,
                   httplib::Response& res, const std::string& title = {}) {
  servePage(ctx, "demo/tool/" + name, res);
  res.set_header("Cache-Control", "no-store");
  if (res.status != 200) return;
  std::string page = replacedEverywhere(res.body, "{{shop_line}}", shop ? "当前店铺：" + htmlEscaped(*shop) : "未登录");
  page = replacedEverywhere(page, "{{shop}}", htmlEscaped(shop.value_or("")));
  page = replacedEverywhere(page, "{{title}}", htmlEscaped(cutText(title, 1000)));
  res.set_content(page, "text/html; charset=utf-8");
}

// The tool demo's consoles (/demo/tool/ on every platform host): a login that sets the shop
// cookie on the host's parent domain, and console pages that show the shop it names. False
// when the address is none of theirs.
bool handleToolPage(const Context& ctx, const Destination& d, bool https, const std::string& path,
                    const std::string& query, const httplib::Request& req, httplib::Response& res) {
  if (path.rfind(toolDemoFolder, 0) != 0) return false;
  auto fields = formFields(query);
  const std::string name = path.substr(toolDemoFolder.size());
  if (name == "hop") {
    const std::string to = hopTarget(fields["n"], fields["to"]);
    if (to.empty()) replyText(res, 400, "hop: expected n from 1 to 10 and to=PAGE.html of /demo/tool/\n");
    else redirect(res, (https ? "https://" : "http://") + d.host + to, {});
    return true;
  }
  if (name == "login.html") {
    const std::string& shop = fields["shop"];
    if (!isShopName(shop)) {
      replyText(res, 400, "login: expected shop=NAME, 1 to 20 letters, digits or CJK characters\n");
      return true;
    }
    say("devservice: tool demo login as " + shop + " on " + parentDomain(d.host) + "\n");
    serveToolPage(ctx, name, shop, res);
    res.headers.emplace("Set-Cookie", shopCookie(d.host, shop, https));
    return true;
  }
  const auto shop = shopFromCookies(req.get_header_value("Cookie"));
  if (name == "service.html" || name == "listing.html") serveToolPage(ctx, name, shop, res);
  else if (name == "listing-done.html") serveToolPage(ctx, name, shop, res, fields["title"]);
  else replyText(res, 404, "no tool page " + name + "\n");
  return true;
}

void handlePlatform(const Context& ctx, const Destination& d, bool https, const httplib::Request& req,
                     httplib::Response& res) {
  const auto q = d.target.find('?');
  const std::string path = percentDecoded(d.target.substr(0, q));
  const std::string origin = (https ? "https://" : "http://") + d.host;
  if (auto rule = ctx.scenario.next(origin + d.target, origin + d.target.substr(0, q)))
    return applyRule(ctx, *rule, req, res);
  if (handleToolPage(ctx, d, https, path, q == std::string::npos ? "" : d.target.substr(q + 1), req, res)) return;
  // The shop and ads-account switching demo.
  if (auto page = switchPage(d.host, path, q == std::string::npos ? "" : d.target.substr(q + 1))) {
    res.set_header("Cache-Control", "no-store");
    return res.set_content(*page, "text/html; charset=utf-8");
  }
  if (https && handleVault(ctx, d, path, req, res)) return;
  if (handleLogin(ctx, d, https, path, req, res)) return;
  if (handlePubPage(ctx, d, https, path, q == std::string::npos ? "" : d.target.substr(q + 1), req, res)) return;

  // Every address of a platform shows a demo page, so whatever a test or the
  // shell navigates to has something to read.
  if (handleDemoRoute(path, res)) return;
  if (path.rfind("/demo/", 0) == 0) return servePage(ctx, path.substr(1), res);
  if (path == "/favicon.ico") return replyText(res, 404, "no icon\n");
  if (lowerAscii(path).find("login") != std::string::npos) return servePage(ctx, "demo/login.html", res);
  // The Feige host is the customer-service desk, not a back office.
  if (d.platform && d.platform->site == "im") return servePage(ctx, "demo/feige.html", res);
  servePage(ctx, "demo/backoffice.html", res);
}

void handleLocal(const Context& ctx, const Destination& d, const httplib::Request& req,
                  httplib::Response& res) {
  const auto q = d.target.find('?');
  const std::string path = percentDecoded(d.target.substr(0, q));
  std::string bare = path;
  while (!bare.empty() && bare.front() == '/') bare.erase(bare.begin());
  if (bare.empty()) bare = "/";

  if (!ctx.opts.instance.empty() && path.rfind("/api/native/", 0) == 0 &&
      req.get_header_value("X-Instance-Key") != ctx.opts.instance)
    return replyJson(res, {{"error", "wrong or missing X-Instance-Key"}}, 403);

  // The tool windows' reports are kept even when a scripted reply answers them.
  if (req.method == "POST" && bare == "api/native/portal/event") ctx.portal.event(req.body);
  if (req.method == "POST" && bare == "api/native/portal/step") ctx.portal.step(req.body);

  const std::string withQuery = q == std::string::npos ? bare : bare + d.target.substr(q);
  if (auto rule = ctx.scenario.next(withQuery, bare)) {
    applyRule(ctx, *rule, req, res);
    // A scripted status tells each event once: only those newer than the poll's `since`.
    if (bare == "api/native/status" && rule->jsonBody && rule->contentType.empty() && !rule->drop)
      res.body = dump(eventsSince(expand(*rule->jsonBody, ctx.base), sinceValue(req.get_param_value("since"))));
    return;
  }

  if (bare == "api/about") return replyJson(res, {{"name", "Orvane"}, {"version", ctx.opts.version}});
  if (bare == "api/native/log") say("log: " + req.get_param_value("msg") + "\n");
  if (bare == "api/native/monitor/login" || bare == "api/native/sitelogin" || bare == "api/native/dydrop") {
    const LoginReport r = readLoginReport(bare.substr(11), req.body);
    if (!r.error.empty()) return replyJson(res, {{"ok", false}, {"error", r.error}});
    ctx.logins.setSite(r.site, r.state);
    if (bare == "api/native/sitelogin") ctx.pubTabs.loginReported(r.site, r.state);
    return replyJson(res, {{"ok", true}});
  }
  if (bare == "api/native/upload-files") return replyJson(res, ctx.native.uploadFiles(req.get_param_value("tab")));
  if (bare == "api/native/js/offline") return replyJson(res, ctx.native.offlineScript());
  // The shop-tabs reply and the shell's reports on its commands.
  if (bare == "api/native/shoptabs") return replyJson(res, expand(ctx.shopTabs.reply(), ctx.base));
  if (bare == "api/native/pwforgot") return replyJson(res, ctx.shopTabs.forgotten(req.body));
  if (bare == "api/native/resetdone") return replyJson(res, ctx.shopTabs.resetDone(req.body));
  // The publishing window's accounts and the publish steps.
  if (bare == "api/native/pubtabs") return replyJson(res, expand(ctx.pubTabs.take(), ctx.base));
  // The tool windows' rows and recorder.
  if (bare == "api/native/tooltabs") return replyJson(res, expand(ctx.tools.reply(req.get_param_value("cat")), ctx.base));
  if (bare == "api/native/recorder.js") return replyJson(res, ctx.tools.recorderReply());
  if (bare == "api/native/pubaccount") return replyJson(res, ctx.pubTabs.addAccount(req.body));
  if (bare == "api/native/publish/step")
    return replyJson(res, ctx.publish.step(req.body, [&ctx](const std::string& tab) { return ctx.pubTabs.hostOf(tab); }));
  if (auto reply = builtinReply(bare)) {
    if (bare == "api/native/logins") (*reply)["sites"] = ctx.logins.sites();
    return replyJson(res, *reply);
  }
  if (bare.rfind("api/", 0) == 0) return replyJson(res, {{"error", "no such endpoint: " + bare}}, 404);
  if (bare == "/" || bare == "index.html") return servePage(ctx, "index.html", res);
  if (handleDemoRoute(path, res)) return;
  // The consoles need a shop cookie on a platform's domain.
  if (path.rfind(toolDemoFolder, 0) == 0) return replyText(res, 404, "the tool consoles are on the platform hosts\n");
  if (bare.rfind("demo/", 0) == 0) return servePage(ctx, bare, res);
  replyText(res, 404, "not found\n");
}

// The host of the tunnel a request came through; none for every other request.
std::optional<std::string> tunnelHost(const Context& ctx, const httplib::Request& req) {
  if (req.remote_addr != "127.0.0.1") return std::nullopt;
  return ctx.tunnels.hostFor(req.remote_port);
}

// Requests inside a tunnel are logged with their whole https address.
void logRequest(const Context& ctx, const httplib::Request& req) {
  const auto tunnel = tunnelHost(ctx, req);
  const std::string target = tunnel ? "https://" + *tunnel + req.target : req.target;
  // The vault demo's password stays out of the log, and so does the publishing demo's.
  const bool vaultSubmit = tunnel && *tunnel == vaultFrameHost && req.path == vaultSubmitPath;
  const bool pubLogin = req.method == "POST" && req.path.ends_with(pubDemoLogin);
  const std::string body = vaultSubmit || pubLogin ? withFieldHidden(req.body, "password") : req.body;
  if (!ctx.log.append(formatLogLine(req.method, target, req.headers, body, nowSeconds())))
    say(std::string("devservice: writing the request log failed: ") + std::strerror(errno) + "\n");
}

void dispatch(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
  // The harness's own calls stay out of the log of what the shell sent.
  if (req.target.rfind("/__control/", 0) == 0) return handleControl(ctx, req, res);
  logRequest(ctx, req);
  if (const auto tunnel = tunnelHost(ctx, req)) {
    // The tunnel's host is what the certificate was shown for, whatever the
    // Host header says.
    Destination d;
    d.kind = Destination::Platform;
    d.platform = findPlatformHost(*tunnel);
    d.host = *tunnel;
    d.target = req.target.empty() || req.target.front() != '/' ? "/" : req.target;
    return handlePlatform(ctx, d, true, req, res);
  }
  const Destination d =
      classifyRequest(req.method, req.target, req.get_header_value("Host"), ctx.port);
  switch (d.kind) {
    case Destination::Refused:
      return replyText(res, 403, "refused: " + d.reason + "\n");
    case Destination::Platform:
      return handlePlatform(ctx, d, false, req, res);
    case Destination::Local:
      return handleLocal(ctx, d, req, res);
  }
}

// ---- files in the data directory ------------------------------------------

// Readers poll these files; they must see either the old or the new content.
bool writeFileAtomically(const fs::path& path, const std::string& content, std::string& err) {
  fs::path tmp = path;
  tmp += ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    err = "cannot create " + tmp.string() + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  int saved = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  err = "cannot write " + path.string() + ": " + std::strerror(ok ? errno : saved);
  ::unlink(tmp.c_str());
  return false;
}

std::string randomInstanceKey() {
  unsigned char bytes[16] = {};
  std::ifstream in("/dev/urandom", std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return {};
  static const char hexDigits[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hexDigits[b >> 4];
    key += hexDigits[b & 15];
  }
  return key;
}

}  // namespace
}  // namespace orvdev

int main(int argc, char* argv[]) {
  using namespace orvdev;

  ParsedOptions parsed = parseOptions(argc, argv);
  if (!parsed.options) {
    std::fprintf(stderr, "orvane-devservice: %s\n%s", parsed.error.c_str(), usageText);
    return 2;
  }
  const Options opts = *parsed.options;
  if (opts.help) {
    std::fputs(usageText, stdout);
    return 0;
  }

  // Block the stop signals before httplib starts its threads so that only the
  // waiter below sees them; a peer that hangs up must not kill us either.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::error_code ec;
  fs::create_directories(opts.dataDir, ec);
  if (ec) {
    std::fprintf(stderr, "orvane-devservice: cannot create %s: %s\n", opts.dataDir.c_str(),
                 ec.message().c_str());
    return 1;
  }

  std::string instance = opts.instance.empty() ? randomInstanceKey() : opts.instance;
  if (instance.empty()) {
    std::fprintf(stderr, "orvane-devservice: cannot read /dev/urandom\n");
    return 1;
  }

  RequestLog log;
  if (std::string err = log.open(opts.logPath); !err.empty()) {
    std::fprintf(stderr, "orvane-devservice: %s\n", err.c_str());
    return 1;
  }

  // A scenario with a fault stops us before anything listens: a test that
  // meant to script replies must not silently get the built-in ones.
  ScenarioState scenario;
  LoginBook logins;
  NativeControl native;
  VaultDemo vault;
  ShopTabs shopTabs;
  PubTabs pubTabs;
  PublishRun publish;
  ToolTabs tools;
  PortalLog portal;
  std::optional<Scenario> startScenario;
  if (!opts.scenario.empty()) {
    std::ifstream in(opts.scenario, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "orvane-devservice: cannot read scenario %s\n", opts.scenario.c_str());
      return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    ParsedScenario parsed = parseScenarioText(text.str());
    if (!parsed.scenario) {
      std::fprintf(stderr, "orvane-devservice: %s: %s\n", opts.scenario.c_str(), parsed.error.c_str());
      return 2;
    }
    startScenario = std::move(parsed.scenario);
  }

  // A certificate for every platform host name, signed by an authority made
  // for this run only.
  TlsAuthority tls;
  {
    std::vector<std::string> names;
    for (const auto& p : platformHosts) names.emplace_back(p.host);
    if (std::string err = tls.create(names); !err.empty()) {
      std::fprintf(stderr, "orvane-devservice: cannot make the TLS certificate: %s\n", err.c_str());
      return 1;
    }
  }

  TunnelRegistry tunnels;
  Context ctx{opts, log, scenario, logins, native, vault, tunnels, shopTabs, pubTabs, publish, tools, portal};
  if (startScenario) {
    applyScenarioState(ctx, *startScenario);
    scenario.replace(std::move(*startScenario));
  }
  httplib::Server svr;
  // A browser keeps several connections open; leave room for them,
  // and scripted delays hold a worker each.
  svr.new_task_queue = [] { return new httplib::ThreadPool(64); };

  auto handler = [&ctx](const httplib::Request& req, httplib::Response& res) {
    dispatch(ctx, req, res);
  };
  svr.Get(".*", handler);
  svr.Post(".*", handler);
  svr.Put(".*", handler);
  svr.Patch(".*", handler);
  svr.Delete(".*", handler);
  svr.Options(".*", handler);
  // Requests httplib turns away before routing (unknown method, body cut
  // short) reach only the error handler; record them too. Our own answers
  // always carry a body, theirs do not yet. Bytes that never parsed into a
  // request line (or a target over httplib's 8 KiB limit) leave no method to
  // record and are skipped.
  svr.set_error_handler(httplib::Server::HandlerWithResponse(
      [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (!req.method.empty()) logRequest(ctx, req);
        if (req.method == "CONNECT") {
          // httplib has no CONNECT handler; say plainly that no tunnel is offered.
          replyText(res, 403, "refused: tunnels (CONNECT) are not offered\n");
          return httplib::Server::HandlerResponse::Handled;
        }
        res.set_content(std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }));

  // The server listens behind the front door, on a loopback port of its own.
  ctx.backPort = svr.bind_to_any_port("127.0.0.1");
  if (ctx.backPort <= 0) {
    std::fprintf(stderr, "orvane-devservice: cannot bind 127.0.0.1: %s\n", std::strerror(errno));
    return 1;
  }
  FrontDoorConfig front;
  front.backPort = ctx.backPort;
  front.credentials = tls.credentials();
  front.tunnels = &tunnels;
  front.logConnect = [&log](const std::string& method, const std::string& target,
                            const std::vector<std::pair<std::string, std::string>>& headers) {
    if (!log.append(formatLogLine(method, target, headers, "", nowSeconds())))
      say(std::string("devservice: writing the request log failed: ") + std::strerror(errno) + "\n");
  };
  front.say = say;
  FrontDoor door(front);
  std::string bindError;
  const int port = door.bind(opts.host, opts.port, bindError);
  if (port <= 0) {
    std::fprintf(stderr, "orvane-devservice: cannot bind %s:%d: %s\n", opts.host.c_str(), opts.port,
                 bindError.c_str());
    return 1;
  }

  ctx.port = port;
  ctx.base = "http://" + opts.host + ":" + std::to_string(port);

  // .instance and the certificate first: whoever sees the new .port must not
  // pair it with a stale key or certificate from an earlier run.
  std::string err;
  const fs::path dir(opts.dataDir);
  if (!writeFileAtomically(dir / ".instance", instance + "\n", err) ||
      !writeFileAtomically(dir / ".tls-cert.pem", tls.certificatePem(), err) ||
      !writeFileAtomically(dir / ".tls-ca.pem", tls.authorityPem(), err) ||
      !writeFileAtomically(dir / ".port", std::to_string(port) + "\n", err)) {
    std::fprintf(stderr, "orvane-devservice: %s\n", err.c_str());
    return 1;
  }
  std::thread([&door] { door.run(); }).detach();

  std::atomic<bool> listenReturned{false};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (listenReturned) return;
    // stop() does nothing until listen has really started; wait for that.
    while (!svr.is_running() && !listenReturned)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    svr.stop();
    // httplib lets idle keep-alive connections (a browser always has some)
    // run out their timeout before listen returns. Tests stop us all the
    // time, so after a short grace we leave without them; the log is sealed
    // first so no line is cut in half.
    for (int i = 0; i < 100 && !listenReturned; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!listenReturned) {
      log.seal();
      say("devservice: stopped\n");
      std::_Exit(0);
    }
  });

  say("devservice: listening on http://" + opts.host + ":" + std::to_string(port) + "/\n");
  bool ok = svr.listen_after_bind();
  listenReturned = true;
  // Wake the waiter if we stopped for any other reason than a signal.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  // The front door's threads may still be passing bytes on; leave without
  // running destructors under them.
  log.seal();
  say("devservice: stopped\n");
  std::_Exit(ok ? 0 : 1);
}
