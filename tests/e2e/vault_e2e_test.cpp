// The password vault in the real engine through the stand-in's demo login (shop.jd.com, with its
// fields in a frame from passport.jd.com), against a real gnome-keyring on the run's own bus:
// a pair typed with real key events is kept once the login succeeds, fills and presses the login
// page after the engine's own storage is gone, is filled but not pressed where the page asks for
// a slider, and never shows up anywhere but the keyring and the login form.
#include <dirent.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "harness.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "x11_windows.h"
#include <X11/keysym.h>

namespace orv::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "jd";  // the demo platform's site key
constexpr const char* kService = "orv-platform-login";
constexpr const char* kAccount = "demo-merchant";
constexpr const char* kFrameHost = "passport.jd.com";
constexpr const char* kFrame = "https://passport.jd.com/vault/frame";
constexpr const char* kBackOffice = "https://shop.jd.com/";
constexpr const char* kKeyringUnlock = "e2e-keyring-unlock";

std::string randomHex(std::size_t n) {
  std::random_device rd;
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += digits[rd() % 16];
  return out;
}

// Long, unique to this run, with characters that URL and form encodings change.
std::string uniquePassword() { return "Orv-E2E-" + randomHex(28) + "@#+%!Zq"; }

// ---- Where a secret could hide: the forms to look for ----

std::string base64(std::string_view bytes) {
  gchar* out = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string s(out);
  g_free(out);
  return s;
}

std::string percentEncoded(std::string_view s, bool keepUnreserved, bool lowerHex, bool spaceAsPlus) {
  static const char upper[] = "0123456789ABCDEF", lower[] = "0123456789abcdef";
  const char* hex = lowerHex ? lower : upper;
  std::string out;
  for (unsigned char c : s) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool unreserved = c == '-' || c == '_' || c == '.' || c == '~';
    if (alnum || (keepUnreserved && unreserved)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct Needle {
  std::string what, bytes;
};

// The secret in the clear, percent-encoded every usual way, and in Base64 at each of the three
// alignments it can have inside a longer Base64 text (such as the keyring item): the characters
// that only the secret's own bytes decide.
std::vector<Needle> formsOf(const std::string& secret) {
  std::vector<Needle> out{{"in the clear", secret}};
  std::set<std::string> seen{secret};
  auto add = [&](const std::string& what, const std::string& bytes) {
    if (seen.insert(bytes).second) out.push_back({what, bytes});
  };
  for (bool keep : {true, false})
    for (bool lower : {false, true})
      for (bool plus : {false, true}) add("percent-encoded", percentEncoded(secret, keep, lower, plus));
  for (std::size_t shift = 0; shift < 3; ++shift) {
    const std::string encoded = base64(std::string(shift, '\0') + secret);
    const std::size_t skip = shift == 0 ? 0 : 4;  // the first group mixes in other bytes
    add("in Base64", encoded.substr(skip, encoded.size() - skip - 4));
  }
  return out;
}

// Regular files below `folder` holding any of the forms: "path: form" each.
std::vector<std::string> filesHolding(const fs::path& folder, const std::vector<Needle>& needles) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& n : needles)
      if (data.find(n.bytes) != std::string::npos) out.push_back(it->path().string() + ": " + n.what);
  }
  return out;
}

// Empty when the process is gone: one that ends while it is read answers ESRCH, which the
// stream's buffer throws.
std::string readProcFile(const std::string& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// Looks through the argument list and environment of every process on the machine, over and
// over while it runs, for the forms of the secret: a child started with the secret on its
// command line lives long enough to be seen. The secret is unique to this run, so any process
// holding it got it from the run.
class ProcessWatch {
public:
  explicit ProcessWatch(std::vector<Needle> needles) : needles_(std::move(needles)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        scan();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    });
  }
  ~ProcessWatch() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> hits() const {
    std::lock_guard lock(mu_);
    return std::vector<std::string>(hits_.begin(), hits_.end());
  }
  void clear() {
    std::lock_guard lock(mu_);
    hits_.clear();
  }
  std::size_t scans() const { return scans_; }

