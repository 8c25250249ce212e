#pragma once
// ShopMonitor's state for the shop backend window, grouped by concern.
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shops/backend_window.h"
#include "shops/catalog.h"
#include "shops/shop_platform.h"
#include "shops/tab_prefs.h"
#include "web/web_engine.h"

namespace orv {

inline constexpr double distantPast = -std::numeric_limits<double>::infinity();

// The tabs' web views and which tab is shown.
struct ShopWebs {
  std::map<std::string, std::shared_ptr<WebView>> webs;
  std::string currentKey{catalog::key::doudian};
  std::string workKey{catalog::key::doudian};
  std::string qcAccount;  // the chosen Qianchuan advertiser, set by the account switching
};

// The window, its bars and the login states they paint.
struct BackendUi {
  std::unique_ptr<BackendWindow> backendWindow;
  std::vector<std::string> shownKeys;
  std::map<std::string, std::string> lastInPlat;
  std::map<std::string, std::string> siteStates;
  std::map<std::string, double> usedAt;  // scheduler time of the last selection
  std::string stateShown;                // the state line last drawn, for the diagnostics
};

// User and service tabs and the labels the service gives tabs.
struct TabPrefs {
  std::vector<ExtraTab> extras;
  TabLabels tabLabels;
};

// Parking and stale reloads.
struct TabMemory {
  std::map<std::string, double> loadedAt;
  std::map<std::string, std::string> parked;
  bool pendingReload = false;
  // When each tab was last reloaded after its web process crashed, most recent last.
  std::map<std::string, std::vector<double>> crashReloads;
};

// The Doudian shop and Qianchuan account being shown and where the service keeps their logins.
struct ShopAccounts {
  std::string shopName;
  std::map<std::string, std::string> shopCookie;    // tab key to its login-state file
  std::map<std::string, std::string> accountPaths;  // Doudian shop name to its login-state file
  // Service sync: ads tab key to why the service holds it back from choosing an account.
  std::map<std::string, std::string> adsHold;
};

// The account and password the service handed over for the back-office tab's login form,
// until they are filled in (shops/open_pages.cpp).
struct LoginFill {
  std::optional<std::pair<std::string, std::string>> fill;  // account, password
  int fillTries = 0;
  bool tabClicked = false;  // the form was switched to another tab once
};

// The login-state files' bookkeeping (shops/login_files.cpp) and the restore limits of the
// site login state (engine/site_login.cpp). Times are the scheduler's.
struct LoginFiles {
  std::set<std::string> restoring;
  std::map<std::string, std::string> pendingLoad;
  std::map<std::string, double> forcedAt;
  std::map<std::string, std::string> platAccounts;  // platform id to its account's file
  bool restoredPlat = false;
  std::map<std::string, double> platRestoreAt;
  std::map<std::string, int> platRestoreTries;
  int restoreTries = 0;
  double bornAt = 0;
};

}  // namespace orv

namespace orv {
// The once-daily rule's hours; the service may replace them.
struct DailyRule {
  std::vector<int> dailyHours{12};
};
}  // namespace orv
