// GlibScheduler on the real default main context.
#include "platform/linux/glib_scheduler.h"

#include <gtest/gtest.h>

#include "fakes/spin.h"

#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::spinFor;
using test::spinUntil;

TEST(GlibScheduler, OneShotsRunLaterInDeadlineOrderAndInsertionOrderForTies) {
  GlibScheduler scheduler;
  std::vector<std::string> ran;
  scheduler.after(0.06, [&] { ran.push_back("slow"); });
  scheduler.after(0, [&] { ran.push_back("now"); });
  scheduler.after(0.02, [&] { ran.push_back("tie-1"); });
  scheduler.after(0.02, [&] { ran.push_back("tie-2"); });
  EXPECT_TRUE(ran.empty()) << "after() must never run its action inside the call";

  ASSERT_TRUE(spinUntil([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "tie-1", "tie-2", "slow"}));
}

TEST(GlibScheduler, EveryWaitsOneIntervalRepeatsAndStopsWhenCancelled) {
  GlibScheduler scheduler;
  const double start = scheduler.now();
  std::vector<double> runs;
  const auto id = scheduler.every(0.05, [&] { runs.push_back(scheduler.now()); });

  ASSERT_TRUE(spinUntil([&] { return runs.size() >= 3; }));
  EXPECT_GE(runs[0] - start, 0.045) << "the first run comes after one interval, not at once";
  EXPECT_GT(runs[1], runs[0]);

  scheduler.cancel(id);
  const auto count = runs.size();
  spinFor(0.2);
  EXPECT_EQ(runs.size(), count);
}

TEST(GlibScheduler, CancellingFromInsideCallbacks) {
  GlibScheduler scheduler;
  int repeating = 0, oneShot = 0, victim = 0;
  Scheduler::TimerId repeatingId = 0, oneShotId = 0, victimId = 0;

  repeatingId = scheduler.every(0.01, [&] {
    ++repeating;
    scheduler.cancel(repeatingId);
  });
  oneShotId = scheduler.after(0.01, [&] {
    ++oneShot;
    scheduler.cancel(oneShotId);  // already finished: ignored
    scheduler.cancel(victimId);   // still pending: must not run
  });
  victimId = scheduler.after(0.04, [&] { ++victim; });

  spinFor(0.15);
  EXPECT_EQ(repeating, 1);
  EXPECT_EQ(oneShot, 1);
  EXPECT_EQ(victim, 0);
}

TEST(GlibScheduler, StaleAndUnknownIdsNeverCancelAnotherTimer) {
  GlibScheduler scheduler;
  bool first = false;
  const auto finished = scheduler.after(0, [&] { first = true; });
  ASSERT_TRUE(spinUntil([&] { return first; }));

  int ticks = 0;
  scheduler.every(0.01, [&] { ++ticks; });
  scheduler.cancel(finished);
  scheduler.cancel(0);
  scheduler.cancel(987654321);
  EXPECT_TRUE(spinUntil([&] { return ticks >= 3; }));
}

TEST(GlibScheduler, DestroyingTheSchedulerDropsEverythingPending) {
  int ran = 0;
  {
    GlibScheduler scheduler;
    scheduler.after(0, [&] { ++ran; });
    scheduler.after(0.01, [&] { ++ran; });
    scheduler.every(0.01, [&] { ++ran; });
  }
  spinFor(0.1);
  EXPECT_EQ(ran, 0);
}

TEST(GlibScheduler, ACallbackMayDestroyItsOwnScheduler) {
  auto scheduler = std::make_unique<GlibScheduler>();
  int ran = 0, other = 0;
  scheduler->every(0.01, [&] {
    ++ran;
    scheduler.reset();
  });
  scheduler->every(0.05, [&] { ++other; });
  spinFor(0.15);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(scheduler, nullptr);
}

}  // namespace
}  // namespace orv