private:
  void scan() {
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0 || pid == self) continue;
      const std::string base = "/proc/" + std::to_string(pid);
      for (const char* part : {"cmdline", "environ"}) {
        const std::string data = readProcFile(base + "/" + part);
        for (const auto& n : needles_)
          if (data.find(n.bytes) != std::string::npos) {
            std::string exe = readProcFile(base + "/comm");
            if (!exe.empty() && exe.back() == '\n') exe.pop_back();
            std::lock_guard lock(mu_);
            hits_.insert("process " + std::to_string(pid) + " (" + exe + ") " + part + ": " + n.what);
          }
      }
    }
    ::closedir(proc);
    ++scans_;
  }

  std::vector<Needle> needles_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> scans_{0};
  mutable std::mutex mu_;
  std::set<std::string> hits_;
  std::thread thread_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

// ---- The stand-in and the service log ----

// The demo login's control: posts `change` when given; answers its state.
Json vaultControl(const Harness& h, const std::optional<Json>& change = std::nullopt) {
  return standInControl(h, "vault", change);
}

std::int64_t count(const Json& state, const char* name) { return integer(state, name).value_or(-1); }

std::string logged(const Received& r) {
  if (!r.path.starts_with("/api/native/log?msg=")) return "";
  gchar* decoded = g_uri_unescape_string(r.path.c_str() + std::string_view("/api/native/log?msg=").size(), nullptr);
  std::string out = decoded ? decoded : "";
  g_free(decoded);
  return out;
}

// A log line of the vault holding every one of `parts`.
Match vaultLine(std::vector<std::string> parts) {
  return [parts](const Received& r) {
    const std::string line = logged(r);
    if (!line.starts_with("记住密码")) return false;
    for (const auto& p : parts)
      if (line.find(p) == std::string::npos) return false;
    return true;
  };
}

std::string vaultLines(const Harness& h) {
  std::string out;
  for (const auto& r : h.received())
    if (const std::string line = logged(r); line.starts_with("记住密码")) out += "  " + line + "\n";
  return out.empty() ? "  (no vault report)\n" : out;
}

std::string requestList(const Harness& h) {
  std::string out;
  for (const auto& r : h.received()) out += r.method + " " + r.path.substr(0, 140) + "\n";
  return out;
}

bool hasCookie(const Received& r, const std::string& name) {
  const std::string header = r.header("Cookie").value_or("");
  return header.starts_with(name + "=") || header.find(" " + name + "=") != std::string::npos ||
         header.find(";" + name + "=") != std::string::npos;
}

Match backOfficeWithSession() {
  return [](const Received& r) { return r.method == "GET" && r.path == kBackOffice && hasCookie(r, "vault_sid"); };
}

