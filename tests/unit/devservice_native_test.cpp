// The stand-in's control of the upload-files and offline-script replies: what a
// control body may say, and what the replies are once it has said it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../devservice/native_control.h"
#include "../../devservice/scenario.h"

namespace orvdev {
namespace {

TEST(DevserviceNative, RefusesFaultyControlBodiesNamingTheProblem) {
  const std::string longPath(maxUploadPath + 1, 'a');
  json tooManyFiles = {{"upload_files", {{"fxg", json::array()}}}};
  for (std::size_t i = 0; i <= maxUploadFiles; ++i) tooManyFiles["upload_files"]["fxg"].push_back("/f");
  json tooManyTabs = {{"upload_files", json::object()}};
  for (std::size_t i = 0; i <= maxUploadTabs; ++i) tooManyTabs["upload_files"]["t" + std::to_string(i)] = json::array();

  const std::vector<std::pair<json, std::string>> cases = {
      {json::array(), "expected an object"},
      {"offline", "expected an object"},
      {{{"offline", true}}, "offline: expected"},
      {{{"offline", "sometimes"}}, "offline: expected"},
      {{{"upload_files", json::array({"/a"})}}, "upload_files: expected an object"},
      {{{"upload_files", {{"fxg", "/a.png"}}}}, "upload_files.\"fxg\": expected a list"},
      {{{"upload_files", {{"fxg", {1, 2}}}}}, "upload_files.\"fxg\": expected file paths"},
      {{{"upload_files", {{"fxg", {"/a", nullptr}}}}}, "expected file paths"},
      {{{"upload_files", {{"fxg", {""}}}}}, "expected file paths"},
      {{{"upload_files", {{"fxg", {std::string("/a\0b", 4)}}}}}, "expected file paths"},
      {{{"upload_files", {{"fxg", {longPath}}}}}, "expected file paths"},
      {{{"upload_files", {{"", {"/a"}}}}}, "expected a tab key"},
      {tooManyFiles, "at most 100 files"},
      {tooManyTabs, "at most 64 tabs"},
      {{{"uploads", {{"fxg", {"/a"}}}}}, "unknown key \"uploads\""},
  };
  for (const auto& [body, fragment] : cases) {
    const std::string err = nativeControlError(body);
    EXPECT_NE(err.find(fragment), std::string::npos) << body.dump().substr(0, 200) << " gave: " << err;
  }
  EXPECT_EQ(nativeControlError(json::object()), "");
  EXPECT_EQ(nativeControlError({{"upload_files", {{"*", json::array()}}}, {"offline", "none"}}), "");

  // The same check guards the scenario's "native", which then leaves nothing in force.
  ParsedScenario p = parseScenarioText(R"({"native": {"offline": 3}})");
  EXPECT_FALSE(p.scenario);
  EXPECT_NE(p.error.find("native: offline"), std::string::npos) << p.error;
  p = parseScenarioText(R"({"native": {"upload_files": {"fxg": ["/a.png"]}}})");
  ASSERT_TRUE(p.scenario) << p.error;
  EXPECT_EQ(p.scenario->native["upload_files"]["fxg"][0], "/a.png");
}

TEST(DevserviceNative, AnswersEachTabItsFilesAndTheChosenOfflineScript) {
  NativeControl c;
  // Defaults: nothing prepared, and the script that takes the demo desk offline.
  EXPECT_EQ(c.uploadFiles("fxg"), json({{"files", json::array()}}));
  const std::string demo = c.offlineScript()["js"].get<std::string>();
  EXPECT_NE(demo.find("setStatus('offline')"), std::string::npos) << demo;

  c.apply({{"upload_files", {{"fxg", {"/p/1.png", "/p/2.png"}}, {"*", {"/p/any.png"}}}}});
  EXPECT_EQ(c.uploadFiles("fxg")["files"], json({"/p/1.png", "/p/2.png"})) << "in the order given";
  EXPECT_EQ(c.uploadFiles("tb")["files"], json({"/p/any.png"})) << "a tab without a list takes \"*\"";
  EXPECT_EQ(c.uploadFiles("")["files"], json({"/p/any.png"}));

  // A body without upload_files keeps them; a new list replaces every list.
  c.apply({{"offline", "never"}});
  EXPECT_EQ(c.uploadFiles("fxg")["files"].size(), 2u);
  const std::string never = c.offlineScript()["js"].get<std::string>();
  EXPECT_NE(never, demo);
  EXPECT_EQ(never.find("setStatus"), std::string::npos) << "the never-confirming script must leave the desk alone";
  c.apply({{"upload_files", {{"pdd", {"/p/3.png"}}}}});
  EXPECT_EQ(c.uploadFiles("fxg")["files"], json::array());
  EXPECT_EQ(c.uploadFiles("pdd")["files"], json({"/p/3.png"}));

  c.apply({{"offline", "none"}});
  EXPECT_EQ(c.offlineScript(), json({{"js", ""}}));
  EXPECT_EQ(c.snapshot()["offline"], "none");
}

}  // namespace
}  // namespace orvdev
