// The file writer's worker: texts made there, replaced while waiting, and what an empty or
// failed text leaves on disk.
#include "util/background_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <new>
#include <thread>

#include "fakes/temp_dir.h"

namespace orv {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BackgroundWriter, TextIsMadeOnTheWorkerAndNoneOrAFailureKeepsTheFile) {
  test::TempDir dir;
  const std::string kept = dir.str() + "/kept", thrown = dir.str() + "/thrown", made = dir.str() + "/made";
  dir.write("kept", "old");
  dir.write("thrown", "old");
  BackgroundWriter writer;
  std::thread::id maker;
  writer.write(kept, [] { return std::optional<std::string>(); }, 0600);
  writer.write(thrown, []() -> std::optional<std::string> { throw std::bad_alloc(); }, 0600);
  writer.write(made, [&maker] {
    maker = std::this_thread::get_id();
    return std::optional<std::string>("new");
  }, 0600);
  writer.waitIdle();
  EXPECT_EQ(slurp(kept), "old");
  EXPECT_EQ(slurp(thrown), "old");
  EXPECT_EQ(slurp(made), "new") << "a throwing text does not stop the worker";
  EXPECT_NE(maker, std::this_thread::get_id());
}

TEST(BackgroundWriter, AWaitingWriteIsReplacedButANewerEmptyTextKeepsTheOlderOne) {
  test::TempDir dir;
  const std::string first = dir.str() + "/first", a = dir.str() + "/a", b = dir.str() + "/b";
  BackgroundWriter writer;
  // Holds the worker on the first file so that the later writes wait in the queue together.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  writer.write(first, [released] {
    released.wait();
    return std::optional<std::string>("first");
  }, 0600);
  writer.write(a, std::string("a1"), 0600);
  writer.write(a, std::string("a2"), 0600);
  writer.write(b, std::string("b1"), 0600);
  writer.write(b, [] { return std::optional<std::string>(); }, 0600);
  release.set_value();
  writer.waitIdle();
  EXPECT_EQ(slurp(first), "first");
  EXPECT_EQ(slurp(a), "a2");
  EXPECT_EQ(slurp(b), "b1");
}

}  // namespace
}  // namespace orv
