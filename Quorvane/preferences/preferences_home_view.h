#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Quorvane/preferences/preferences_view_model.h"

class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPropertyAnimation;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QToolButton;

namespace quorvane {

class BusyIndicator;
class ElidingLabel;
class FixedWidthButton;
class HotkeyRecorderButton;
class PreferencesHomeView;
class SettingsSectionCard;
class StableSegmentedControl;
class SwitchRow;

// One tab's content. Built once; refresh() brings every widget in line with the view model in
// place, so a field being typed in keeps its text and cursor.
class PreferencesTab : public QWidget {
 public:
  explicit PreferencesTab(PreferencesHomeView& home);
  virtual void refresh() = 0;
  // After the first refresh: from then on changes are animated while the tab is on screen.
  void markBuilt() { built_ = true; }

 protected:
  PreferencesViewModel& viewModel();
  bool animatesChanges() const { return built_ && isVisible(); }
  PreferencesHomeView& home_;

 private:
  bool built_ = false;
};

// One line of the permissions card.
class PermissionRow final : public QWidget {
 public:
  explicit PermissionRow(QWidget* parent);
  void setState(bool granted, const std::string& title, const std::string& subtitle,
                const std::string& buttonTitle);
  std::function<void()> action;

  bool granted() const { return granted_; }
  QLabel& title() { return *title_; }
  QLabel& badge() { return *badge_; }
  QPushButton& button() { return *button_; }

 private:
  bool granted_ = false;
  std::optional<bool> drawnMark_;
  QLabel* mark_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* badge_ = nullptr;
  QPushButton* button_ = nullptr;
};

class GeneralTab final : public PreferencesTab {
 public:
  GeneralTab(PreferencesHomeView& home, std::string appName);
  void refresh() override;

  std::array<SettingsSectionCard*, 3> cards{};
  std::array<PermissionRow*, 3> permissionRows{};
  QWidget* relaunchRow = nullptr;
  QWidget* relaunchDivider = nullptr;
  QLabel* relaunchText = nullptr;
  QPushButton* relaunchButton = nullptr;
  QLabel* languageLabel = nullptr;
  StableSegmentedControl* language = nullptr;
  SwitchRow* launchAtLogin = nullptr;
  SwitchRow* menuBarIcon = nullptr;
  SwitchRow* toastHUD = nullptr;
  QLabel* updateStatus = nullptr;
  QLabel* downloadLink = nullptr;
  FixedWidthButton* checkUpdates = nullptr;

 private:
  void explainExtension();
  void explainSessionAccess();
  std::string appName_;
  QHBoxLayout* languageRow_ = nullptr;
};

class ContextMenuTab final : public PreferencesTab {
 public:
  explicit ContextMenuTab(PreferencesHomeView& home);
  void refresh() override;

  SettingsSectionCard* menuCard = nullptr;
  SettingsSectionCard* kindsCard = nullptr;
  std::vector<QCheckBox*> menuSwitches;  // display order
  std::vector<QCheckBox*> kindSwitches;  // kind order
};

// One shortcut line.
class HotkeyRow final : public QWidget {
 public:
  HotkeyRow(PreferencesHomeView& home, std::string hotkeyName, QWidget* parent);
  void refresh(const std::string& title, const std::string& subtitle, bool notRegistered);
  const std::string& hotkeyName() const { return name_; }
  HotkeyRecorderButton& recorder() { return *recorder_; }
  QLabel& warning() { return *warning_; }
  QLabel& title() { return *title_; }

 private:
  PreferencesHomeView& home_;
  std::string name_;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* warning_ = nullptr;
  HotkeyRecorderButton* recorder_ = nullptr;
};

class HotkeysTab final : public PreferencesTab {
 public:
  explicit HotkeysTab(PreferencesHomeView& home);
  void refresh() override;

  QLabel* hint = nullptr;
  QLabel* notice = nullptr;
  QPushButton* resetDefaults = nullptr;
  SettingsSectionCard* captureCard = nullptr;
  SettingsSectionCard* windowCard = nullptr;
  SwitchRow* captureSwitch = nullptr;
  SwitchRow* copySwitch = nullptr;
  SwitchRow* windowSwitch = nullptr;
  QLabel* gapLabel = nullptr;
  QSlider* gapSlider = nullptr;
  QWidget* captureLines = nullptr;  // shown while capture hotkeys are on
  QWidget* aiLine = nullptr;        // and the AI engine too
  QWidget* windowLines = nullptr;
  QLabel* translationHeading = nullptr;
  QLabel* translationNote = nullptr;
  std::vector<HotkeyRow*> rows;  // the 22 lines in order

