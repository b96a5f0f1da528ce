#include "Quorvane/app/hidden_files_toggle.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include "tests/support/files_settings.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

using HiddenFilesToggle::ToggleError;
using HiddenFilesToggle::localizedDescription;

// Schemas that are there but unusable for the switch.
constexpr const char* kUnusableSchemas = R"(
  <schema id="local.quorvane.test.WrongType" path="/local/quorvane/test/wrong-type/">
    <key name="show-hidden" type="s"><default>'yes'</default></key>
  </schema>
  <schema id="local.quorvane.test.Relocatable">
    <key name="show-hidden" type="b"><default>true</default></key>
  </schema>
)";

class HiddenFilesTest : public ::testing::Test {
 protected:
  std::string mirror() const { return testing::readFile(env_.sharedFolder() / "hidden_files_state"); }

  testing::IsolatedEnvironment env_;
  testing::FilesSettings files_{kUnusableSchemas};
  testing::ScopedEnv language_{"LANGUAGE", "en"};
};

TEST_F(HiddenFilesTest, ToggleFlipsTheSettingAndWritesTheMirror) {
  EXPECT_FALSE(HiddenFilesToggle::isShowingHiddenFiles());

  auto shown = HiddenFilesToggle::toggle();
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(*shown);
  EXPECT_TRUE(files_.showHidden());
  EXPECT_TRUE(HiddenFilesToggle::isShowingHiddenFiles());
  EXPECT_EQ(mirror(), "1");

  auto hidden = HiddenFilesToggle::toggle();
  ASSERT_TRUE(hidden.has_value());
  EXPECT_FALSE(*hidden);
  EXPECT_FALSE(files_.showHidden());
  EXPECT_EQ(mirror(), "0");
}

TEST_F(HiddenFilesTest, ReadsAChangeMadeInFiles) {
  files_.setShowHidden(true);
  EXPECT_TRUE(HiddenFilesToggle::isShowingHiddenFiles());
  HiddenFilesToggle::writeState();
  EXPECT_EQ(mirror(), "1");
}

TEST_F(HiddenFilesTest, RefusedWriteRestoresAndMirrorsTheSetting) {
  // The null backend refuses every write, as a locked-down key does.
  GSettingsBackend* locked = g_null_settings_backend_new();
  const HiddenFilesSetting setting{.backend = locked};
  HiddenFilesToggle::writeState(true);
  ASSERT_EQ(mirror(), "1");

  auto result = HiddenFilesToggle::toggle(setting);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ToggleError::preferenceWriteFailed);
  EXPECT_FALSE(HiddenFilesToggle::isShowingHiddenFiles(setting));
  EXPECT_EQ(mirror(), "0");
  g_object_unref(locked);
}

TEST_F(HiddenFilesTest, UnusableSchemasAreErrorsNotAborts) {
  const HiddenFilesSetting settings[] = {
      {.schemaID = "local.quorvane.test.Absent"},
      {.schemaID = "org.gtk.gtk4.Settings.FileChooser", .key = "no-such-key"},
      {.schemaID = "local.quorvane.test.WrongType"},
      {.schemaID = "local.quorvane.test.Relocatable"},
  };
  for (const auto& setting : settings) {
    EXPECT_FALSE(HiddenFilesToggle::isShowingHiddenFiles(setting)) << setting.schemaID;
    auto result = HiddenFilesToggle::toggle(setting);
    ASSERT_FALSE(result.has_value()) << setting.schemaID;
    EXPECT_EQ(localizedDescription(result.error()),
              "Could not update Files\u2019 hidden files setting.");
    EXPECT_EQ(mirror(), "0");
  }
}

TEST_F(HiddenFilesTest, ErrorTextInChinese) {
  testing::ScopedEnv chinese("LANGUAGE", "zh_CN");
  EXPECT_EQ(localizedDescription(ToggleError::preferenceWriteFailed),
            "无法更新 Files 的隐藏文件设置。");
}

TEST_F(HiddenFilesTest, MirrorFailureIsIgnored) {
  // The support folder cannot be created under a plain file.
  testing::TempDir dir;
  testing::ScopedEnv data("XDG_DATA_HOME", dir.write("file", "x").string());
  HiddenFilesToggle::writeState(true);
  auto shown = HiddenFilesToggle::toggle();
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(*shown);
}

}  // namespace
}  // namespace quorvane
