#include "app/downloads.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>

#include "unit/app_fakes.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

TEST(Downloads, UniqueNamesNeverOverwrite) {
  TempDir dir;
  const auto in = [&](const std::string& name) { return (dir.path() / name).string(); };
  struct Case {
    std::vector<std::string> existing;
    std::string name, expected;
  } cases[] = {
      {{}, "订单.xlsx", "订单.xlsx"},
      {{"订单.xlsx"}, "订单.xlsx", "订单 (2).xlsx"},
      {{"订单.xlsx", "订单 (2).xlsx"}, "订单.xlsx", "订单 (3).xlsx"},
      {{"报表"}, "报表", "报表 (2)"},
      {{"a.b.c"}, "a.b.c", "a.b (2).c"},
      {{".bashrc"}, ".bashrc", ".bashrc (2)"},
      {{"x."}, "x.", "x. (2)"},
      {{"report.csv", "report (3).csv"}, "report.csv", "report (2).csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    for (const auto& e : c.existing) dir.write(e, "");
    EXPECT_EQ(uniqueDownloadPath(dir.str(), c.name), in(c.expected));
  }

  // A dangling link and a path another download has claimed are both taken.
  fs::create_symlink(dir.path() / "gone", dir.path() / "z.txt");
  EXPECT_EQ(uniqueDownloadPath(dir.str(), "z.txt", {in("z (2).txt")}), in("z (3).txt"));
}

TEST(Downloads, FileNamesStayInsideTheFolder) {
  struct Case {
    std::string suggested, expected;
  } cases[] = {
      {"report.csv", "report.csv"},
      {"", "下载文件"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir/", "下载文件"},
      {"..", "下载文件"},
      {"a\nb\x01.txt", "a_b_.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(downloadFileName(c.suggested), c.expected) << c.suggested;
}

TEST(Downloads, FailureMessages) {
  const std::string longPath = "/" + std::string(200, 'p');
  struct Case {
    std::optional<std::string> source;
    std::optional<std::string> destination;
    std::string expected;
  } cases[] = {
      {"http://127.0.0.1:8765/api/export?x=1", "report.csv",
       "下载失败：Connection refused（127.0.0.1/api/export，要存成 report.csv）"},
      {"https://fxg.jinritemai.com/", std::nullopt,
       "下载失败：Connection refused（fxg.jinritemai.com/）"},
      {std::nullopt, std::nullopt, "下载失败：Connection refused（）"},
      {"https://x.test/%E8%AE%A2%E5%8D%95.xlsx", std::nullopt,
       "下载失败：Connection refused（x.test/订单.xlsx）"},
      // Host and path together are cut to 120 characters.
      {"https://x.test" + longPath, std::nullopt,
       "下载失败：Connection refused（x.test" + longPath.substr(0, 114) + "）"},
  };
  for (const auto& c : cases) {
    std::optional<Url> source;
    if (c.source) source = Url::parse(*c.source);
    EXPECT_EQ(downloadFailedMessage("Connection refused", source, c.destination), c.expected);
  }
  // Characters, not bytes: 3-byte characters are not cut inside.
  std::string chinese;
  for (int i = 0; i < 130; ++i) chinese += "订";
  const std::string msg =
      downloadFailedMessage("x", Url::parse("https://x.test/" + chinese), std::nullopt);
  std::string kept;
  for (int i = 0; i < 113; ++i) kept += "订";
  EXPECT_EQ(msg, "下载失败：x（x.test/" + kept + "）");
}

class DownloadDelegate : public ::testing::Test, public DelegateFixture {
protected:
  void SetUp() override { desktop.downloads = downloads.str(); }
  std::shared_ptr<AppDelegate> start(const std::string& dataDir) {
    auto d = launch({"http://127.0.0.1:9/", dataDir});
    http.answer(0, 200, "{}");
    return d;
  }
  // The log lines the service received, decoded back into their text.
  std::vector<std::string> logged() {
    std::vector<std::string> lines;
    for (const auto* s : to("/api/native/log?msg=")) {
      const std::string& url = s->request.url;
      gchar* text = g_uri_unescape_string(url.c_str() + url.find("msg=") + 4, nullptr);
      lines.emplace_back(text ? text : "(undecodable)");
      g_free(text);
    }
    return lines;
  }
  TempDir downloads;
};

TEST_F(DownloadDelegate, OrdinaryDownloadsGoToDownloadsAndAreRevealed) {
  auto d = start(dir.str());
  // Both destinations are chosen before either file exists.
  const std::string first = d->decideDestination(1, "report.csv");
  const std::string second = d->decideDestination(2, "report.csv");
  EXPECT_EQ(first, (downloads.path() / "report.csv").string());
  EXPECT_EQ(second, (downloads.path() / "report (2).csv").string());
  downloads.write("report.csv", "a");
  d->downloadFinished(1);
  EXPECT_EQ(d->decideDestination(3, "report.csv"), (downloads.path() / "report (3).csv").string())
      << "(2) is still claimed by download 2";
  d->downloadFinished(2);
  EXPECT_EQ(desktop.revealed, (std::vector<std::string>{first, second}));
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(d->dests.size(), 1u);
}

TEST_F(DownloadDelegate, ExportsGoToTheDataFolderAndAreAnnounced) {
  auto d = start(dir.str());
  d->exportDls.insert(7);
  const std::string dest = d->decideDestination(7, "");
  EXPECT_EQ(dest, (dir.path() / "导出" / "下载文件").string());
  EXPECT_TRUE(fs::is_directory(dir.path() / "导出"));
  dir.write("导出/下载文件", "x");
  d->exportDls.insert(8);
  EXPECT_EQ(d->decideDestination(8, ""), (dir.path() / "导出" / "下载文件 (2)").string());

  d->downloadFinished(7);
  EXPECT_EQ(logged(), std::vector<std::string>{"导出文件已下载：下载文件（数据文件夹 / 导出）"});
  EXPECT_TRUE(desktop.revealed.empty());
  EXPECT_FALSE(d->exportDls.contains(7));
}

TEST_F(DownloadDelegate, ExportsWithoutADataFolderLandInDownloadsButAreStillAnnounced) {
  auto d = start("");
  d->exportDls.insert(1);
  EXPECT_EQ(d->decideDestination(1, "orders.xlsx"), (downloads.path() / "orders.xlsx").string());
  d->downloadFinished(1);
  EXPECT_EQ(logged(), std::vector<std::string>{"导出文件已下载：orders.xlsx（数据文件夹 / 导出）"});
  EXPECT_TRUE(desktop.revealed.empty());
}

TEST_F(DownloadDelegate, FailuresAreLoggedOnceAndForgotten) {
  auto d = start(dir.str());
  const auto source = Url::parse("http://127.0.0.1:9/api/export/orders");
  d->exportDls.insert(4);
  d->decideDestination(4, "orders.csv");
  d->downloadFailed(4, source, "Server error");
  d->downloadFinished(4);  // the engine reports "finished" after a failure too
  d->downloadFailed(5, source, "Cancelled");  // failed before any destination was chosen
  EXPECT_EQ(logged(),
            (std::vector<std::string>{
                "下载失败：Server error（127.0.0.1/api/export/orders，要存成 orders.csv）",
                "下载失败：Cancelled（127.0.0.1/api/export/orders）"}));
  EXPECT_TRUE(desktop.revealed.empty());
  EXPECT_TRUE(d->dests.empty());
  EXPECT_TRUE(d->exportDls.empty());
}

}  // namespace
}  // namespace orv::test
