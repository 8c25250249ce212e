#pragma once
// Decisions about the main web view that need no window: navigation and new-window rules,
// route scripts, zoom steps and the address of the publishing page.
#include <optional>
#include <string>

#include "util/url.h"

namespace orv {

// A page of the service itself: host exactly "127.0.0.1" or "localhost".
bool isLocalPage(const Url& url);

enum class NavPolicy { allow, cancel, download };

struct ActionDecision {
  NavPolicy policy = NavPolicy::allow;
  bool openExternally = false;  // hand the URL to the desktop's default handler
  bool operator==(const ActionDecision&) const = default;
};

// A navigation in the main web view: outside http, https and mailto addresses go to the
// desktop's handler; everything else stays, or becomes a download when the engine says so.
ActionDecision decideMainAction(const std::optional<Url>& url, bool shouldDownload);

// A response becomes a download when it is an HTTP response with "attachment" in its
// Content-Disposition (any case), or when the view cannot show its MIME type.
bool responseIsDownload(bool isHTTP, const std::optional<std::string>& contentDisposition,
                        bool canShowMIMEType);

// Why a main-frame load failed before it committed.
enum class LoadFailure {
  cancelled,            // the load was stopped (-999 on the original platform)
  interruptedByPolicy,  // a policy answer cancelled it or made it a download
  failed,               // anything else: the service may be gone
};

enum class NewWindowAction { nothing, loadInMainView, openExternally };

// A page asked for a new window: no new web view is ever made.
NewWindowAction decideNewWindow(const std::optional<Url>& url);

// The script that switches the service UI to `route`, with the route as a JSON string literal
// so that no text in it can become code. None when the route cannot be written as JSON.
std::optional<std::string> routeScript(const std::string& route);

inline constexpr double zoomStep = 0.1;
inline constexpr double zoomMin = 0.6;
inline constexpr double zoomMax = 2.0;
// One step in or out, within the limits; rounded so that steps from 1.0 land on the same
// doubles as the written values (ten steps in give exactly 2.0).
double zoomedIn(double current);
double zoomedOut(double current);

// The service UI at its publishing route: `current` (else `fallback`) up to its first "#",
// then "#/publish". None when that does not parse.
std::optional<Url> publishPageURL(const std::optional<Url>& current, const Url& fallback);

}  // namespace orv