 private:
 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The notice comes and goes with an opacity transition.
  void fadeNotice(bool shown);
  void showGroup(QWidget& group, bool shown);
  void reserveHeaderHeight();
  QHBoxLayout* header_ = nullptr;
  bool noticeShown_ = false;
  QPointer<QPropertyAnimation> noticeFade_;
};

class AppsTab final : public PreferencesTab {
 public:
  explicit AppsTab(PreferencesHomeView& home);
  void refresh() override;

  QLabel* header = nullptr;
  QPushButton* addApp = nullptr;
  FixedWidthButton* rescan = nullptr;
  QListWidget* list = nullptr;
  // The line widgets, by tool id.
  struct Line {
    QLabel* icon = nullptr;
    QLabel* name = nullptr;
    QLabel* badge = nullptr;
    QPushButton* remove = nullptr;
    QCheckBox* enabled = nullptr;
  };
  std::map<std::string, Line> lines;

 private:
  void rebuildList();
  std::vector<InstalledExternalTool> shownTools_;
};

class AIEngineTab final : public PreferencesTab {
 public:
  explicit AIEngineTab(PreferencesHomeView& home);
  void refresh() override;

  SettingsSectionCard* engineCard = nullptr;
  SwitchRow* engineSwitch = nullptr;
  QWidget* modeRow = nullptr;
  QLabel* modeLabel = nullptr;
  StableSegmentedControl* mode = nullptr;
  SettingsSectionCard* apiCard = nullptr;
  QLabel* providerLabel = nullptr;
  QComboBox* provider = nullptr;
  QLineEdit* baseURL = nullptr;
  ElidingLabel* baseURLProblem = nullptr;
  QLabel* modelLabel = nullptr;
  QLineEdit* model = nullptr;
  QWidget* keyRow = nullptr;
  QLineEdit* apiKey = nullptr;
  QPushButton* saveKey = nullptr;
  SettingsSectionCard* toolCard = nullptr;
  QLabel* toolLabel = nullptr;
  std::vector<QRadioButton*> tools;  // LocalCLIProvider order
  // One test row per card.
  struct TestRow {
    FixedWidthButton* button = nullptr;
    QLabel* status = nullptr;
  };
  TestRow apiTest, toolTest;

 private:
  void refreshTestRow(TestRow& row);
  // The API or the tool card, or none while the engine is off.
  void showCard(SettingsSectionCard* card);
  SettingsSectionCard* shownCard_ = nullptr;
  QHBoxLayout* modeLine_ = nullptr;
};

class TemplatesTab final : public PreferencesTab {
 public:
  explicit TemplatesTab(PreferencesHomeView& home);
  void refresh() override;

  QLabel* title = nullptr;
  QLabel* note = nullptr;
  QPushButton* openFolder = nullptr;
  QListWidget* list = nullptr;
  QWidget* emptyNote = nullptr;
  QLabel* emptyText = nullptr;
};

// The root of the preferences window: header, divider and the six tabs.
class FittingTabStyle;

class PreferencesHomeView final : public QWidget {
 public:
  PreferencesHomeView(PreferencesViewModel& viewModel, QWidget* parent);

  PreferencesViewModel& viewModel() { return viewModel_; }
  // The one way the buttons run a view-model operation.
  void performOnViewModel(const std::function<void(PreferencesViewModel&)>& operation) {
    operation(viewModel_);
  }
  // Brings every text and control in line with the view model.
  void refresh();

  QTabWidget& tabs() { return *tabs_; }
  QLabel& tagline() { return *tagline_; }
  QLabel& version() { return *version_; }
  QLabel& errorNotice() { return *errorText_; }
  // Each tab's content is built the first time it is shown or asked for: the window comes up
  // sooner with the other five still unbuilt.
  GeneralTab& general();
  ContextMenuTab& contextMenu();
  HotkeysTab& hotkeys();
  AppsTab& apps();
  AIEngineTab& aiEngine();
  TemplatesTab& templates();
  bool isTabBuilt(int index) const { return contents_[std::size_t(index)] != nullptr; }

  static std::string taglineText();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  PreferencesTab* ensureTab(int index);
  // Narrows the tabs' side padding when the six labels would not fit the window's width, so
  // every tab shows whole instead of behind scroll arrows.
  void fitTabs(bool labelsChanged);

  PreferencesViewModel& viewModel_;
  std::array<QWidget*, 6> holders_{};
  std::array<PreferencesTab*, 6> contents_{};
  QLabel* name_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* tagline_ = nullptr;
  QWidget* errorBar_ = nullptr;
  QLabel* errorText_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  FittingTabStyle* tabStyle_ = nullptr;
  int naturalTabsWidth_ = 0;
  GeneralTab* general_ = nullptr;
  ContextMenuTab* contextMenu_ = nullptr;
  HotkeysTab* hotkeys_ = nullptr;
  AppsTab* apps_ = nullptr;
  AIEngineTab* aiEngine_ = nullptr;
  TemplatesTab* templates_ = nullptr;
};

}  // namespace quorvane
