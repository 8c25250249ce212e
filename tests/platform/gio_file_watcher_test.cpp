// The file watch over GFileMonitor: a port file written in place, renamed into place, removed,
// and a watch that has ended.
#include "platform/linux/gio_file_watcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fakes/spin.h"
#include "fakes/temp_dir.h"

namespace orv::test {
namespace {

TEST(GioFileWatcher, ReportsTheFileAppearingChangingAndGoingUntilTheWatchEnds) {
  TempDir dir;
  const std::string path = (dir.path() / ".port").string();
  GioFileWatcher watcher;
  int events = 0;
  auto watch = watcher.watch(path, [&] { ++events; });
  ASSERT_TRUE(watch) << "a file that does not exist yet can be watched";

  dir.write(".port", "9000");  // created and written in place
  EXPECT_TRUE(spinUntil([&] { return events > 0; }, 5));

  // Written elsewhere and renamed over it, as careful writers do.
  dir.write(".port.tmp", "9001");
  int before = events;
  std::filesystem::rename(dir.path() / ".port.tmp", path);
  EXPECT_TRUE(spinUntil([&] { return events > before; }, 5));

  before = events;
  std::filesystem::remove(path);
  EXPECT_TRUE(spinUntil([&] { return events > before; }, 5));

  // A watch that has ended calls nothing, and a change to another file is not reported.
  watch.reset();
  before = events;
  dir.write(".port", "9002");
  dir.write(".instance", "key");
  spinFor(0.5);
  EXPECT_EQ(events, before);
}

TEST(GioFileWatcher, AWatchMayEndItselfFromItsOwnReport) {
  TempDir dir;
  const std::string path = (dir.path() / ".port").string();
  GioFileWatcher watcher;
  int events = 0;
  std::unique_ptr<FileWatch> watch;
  watch = watcher.watch(path, [&] {
    ++events;
    watch.reset();
  });
  dir.write(".port", "9000");
  EXPECT_TRUE(spinUntil([&] { return events > 0; }, 5));
  spinFor(0.3);
  EXPECT_EQ(events, 1);
}

}  // namespace
}  // namespace orv::test
