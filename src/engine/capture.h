#pragma once
// The capture hook's native side: its host lists, the buffers' limits and the router of the
// messages that the hook posts to "orvcap".
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"
#include "util/json.h"

namespace orv {

// Hosts are tested by suffix ("…jd.com" is on the list as "jd.com" is).
const std::vector<std::string>& captureHosts();
const std::vector<std::string>& doudianFamilyHosts();
const std::vector<std::string>& popupHosts();

// The hook's source with its host lists filled in as JSON literals.
std::string captureHookScript(std::string_view source);

enum class CaptureBuffer { page, crawl };  // a lane's buffer has the crawl's limits

// Appends when the buffer's record and byte limits allow the whole record; false when dropped.
bool appendCapture(std::vector<CaptureRecord>& records, std::int64_t& bytes, CaptureRecord record,
                   CaptureBuffer kind);

// Where a capture goes: the crawl job reading through the sender (a lane first, else the main
// crawl when the sender is its working web view) while that job runs, else the probe while a
// page is read; anything else is dropped. The first owner that applies takes it or drops it.
// False when dropped.
bool keepCapture(EngineState& engine, CaptureRecord record, CrawlLane* job, bool fromProbe);

// The capture switch for a document and, through the hook's frame message, its frames, from
// the source of capture_switch.js; "" without a source.
std::string captureSwitchScript(std::string_view source, bool on);

// What the router needs to know about the sender and may do about a message.
struct CaptureRoute {
  double now = 0;
  std::map<std::string, double>* netLogAt = nullptr;  // last log time per key, shared
  std::map<std::string, ReportWindow>* perView = nullptr;  // lines per sending view, shared
  std::string tabKey;       // the sender's site key among the shop tabs, "" when none
  bool fromProbe = false;
  std::function<void(const std::string&)> log;
  std::function<void(const Json& body)> postAdsManual;
  std::function<void(CaptureRecord)> capture;
};

// What any page may cause through the handler, whatever it posts.
constexpr std::size_t noteKeyLimit = 256;            // entries kept in each keyed map
constexpr int reportLinesPerMinute = 10;             // log lines and posts per sending view
constexpr std::size_t reportByteLimit = 8 * 1024;    // a note's, popup's or ads report's text
constexpr std::size_t captureUrlByteLimit = 4 * 1024;
constexpr std::size_t captureBodyByteLimit = 1'200'000;  // the hook's 400 000 characters in UTF-8
constexpr std::size_t captureBatchLimit = 64;             // records in one message; the hook sends 32

// Routes one script message: one record, or a list of records (the hook sends its captures
// so), each routed as if it had come alone. Messages of other handlers, records of the wrong
// shape or of a size the hook never posts, and longer lists are ignored.
void routeCaptureMessage(const std::string& handlerName, const Json& body, const CaptureRoute& route);

}  // namespace orv