std::vector<Received> since(const Harness& h, std::size_t from, const Match& match, seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::vector<Received> found;
    const auto all = h.received();
    for (std::size_t i = from; i < all.size(); ++i)
      if (match(all[i])) found.push_back(all[i]);
    if (!found.empty() || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// ---- The keyring, as another program on the desktop sees it ----

struct StoredItem {
  std::string a, p, host, at;
};

// `secret-tool lookup` of the vault's item for `key`: none when absent or not our layout.
std::optional<StoredItem> lookup(Harness& h, const std::string& key) {
  const Harness::Ran ran = h.run({"/usr/bin/secret-tool", "lookup", "service", kService, "account", key});
  if (!WIFEXITED(ran.status) || WEXITSTATUS(ran.status) != 0) return std::nullopt;
  std::string b64 = ran.out;
  while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
  gsize size = 0;
  guchar* raw = g_base64_decode(b64.c_str(), &size);
  const std::string json(reinterpret_cast<const char*>(raw), size);
  g_free(raw);
  auto obj = parseObject(json);
  if (!obj || obj->size() != 4) return std::nullopt;
  auto a = text(*obj, "a"), p = text(*obj, "p"), host = text(*obj, "host"), at = text(*obj, "at");
  if (!a || !p || !host || !at) return std::nullopt;
  return StoredItem{*a, *p, *host, *at};
}

std::optional<StoredItem> waitForItem(Harness& h, const std::string& key, seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto item = lookup(h, key)) return item;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

// ---- The user at the keyboard and mouse (XTest under the run's Xvfb) ----


struct Point {
  int x = 0, y = 0;
};

struct LoginForm {
  Point account, password;
};

// Finds the demo frame's fields on screen: below them is the only red block of the page (the
// login button); going up from its top along its middle, the next two outlined boxes are the
// password and the account field.
std::optional<LoginForm> findLoginForm(Display* display, Window window, std::string& why) {
  XWindowAttributes wa;
  if (!XGetWindowAttributes(display, window, &wa) || wa.map_state != IsViewable) {
    why = "the shop window is not shown";
    return std::nullopt;
  }
  int ox = 0, oy = 0;
  Window child = 0;
  const Window root = DefaultRootWindow(display);
  XTranslateCoordinates(display, window, root, 0, 0, &ox, &oy, &child);
  const int sw = DisplayWidth(display, DefaultScreen(display)), sh = DisplayHeight(display, DefaultScreen(display));
  const int x0 = std::max(0, ox), y0 = std::max(0, oy);
  const int w = std::min(sw, ox + wa.width) - x0, hgt = std::min(sh, oy + wa.height) - y0;
  if (w <= 0 || hgt <= 0) {
    why = "the shop window is off screen";
    return std::nullopt;
  }
  XImage* image = XGetImage(display, root, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(hgt), AllPlanes,
                            ZPixmap);
  if (!image) {
    why = "no screen image";
    return std::nullopt;
  }
  auto rgb = [&](int x, int y) {
    const unsigned long p = XGetPixel(image, x, y);
    return std::array<int, 3>{static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                              static_cast<int>(p & 255)};
  };
  int minX = w, maxX = -1, minY = hgt;
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) {
      const auto c = rgb(x, y);
      if (std::abs(c[0] - 0xe1) < 8 && std::abs(c[1] - 0x25) < 8 && std::abs(c[2] - 0x1b) < 8) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
      }
    }
  std::optional<LoginForm> form;
  if (maxX < 0) {
    why = "no login button on screen";
  } else {
    // Edges of boxes along the button's middle, going up: runs of pixels darker than the page.
    const int cx = (minX + maxX) / 2;
    std::vector<int> edges;
    bool inEdge = false;
    for (int y = minY - 1; y >= 0 && edges.size() < 4; --y) {
      const auto c = rgb(cx, y);
      const bool dark = c[0] + c[1] + c[2] < 3 * 225;
      if (dark && !inEdge) edges.push_back(y);
      inEdge = dark;
    }
    if (edges.size() < 4) {
      why = "found " + std::to_string(edges.size()) + " field edges above the login button";
    } else {
      form = LoginForm{{x0 + cx, y0 + (edges[2] + edges[3]) / 2}, {x0 + cx, y0 + (edges[0] + edges[1]) / 2}};
    }
  }
  XDestroyImage(image);
  return form;
}

