#include "Quorvane/app/hidden_files_toggle.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using HiddenFilesToggle::ToggleError;
using HiddenFilesToggle::localizedDescription;

constexpr const char* kSchemas = R"(<schemalist>
  <schema id="org.gtk.gtk4.Settings.FileChooser" path="/org/gtk/gtk4/settings/file-chooser/">
    <key name="show-hidden" type="b"><default>false</default></key>
  </schema>
  <schema id="local.quorvane.test.WrongType" path="/local/quorvane/test/wrong-type/">
    <key name="show-hidden" type="s"><default>'yes'</default></key>
  </schema>
  <schema id="local.quorvane.test.Relocatable">
    <key name="show-hidden" type="b"><default>true</default></key>
  </schema>
</schemalist>
)";

// Files' schema (a test copy, so the machine's GTK is not needed) in a private schema folder,
// over the in-memory settings backend. GLib reads both variables once per process, and every
// test runs in its own process.
class HiddenFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    schemas_.write("test.gschema.xml", kSchemas);
    const std::string folder = schemas_.path().string();
    const char* argv[] = {"glib-compile-schemas", folder.c_str(), nullptr};
    gint status = 1;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, nullptr, nullptr, &status, nullptr));
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "local.quorvane.test.WrongType", TRUE)
               : nullptr;
    ASSERT_NE(schema, nullptr) << "GLib read its schema folders before this test set them";
    g_settings_schema_unref(schema);
  }

  std::string mirror() const { return testing::readFile(env_.sharedFolder() / "hidden_files_state"); }

  bool storedValue() {
    GSettings* settings = g_settings_new("org.gtk.gtk4.Settings.FileChooser");
    const bool value = g_settings_get_boolean(settings, "show-hidden");
    g_object_unref(settings);
    return value;
  }

  testing::IsolatedEnvironment env_;
  testing::TempDir schemas_;
  testing::ScopedEnv schemaDir_{"GSETTINGS_SCHEMA_DIR", schemas_.path().string()};
  testing::ScopedEnv backend_{"GSETTINGS_BACKEND", "memory"};
  testing::ScopedEnv language_{"LANGUAGE", "en"};
};

TEST_F(HiddenFilesTest, ToggleFlipsTheSettingAndWritesTheMirror) {
  EXPECT_FALSE(HiddenFilesToggle::isShowingHiddenFiles());

  auto shown = HiddenFilesToggle::toggle();
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(*shown);
  EXPECT_TRUE(storedValue());
  EXPECT_TRUE(HiddenFilesToggle::isShowingHiddenFiles());
  EXPECT_EQ(mirror(), "1");

  auto hidden = HiddenFilesToggle::toggle();
  ASSERT_TRUE(hidden.has_value());
  EXPECT_FALSE(*hidden);
  EXPECT_FALSE(storedValue());
  EXPECT_EQ(mirror(), "0");
}

TEST_F(HiddenFilesTest, ReadsAChangeMadeInFiles) {
  GSettings* settings = g_settings_new("org.gtk.gtk4.Settings.FileChooser");
  g_settings_set_boolean(settings, "show-hidden", TRUE);
  g_object_unref(settings);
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
