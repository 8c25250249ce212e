// A shop tab whose page does not open, in the real program: the Doudian tab is sent to a loopback
// address where nothing listens. The tab shows the failure page (its text read back the way a
// user copies it: select all, copy, and the X clipboard), the state line says the page did not
// open, a crawl that opens and reads that tab gets no page, and once a server listens there the
// page's "重试" button, found on screen by its colour and clicked, brings the real page.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>

#include "harness.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x11_windows.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kBackendWindow = "智能Orvane后台";
constexpr const char* kReadScript = "document.body ? document.body.innerText : 'no body'";
constexpr const char* kRefused = "连不上这个网站：对方没有接受连接";
constexpr const char* kStatePrefix = "orvane: shop window state: ";
constexpr const char* kRealPage = "the real shop page";

// A loopback port nobody listens on: bound without listening, then let go, so a connection is
// refused at once (a socket left listening would take the connection and never answer).
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

Json status(bool kick) { return {{"json", {{"logged_in", true}, {"crawl_kick", kick}}}}; }

bool waitUntil(const std::function<bool()>& done, seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The state line the shell drew last, from its diagnostics; none before the first.
std::optional<std::string> lastState(const std::string& log) {
  const auto at = log.rfind(kStatePrefix);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + std::string_view(kStatePrefix).size();
  return log.substr(start, log.find('\n', start) - start);
}

// The shop window on the test's X server, as a user meets it: what it shows, the pointer and
// the keyboard, and the clipboard.
class Desk {
public:
  explicit Desk(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    ignoreGoneWindows();
    if (d_) own_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~Desk() {
    if (d_) XCloseDisplay(d_);
  }
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;
  explicit operator bool() const { return d_ != nullptr; }

  // The shown top-level window whose name begins with `prefix`, raised; 0 when none.
  Window window(const std::string& prefix) {
    Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (XQueryTree(d_, root, &root, &parent, &children, &n))
      for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d_, children[i], &a) && a.map_state == IsViewable &&
            windowName(d_, children[i]).starts_with(prefix))
          found = children[i];
      }
    if (children) XFree(children);
    if (found) {
      XRaiseWindow(d_, found);
      XSync(d_, False);
    }
    return found;
  }

  // The middle of the area drawn in `rgb` (each channel within a few steps) in the window, in
  // screen coordinates; none when fewer than `least` pixels have that colour.
  std::optional<std::pair<int, int>> findColour(Window w, unsigned long rgb, int least) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d_, w, &a)) return std::nullopt;
    XImage* image = XGetImage(d_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    auto near = [](unsigned long p, unsigned long q, int shift) {
      return std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((q >> shift) & 0xff)) <= 6;
    };
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        if (near(p, rgb, 16) && near(p, rgb, 8) && near(p, rgb, 0)) sx += x, sy += y, ++n;
      }
    XDestroyImage(image);
    if (n < least) return std::nullopt;
    return toScreen(w, static_cast<int>(sx / n), static_cast<int>(sy / n));
  }

  // A point of the window `fromBottom` pixels above its lower edge, in the middle.
  std::pair<int, int> bottomMiddle(Window w, int fromBottom) {
    XWindowAttributes a;
    XGetWindowAttributes(d_, w, &a);
    return toScreen(w, a.width / 2, a.height - fromBottom);
  }

  void click(std::pair<int, int> at) {
    XTestFakeMotionEvent(d_, -1, at.first, at.second, CurrentTime);
    XSync(d_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XSync(d_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // Ctrl + the key for `letter`.
  void control(KeySym letter) {
    const KeyCode ctrl = XKeysymToKeycode(d_, XK_Control_L), key = XKeysymToKeycode(d_, letter);
    XTestFakeKeyEvent(d_, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(d_, key, True, CurrentTime);
    XTestFakeKeyEvent(d_, key, False, CurrentTime);
    XTestFakeKeyEvent(d_, ctrl, False, CurrentTime);
    XSync(d_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // The clipboard's text as its owner hands it over; "" when there is none within `timeout`.
  std::string clipboard(std::chrono::milliseconds timeout) {
    const Atom selection = XInternAtom(d_, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
    const Atom into = XInternAtom(d_, "ORV_E2E_CLIPBOARD", False);
    XConvertSelection(d_, selection, utf8, into, own_, CurrentTime);
    XSync(d_, False);
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      XEvent e;
      if (!XCheckTypedWindowEvent(d_, own_, SelectionNotify, &e)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      if (e.xselection.property == None) return "";
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      std::string text;
      if (XGetWindowProperty(d_, own_, into, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &items, &after,
                             &data) == Success &&
          data) {
        if (format == 8) text.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
      }
      return text;
    }
    return "";
  }

  // Selects everything in the page under the point and copies it, as a user would; answers the
  // copied text.
  std::string copyPage(std::pair<int, int> blankSpot) {
    click(blankSpot);
    control(XK_a);
    control(XK_c);
    return clipboard(std::chrono::milliseconds(3000));
  }

private:
  std::pair<int, int> toScreen(Window w, int x, int y) {
    int sx = 0, sy = 0;
    Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), x, y, &sx, &sy, &child);
    return {sx, sy};
  }

  Display* d_;
  Window own_ = 0;
};

TEST(TabFailureE2E, AFailedPageShowsWhyIsNoPageToACrawlAndRetryOpensItOnceItsServerIsUp) {
  const int port = closedPort();
  ASSERT_GT(port, 0);
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/shop";
  Harness h;
  ServiceOptions o;
  o.scenario["replies"]["/"] = doudianLoginPage(address);
  o.scenario["replies"]["api/native/status"] = status(false);
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  // The refusal is the engine's own: loopback goes direct, past the proxy.
  const std::string failed = "orvane: shop tab fxg did not open " + address + ": ";
  ASSERT_TRUE(waitUntil([&] { return count(h.shellLog(), failed) == 1; }, seconds(60))) << h.shellLog();
  EXPECT_EQ(lastState(h.shellLog()), std::optional<std::string>(std::string("页面没有打开：") + kRefused))
      << h.shellLog();

  // A crawl that opens the same address in that tab and reads it gets no page: no address, no
  // script result (the failure page's own text would be one), nothing captured.
  Json crawl = o.scenario;
  crawl["replies"]["api/native/status"] = {{"sequence", Json::array({status(true), status(false)})}};
  crawl["replies"]["api/native/crawl/step"]["sequence"] = Json::array({
      Json{{"json", {{"tab", "fxg"}, {"open", address}, {"js", kReadScript}, {"delay", 2}}}},
      Json{{"json", {{"done", true}}}},
  });
  ASSERT_EQ(h.setScenario(crawl), "");
  const Match step = [](const Received& r) { return r.method == "POST" && r.path == "/api/native/crawl/step"; };
  auto steps = h.waitForCount(step, 2, seconds(60));
  ASSERT_EQ(steps.size(), 2u) << h.shellLog();
  EXPECT_EQ(parseJson(steps[1].body),
            std::optional<Json>(Json{{"caps", Json::array()}, {"result", ""}, {"v", 4}, {"url", ""}, {"tab", "fxg"}}))
      << steps[1].body;
  // The crawl's open went to the engine and failed again.
  EXPECT_EQ(count(h.shellLog(), failed), 2u) << h.shellLog();
  EXPECT_EQ(lastState(h.shellLog()), std::optional<std::string>(std::string("页面没有打开：") + kRefused))
      << "the state line changed while the tab still shows no page\n" << h.shellLog();

  // What the tab shows, as the user sees and copies it.
  Desk desk(h.display());
  ASSERT_TRUE(desk);
  const Window shop = desk.window(kBackendWindow);
  ASSERT_NE(shop, 0u) << "no shop window is shown";
  const std::string shown = desk.copyPage(desk.bottomMiddle(shop, 30));
  for (const std::string& part : {std::string("页面没有打开"), address, std::string(kRefused), std::string("重试")})
    EXPECT_NE(shown.find(part), std::string::npos) << part << " is not in the page:\n" << shown;
  // The retry button: the page's one patch of its blue.
  const auto retry = desk.findColour(shop, 0x0071e3, 200);
  ASSERT_TRUE(retry) << "no 重试 button on screen";

  std::atomic<int> served{0};
  httplib::Server server;
  server.Get("/shop", [&](const httplib::Request&, httplib::Response& res) {
    ++served;
    res.set_content("<!doctype html><meta charset=\"utf-8\"><title>shop</title><p>" + std::string(kRealPage) + "</p>",
                    "text/html; charset=utf-8");
  });
  ASSERT_TRUE(server.bind_to_port("127.0.0.1", port));
  std::thread serving([&] { server.listen_after_bind(); });
  struct Stop {
    httplib::Server& s;
    std::thread& t;
    ~Stop() {
      s.stop();
      t.join();
    }
  } stop{server, serving};

  desk.click(*retry);
  EXPECT_TRUE(waitUntil([&] { return served > 0; }, seconds(20))) << "重试 did not ask for the page\n" << h.shellLog();
  EXPECT_TRUE(waitUntil(
      [&] {
        auto state = lastState(h.shellLog());
        return state && !state->starts_with("页面没有打开");
      },
      seconds(20)))
      << "the state line still says the page did not open\n" << h.shellLog();
  std::string now;
  waitUntil(
      [&] {
        now = desk.copyPage(desk.bottomMiddle(shop, 30));
        return now.find(kRealPage) != std::string::npos;
      },
      seconds(20));
  EXPECT_NE(now.find(kRealPage), std::string::npos) << now;
  EXPECT_EQ(now.find("页面没有打开"), std::string::npos) << now;
  EXPECT_EQ(count(h.shellLog(), failed), 2u) << h.shellLog();
}

}  // namespace
}  // namespace orv::e2e
