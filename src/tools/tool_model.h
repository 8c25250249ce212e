#pragma once
// The shops of a tool back office as the service lists them, what its window shows of them, and
// the recorder's events on their way to the service: plain data and functions, drawn by the
// window.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/tab_bars.h"
#include "util/json.h"
#include "util/rgba.h"

namespace orv::tool {

struct Entry {
  std::string url;
  std::string name;
  std::string how;  // "home": the back office's home page
  bool operator==(const Entry&) const = default;
};

struct Row {
  std::string tab;           // the tool tab's key
  std::string platformName;
  std::string shop;
  std::string shopTab;       // the shop tab whose login (website data store) the tool tab uses
  std::vector<Entry> entries;
  std::string title() const { return platformName + " · " + shop; }
  bool operator==(const Row&) const = default;
};

// The rows of a "tooltabs" reply. Anything but an object, or "rows" missing or no list, gives
// none; elements that are not objects, rows without a key and later rows of a key already seen
// are left out, and texts that are not texts count as empty.
std::vector<Row> readRows(const Json& reply);

const Row* find(const std::vector<Row>& rows, const std::string& tab);

// An address the window may load: one that parses and is https.
std::optional<std::string> httpsAddress(const std::string& text);

// What the bars' buttons report: a shop's row, or an entry of the current row by position.
inline constexpr std::string_view shopKey = "s:";
inline constexpr std::string_view entryKey = "e:";
std::optional<std::size_t> entryIndex(const std::string& key);

std::string entryTitle(const Entry& entry);
std::string stateLine(const std::vector<Row>& rows, const std::string& current);
BarsModel bars(const std::vector<Row>& rows, const std::string& current, const Rgba& accent);

inline constexpr const char* notReady = "这家店还没准备好：到Orvane「店铺接入」里看一下";

// The recorder's events per tool tab, waiting for the next tick. A page, or a recorder gone
// wrong, may post without end: each tick sends at most one bounded batch per tab, what does not
// fit waits for the next one, and past the backlog's bound new events are dropped and counted.
class EventQueue {
public:
  static constexpr std::size_t maxMessageBytes = 256 * 1024;  // a longer message is dropped whole
  static constexpr std::size_t maxBatchEvents = 500;
  static constexpr std::size_t maxBatchBytes = 512 * 1024;
  static constexpr std::size_t maxBacklogEvents = 5000;
  static constexpr std::size_t maxBacklogBytes = 4 * 1024 * 1024;

  // One recorder message: `body` as posted. Answers how many events it brought that were
  // dropped; a body that is no text holding a JSON list is ignored (0).
  std::size_t add(const std::string& key, const Json& body);
  // The next post for each tab with events, oldest events first.
  std::vector<std::pair<std::string, Json>> take();
  // Events dropped per tab since the last call, and the count reset.
  std::map<std::string, std::size_t> takeDropped();
  std::size_t waiting(const std::string& key) const;

private:
  struct Waiting {
    std::vector<std::pair<Json, std::size_t>> events;  // event and its share of the text's bytes
    std::size_t bytes = 0;
  };
  std::map<std::string, Waiting> pending_;
  std::map<std::string, std::size_t> dropped_;
};

}  // namespace orv::tool