void settle(Display* display) {
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void clickAt(Display* display, Point p) {
  XTestFakeMotionEvent(display, -1, p.x, p.y, CurrentTime);
  settle(display);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  settle(display);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  settle(display);
}

void pressKey(Display* display, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(display, sym);
  const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
  const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

// Printable ASCII only: its key symbols are its character codes.
void typeText(Display* display, const std::string& s) {
  for (unsigned char c : s) pressKey(display, c == ' ' ? XK_space : static_cast<KeySym>(c));
}

// Types the pair into the demo frame's fields as a user would and presses Enter.
::testing::AssertionResult typeLogin(Harness& h, const std::string& account, const std::string& password) {
  Display* display = XOpenDisplay(h.display().c_str());
  if (!display) return ::testing::AssertionFailure() << "cannot open display " << h.display();
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return ::testing::AssertionFailure() << "no XTest";
  }
  std::string why = "no shop backend window";
  std::optional<LoginForm> form;
  // The frame may still be drawing its fields.
  for (int i = 0; i < 40 && !form; ++i) {
    if (const Window w = windowNamed(display, "智能Orvane后台")) {
      XRaiseWindow(display, w);
      XSync(display, False);
      form = findLoginForm(display, w, why);
    }
    if (!form) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (!form) {
    XCloseDisplay(display);
    return ::testing::AssertionFailure() << why;
  }
  // At a typist's pace: the page gets each key before the next.
  clickAt(display, form->account);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typeText(display, account);
  pressKey(display, XK_Tab);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typeText(display, password);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pressKey(display, XK_Return);
  XCloseDisplay(display);
  return ::testing::AssertionSuccess();
}

// ---- The run ----

ServiceOptions demoService() {
  ServiceOptions o;
  // The service page opens the demo platform's shop tab.
  o.scenario["replies"]["/"] = servicePage({{{"action", "openTab"}, {"key", kKey}}});
  return o;
}

// The engine's own storage and the saved logins go: only the vault can log in again.
void forgetLogins(const Harness& h) {
  const fs::path root(h.root());
  for (const fs::path& p : {root / "data-home" / "orvane-shell" / "stores", root / "cache" / "orvane-shell"}) {
    std::error_code ec;
    fs::remove_all(p, ec);
  }
  std::error_code ec;
  for (fs::directory_iterator it(h.dataDir(), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(".登录状态")) fs::remove(it->path(), ec);
}

void expectBeijingTime(const std::string& at) {
  EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << at;
}

TEST(VaultE2E, TypedLoginIsKeptInTheKeyringAndLogsInAgainAfterTheEnginesStorageIsGone) {
  Harness h;
  const std::string password = uniquePassword();
  const auto needles = formsOf(password);
  ProcessWatch watch(needles);

  // The search finds what it looks for: a file and a process holding a form of the password.
  {
    const fs::path planted = fs::path(h.root()) / "data-home" / "planted";
    fs::create_directories(planted);
    std::ofstream(planted / "item") << "x" << base64("{\"p\":\"" + password + "\"}") << "x";
    EXPECT_FALSE(filesHolding(h.root(), needles).empty()) << "a planted Base64 item was not found";
    fs::remove_all(planted);
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string arg = percentEncoded(password, true, false, true);
      ::execl("/bin/sh", "sh", "-c", "sleep 2; true", arg.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = Clock::now() + seconds(5);
    while (watch.hits().empty() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(watch.hits().empty()) << "a process with the password in its arguments was not seen";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    watch.clear();
    ASSERT_TRUE(filesHolding(h.root(), needles).empty());
  }

  h.startKeyring(kKeyringUnlock);
  const std::string base = h.startService(demoService());
  ASSERT_EQ(count(vaultControl(h, Json{{"password", password}, {"captcha", false}}), "presses"), 0);

  // First run: the merchant logs in by hand.
  pid_t shell = h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});
  ASSERT_TRUE(h.waitFor(pathStarts(kFrame), seconds(60)))
      << "the demo login frame never loaded\n" << requestList(h) << h.shellLog();
  std::this_thread::sleep_for(seconds(2));
  ASSERT_TRUE(typeLogin(h, kAccount, password));
  ASSERT_TRUE(h.waitFor(vaultLine({"在 " + std::string(kFrameHost) + " 提交了账号密码（账号框有内容），等登录成功再存"}),
                        seconds(10)))
      << "the typed pair was not captured\n" << vaultLines(h) << h.serviceLog();
  const auto reached = h.waitFor(backOfficeWithSession(), seconds(20));
  ASSERT_TRUE(reached) << "the login did not reach the back office\n" << vaultControl(h).dump() << "\n"
                       << requestList(h);
  EXPECT_EQ(count(vaultControl(h), "logins"), 1);

  auto item = waitForItem(h, kKey, seconds(12));
  ASSERT_TRUE(item) << "no keyring item for " << kKey << " after the login\n" << vaultLines(h) << h.shellLog();
  EXPECT_EQ(item->a, kAccount);
  EXPECT_TRUE(item->p == password) << "the keyring item holds another password";
  EXPECT_EQ(item->host, kFrameHost);
  expectBeijingTime(item->at);
  EXPECT_TRUE(h.waitFor(vaultLine({"」用账号密码登录成功，账号密码已存进这台电脑的钥匙串"}), seconds(5)))
      << vaultLines(h);

  // Second run: nothing of the login is left but the keyring item.
  const int status = h.stop(shell, seconds(10));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  forgetLogins(h);
  ASSERT_EQ(count(vaultControl(h, Json{{"password", password}, {"captcha", false}}), "presses"), 0);
  const std::size_t mark = h.received().size();
  shell = h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  EXPECT_FALSE(since(h, mark, vaultLine({"」停在登录页，账号和记住的一致，已自动填好并点了登录"}), seconds(60)).empty())
      << "the login page was not filled and pressed\n" << vaultLines(h) << requestList(h) << h.shellLog();
  EXPECT_FALSE(since(h, mark, backOfficeWithSession(), seconds(20)).empty())
      << "the automatic login did not reach the back office\n" << vaultControl(h).dump();
  EXPECT_FALSE(since(h, mark, vaultLine({"」自动登录成功"}), seconds(40)).empty()) << vaultLines(h);
  const Json state = vaultControl(h);
  EXPECT_EQ(count(state, "presses"), 1) << "login was not pressed exactly once: " << state.dump();
  EXPECT_EQ(count(state, "logins"), 1) << state.dump();
  // A login with the same pair changes nothing in the keyring.
  auto after = lookup(h, kKey);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->at, item->at) << "the unchanged pair was written again";

  // Nowhere but the keyring: no request, log, output, file of the run or process argument list
  // holds the password in any form, not even the keyring's own file in the clear.
  h.stop(shell, seconds(10));
  EXPECT_GT(watch.scans(), 10u);
  const auto files = filesHolding(h.root(), needles);
  EXPECT_TRUE(files.empty()) << "the password was found in:\n" << joined(files);
  const auto processes = watch.hits();
  EXPECT_TRUE(processes.empty()) << "the password was found in:\n" << joined(processes);
  EXPECT_TRUE(fs::exists(fs::path(h.root()) / "data-home" / "keyrings"))
      << "the keyring kept its file somewhere else, outside the search";
}

TEST(VaultE2E, LoginPageAskingForASliderIsFilledButNotPressed) {
  Harness h;
  const std::string password = uniquePassword();
  h.startKeyring(kKeyringUnlock);
  // An item as an earlier run kept it.
  const std::string stored = base64(
      Json{{"a", kAccount}, {"p", password}, {"host", kFrameHost}, {"at", "2024-05-01 10:00:00"}}.dump());
  const auto ran = h.run({"/usr/bin/secret-tool", "store", "--label=vault e2e", "service", kService, "account", kKey},
                         stored);
  ASSERT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << "secret-tool store failed";
  ASSERT_TRUE(lookup(h, kKey));

  const std::string base = h.startService(demoService());
  ASSERT_EQ(count(vaultControl(h, Json{{"password", password}, {"captcha", true}}), "presses"), 0);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  ASSERT_TRUE(h.waitFor(vaultLine({"」已填好账号密码，页面要滑块 / 验证码，没点登录，请你来"}), seconds(60)))
      << vaultLines(h) << requestList(h) << h.shellLog();
  // The press would have come right after the answer; give it time to show if it did.
  std::this_thread::sleep_for(seconds(3));
  const Json state = vaultControl(h);
  EXPECT_EQ(count(state, "presses"), 0) << "login was pressed on a page asking for a slider: " << state.dump();
  EXPECT_TRUE(h.receivedMatching(vaultLine({"点了登录"})).empty()) << vaultLines(h);
  EXPECT_TRUE(h.receivedMatching(backOfficeWithSession()).empty());
}

}  // namespace
}  // namespace orv::e2e
