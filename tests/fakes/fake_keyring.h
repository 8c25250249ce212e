#pragma once
// A keyring in memory for unit tests. Answers go through the scheduler (never inside the call),
// one call after another, so a VirtualScheduler's runDue() delivers them. It can be told to
// fail every call or to be locked (both answer Failed, as the real one does for a locked
// store), and items can be put in with any secret text.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/keyring.h"
#include "platform/scheduler.h"

namespace orv::test {

class FakeKeyring : public Keyring {
public:
  struct Item {
    std::string label;
    std::string secret;
  };
  struct Call {
    std::string op;  // "load", "store" or "remove"
    std::string service, account, label;
  };

  explicit FakeKeyring(Scheduler& scheduler) : scheduler_(scheduler) {}

  void load(const std::string& service, const std::string& account, KeyringDone done) override {
    calls.push_back({"load", service, account, ""});
    KeyringResult r = refused();
    if (r.status == KeyringStatus::Ok) {
      auto it = items.find({service, account});
      if (it == items.end()) r.status = KeyringStatus::Missing;
      else r.secret = it->second.secret;
    }
    answer(std::move(done), std::move(r));
  }
  void store(const std::string& service, const std::string& account, const std::string& label,
             const std::string& secret, KeyringDone done) override {
    calls.push_back({"store", service, account, label});
    KeyringResult r = refused();
    if (r.status == KeyringStatus::Ok) items[{service, account}] = Item{label, secret};
    answer(std::move(done), std::move(r));
  }
  void remove(const std::string& service, const std::string& account, KeyringDone done) override {
    calls.push_back({"remove", service, account, ""});
    KeyringResult r = refused();
    if (r.status == KeyringStatus::Ok && !items.erase({service, account})) r.status = KeyringStatus::Missing;
    answer(std::move(done), std::move(r));
  }

  int count(const std::string& op) const {
    int n = 0;
    for (const auto& c : calls) n += c.op == op;
    return n;
  }

  std::map<std::pair<std::string, std::string>, Item> items;  // (service, account)
  std::vector<Call> calls;
  bool failing = false;
  bool locked = false;

private:
  KeyringResult refused() const {
    if (locked) return {KeyringStatus::Failed, "", "the collection is locked"};
    if (failing) return {KeyringStatus::Failed, "", "no Secret Service"};
    return {KeyringStatus::Ok, "", ""};
  }
  void answer(KeyringDone done, KeyringResult result) {
    scheduler_.after(0, [done = std::move(done), result = std::move(result)] { done(result); });
  }
  Scheduler& scheduler_;
};

}  // namespace orv::test
