/*
 * Drives the hidden-files switch against test GSettings schemas and checks two places after each
 * step: the setting itself and the small state file that mirrors it as "1" or "0". The setting
 * decides; the state file is consulted for the menu title when the schema is absent. A toggle
 * returns the new value or an error, and the mirror is rewritten after a failed toggle too. The
 * menu test joins both ends, building the real background menu before and after each toggle.
 */
#include "Quorvane/app/hidden_files_toggle.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <fstream>

#include "extension/menu_model.h"
#include "tests/support/files_settings.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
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

// Members are built in declaration order, so the isolated environment exists before the settings
// and the language are set up, and it is torn down last.
class HiddenFilesTest : public ::testing::Test {
 protected:
  // Reads the file again on each call, so a test sees what the latest toggle or writeState left
  // there.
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

  // The second toggle starts from the value the first one stored, so the pair covers both
  // directions: false to true with "1", then true to false with "0".
  auto hidden = HiddenFilesToggle::toggle();
  ASSERT_TRUE(hidden.has_value());
  EXPECT_FALSE(*hidden);
  EXPECT_FALSE(files_.showHidden());
  EXPECT_EQ(mirror(), "0");
}

TEST_F(HiddenFilesTest, ReadsAChangeMadeInFiles) {
  files_.setShowHidden(true);
  EXPECT_TRUE(HiddenFilesToggle::isShowingHiddenFiles());
  // Without an argument, writeState takes the value from the setting, so the true set just above
  // becomes "1" although no toggle ran.
  HiddenFilesToggle::writeState();
  EXPECT_EQ(mirror(), "1");
}

TEST_F(HiddenFilesTest, RefusedWriteRestoresAndMirrorsTheSetting) {
  // The null backend refuses every write, as a locked-down key does.
  GSettingsBackend* locked = g_null_settings_backend_new();
  const HiddenFilesSetting setting{.backend = locked};
  // Puts "1" in the mirror beforehand, at odds with the setting. The "0" expected at the end can
  // then only come from the failed toggle writing back the value that still holds.
  HiddenFilesToggle::writeState(true);
  ASSERT_EQ(mirror(), "1");

  auto result = HiddenFilesToggle::toggle(setting);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ToggleError::preferenceWriteFailed);
  EXPECT_FALSE(HiddenFilesToggle::isShowingHiddenFiles(setting));
  EXPECT_EQ(mirror(), "0");
  // The setting holds this backend as a plain pointer, so the reference is dropped only after the
  // last call that uses it.
  g_object_unref(locked);
}

TEST_F(HiddenFilesTest, UnusableSchemasAreErrorsNotAborts) {
  // Each entry would break a plain GSettings call in its own way: no such schema, no such key, a
  // string where a boolean is read, and a relocatable schema that has no path of its own. GLib
  // treats such mistakes as programmer errors and may end the process, so they must be caught
  // before the setting is opened or read.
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
    // No mirror exists before the first round, so a failed toggle must itself write "0", the value
    // reported for an unreadable setting.
    EXPECT_EQ(mirror(), "0");
  }
}

// Files' menu item and the switch behind it follow what Files shows, whatever the state file
// says: Ctrl+H in Files changes the setting and nothing of ours.
TEST_F(HiddenFilesTest, TheMenuTitleAndTheToggleFollowFilesSetting) {
  const HiddenFilesSetting absent{.schemaID = "local.quorvane.test.Absent"};
  struct Row {
    std::optional<bool> setting;       // nothing: Files' schema is not installed
    std::optional<std::string> state;  // the state file, nothing: never written
    std::string title;
    std::optional<bool> toggled;  // nothing: the switch fails
  };
  // With a setting present, the title and the toggle result depend on it alone: true with state
  // "0" still gives "Hide" and toggles to false. With the schema absent, the title falls back to
  // the state file, "1" giving "Hide" and "0" giving "Show", while the toggle fails.
  const Row rows[] = {
      {true, "1", "Hide Hidden Files…", false},
      {true, "0", "Hide Hidden Files…", false},
      {false, "1", "Show Hidden Files…", true},  // hidden again with Ctrl+H
      {false, "0", "Show Hidden Files…", true},
      {true, std::nullopt, "Hide Hidden Files…", false},
      {std::nullopt, "1", "Hide Hidden Files…", std::nullopt},
      {std::nullopt, "0", "Show Hidden Files…", std::nullopt},
  };
  const fs::path folder = env_.root();
  const fs::path stateFile = env_.sharedFolder() / "hidden_files_state";
  // Builds the menu anew and looks one level down, among the children of the top entries. The two
  // placeholder strings match no expected title, so a missing menu or item shows up as a readable
  // mismatch.
  auto title = [&](const HiddenFilesSetting& setting) -> std::string {
    StoreMenuSources sources(setting);
    const auto menu = buildMenu(MenuKind::background, {ItemLocation::file(folder, true)}, sources);
    if (!menu) return "<no menu>";
    for (const auto& top : menu->entries) {
      for (const auto& entry : top.children) {
        if (entry.title.find("Hidden Files") != std::string::npos) return entry.title;
      }
    }
    return "<no item>";
  };
  for (const Row& row : rows) {
    // to_string turns the bool into a digit, so labels read like "1/0" or "absent/1".
    const std::string label = (row.setting ? std::to_string(*row.setting) : "absent") + "/" +
                              row.state.value_or("none");
    const HiddenFilesSetting setting = row.setting ? HiddenFilesSetting{} : absent;
    if (row.setting) files_.setShowHidden(*row.setting);
    fs::create_directories(env_.sharedFolder());
    // The toggle of the previous row left its own mirror behind; without the removal, the row with
    // no state file would start with one.
    fs::remove(stateFile);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // menu is built.
    if (row.state) std::ofstream(stateFile) << *row.state;

    EXPECT_EQ(title(setting), row.title) << label;
    const auto toggled = HiddenFilesToggle::toggle(setting);
    EXPECT_EQ(toggled.has_value(), row.toggled.has_value()) << label;
    // The expectation above reports a mismatch but does not stop the test, so both optionals are
    // checked before either is dereferenced.
    if (!toggled || !row.toggled) continue;
    EXPECT_EQ(*toggled, *row.toggled) << label;
    EXPECT_EQ(files_.showHidden(), *row.toggled) << label;
    EXPECT_EQ(title(setting), *toggled ? "Hide Hidden Files…" : "Show Hidden Files…") << label;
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
  // The data directory now points at a plain file, so no folder can be created below it.
  testing::ScopedEnv data("XDG_DATA_HOME", dir.write("file", "x").string());
  HiddenFilesToggle::writeState(true);
  // The setting does not live in that folder, so the flip must succeed even though its mirror
  // cannot be written.
  auto shown = HiddenFilesToggle::toggle();
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(*shown);
}

}  // namespace
}  // namespace quorvane
