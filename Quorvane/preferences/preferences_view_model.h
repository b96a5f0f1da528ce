#pragma once

#include <QObject>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shared/external_tool.h"
#include "shared/preferences.h"

class QWidget;

namespace quorvane {

// The state of the AI connection test.
struct AITestState {
  enum class Kind { success, failure, idle, testing };
  Kind kind = Kind::idle;
  int ms = 0;               // success
  std::string message;      // failure
  static AITestState idle() { return {}; }
  static AITestState testing() { return {Kind::testing, 0, {}}; }
  static AITestState success(int ms) { return {Kind::success, ms, {}}; }
  static AITestState failure(std::string message) { return {Kind::failure, 0, std::move(message)}; }
  bool operator==(const AITestState&) const = default;
};

// Whether the desktop session lets us see and arrange other windows and grab the screen.
struct SessionAccess {
  bool trusted = false;
  // Why not, for the user: what to do about it.
  std::string reason;
};

// What the published release check gives the view model: the tag, the page and whether newer,
// or the error's description.
struct ReleaseSummary {
  std::string tagName;
  QUrl htmlURL;
  bool isNewer = false;
};

// Everything the view model reaches outside itself, so the window and tests can choose.
struct PreferencesServices {
  std::function<QuorvanePreferences()> load;
  std::function<std::expected<void, std::string>(const QuorvanePreferences&)> save;
  std::function<bool()> extensionInstalled;
  // Where Files loads our module from, for the explanation.
  std::filesystem::path extensionModule;
  std::function<SessionAccess()> sessionAccess;
  // The autostart entry that makes the login item.
  std::function<std::filesystem::path()> autostartFile;
  std::function<std::vector<InstalledExternalTool>()> installedTools;
  // Runs on a worker thread.
  std::function<std::vector<InstalledExternalTool>(const std::vector<CustomAppEntry>&)> refreshTools;
  std::function<std::vector<std::string>()> templateNames;
  std::function<std::string(AIAPIProvider)> apiKey;
  std::function<std::expected<void, std::string>(const std::string& key, AIAPIProvider)> setAPIKey;
  // One probe conversation through the chosen engine; `done` runs on `context`'s thread with
  // the whole reply or the error's description, never once `context` is gone.
  using ProbeDone = std::function<void(std::expected<std::string, std::string>)>;
  std::function<void(const AIConfig&, const std::string& probe, QObject* context, ProbeDone done)> runProbe;
  using ReleaseDone = std::function<void(std::expected<ReleaseSummary, std::string>)>;
  std::function<void(QObject* context, ReleaseDone done)> checkRelease;
  std::function<std::string()> currentVersion;
  // Asks the user for an application; nothing when cancelled.
  std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::string& title)> chooseApplication;
  // Starts a new instance once this one has let go of its bus name, then ends this one; the
  // error's text when the new one could not start (this one then keeps running).
  std::function<std::expected<void, std::string>()> relaunch;
  // The hotkey names the desktop refused at the last registration.
  std::function<std::set<std::string>()> registrationFailures;
  // Where the local AI tools are looked for, ":"-separated; never waits for a login shell.
  std::function<std::string()> toolSearchPath;
};

// The preferences window's state. Every change of a setting is followed by persist(), which
// saves at once and tells the application; there is no Save or Cancel.
class PreferencesViewModel final : public QObject {
  Q_OBJECT

 public:
  using ChangeHandler = std::function<void(const QuorvanePreferences&)>;
  static constexpr int kHotkeyNoticeMs = 2200;
  static constexpr const char* kProbeText = "Reply with OK only.";

  PreferencesViewModel(PreferencesServices services, ChangeHandler onPreferencesChanged,
                       QObject* parent = nullptr);
  ~PreferencesViewModel() override;

  // The record being edited. Change it through mutablePrefs(), then persist().
  const QuorvanePreferences& prefs() const { return prefs_; }
  QuorvanePreferences& mutablePrefs() { return prefs_; }

  bool extensionEnabled() const { return extensionEnabled_; }
  bool accessibilityGranted() const { return accessibilityGranted_; }
  bool screenCaptureGranted() const { return screenCaptureGranted_; }
  // What to do while the session is not trusted.
  const std::string& sessionAccessReason() const { return sessionReason_; }
  bool launchAtLogin() const { return launchAtLogin_; }
  const std::vector<InstalledExternalTool>& installedTools() const { return installedTools_; }
  const std::vector<std::string>& customTemplates() const { return customTemplates_; }
  const std::string& apiKeyInput() const { return apiKeyInput_; }
  const AITestState& aiTestState() const { return aiTestState_; }
  const std::optional<std::string>& hotkeyNotice() const { return hotkeyNotice_; }
  const std::optional<std::string>& updateStatus() const { return updateStatus_; }
  const std::optional<QUrl>& latestReleaseURL() const { return latestReleaseURL_; }
  bool isCheckingUpdate() const { return isCheckingUpdate_; }
  bool isScanningTools() const { return isScanningTools_; }
  // A failure the window must show: a save or a key store that did not work, a chosen
  // application that cannot be used.
  const std::optional<std::string>& errorNotice() const { return errorNotice_; }
  std::set<std::string> registrationFailures() const;
  // Whether a local tool's command is found where the tools are looked for.
  bool isToolInstalled(LocalCLIProvider provider) const;
  const PreferencesServices& services() const { return services_; }

  // Saves prefs, tells the application, then announces the change.
  void persist();
  void setLaunchAtLogin(bool enabled);
  void refreshPermissions();
  void setCustomTemplates(std::vector<std::string> names);
  void refreshTemplates();
  // Re-reads the tool cache (written by the start-up scan), unless a rescan is on its way.
  void refreshInstalledTools();
  void selectProvider(AIAPIProvider provider);
  void setAPIKeyInput(std::string text);
  // Stores apiKeyInput as the current provider's key (the key field's Save and Return).
  void saveAPIKey();
  void setEngineMode(AIEngineMode mode);
  void setCLIProvider(LocalCLIProvider provider);
  void testAIConfiguration();
  void applyAITestReply(const std::string& reply, int ms);
  // none = the user cleared the shortcut.
  void setHotkey(const std::string& name, std::optional<HotkeyBinding> binding);
  void showHotkeyNotice(const std::string& text);
  // The two notices, in the current language.
  static std::string conflictNotice();
  static std::string restoredNotice();
  void resetAllHotkeys();
  void rescanTools();
  // Asks for an application (the window is the dialog's parent) and adds it.
  void addCustomApp(QWidget* dialogParent = nullptr);
  // Adds a desktop entry or an executable; false with the error notice set when it cannot be.
  bool addCustomAppAt(const std::filesystem::path& path);
  void removeCustomApp(const std::string& toolID);
  void setToolEnabled(const std::string& toolID, bool enabled);
  void setNewFileKindEnabled(const std::string& kind, bool enabled);
  void checkForUpdates();
  void relaunchApp();
  void clearErrorNotice();

  // Why the Base URL cannot take a request with the key in the field (the client's rule), in
  // the current language; nothing when it can.
  std::optional<std::string> baseURLProblem() const;

 signals:
  // Any published value changed.
  void changed();

 private:
  void announce();
  void showError(std::string text);

  PreferencesServices services_;
  QuorvanePreferences prefs_;
  bool extensionEnabled_ = false;
  bool accessibilityGranted_ = false;
  bool screenCaptureGranted_ = false;
  std::string sessionReason_;
  AppLanguage reasonLanguage_ = AppLanguage::system;
  bool launchAtLogin_ = false;
  std::vector<InstalledExternalTool> installedTools_;
  std::vector<std::string> customTemplates_;
  std::string apiKeyInput_;
  AITestState aiTestState_;
  std::optional<std::string> hotkeyNotice_;
  std::optional<std::string> updateStatus_;
  std::optional<QUrl> latestReleaseURL_;
  bool isCheckingUpdate_ = false;
  bool isScanningTools_ = false;
  std::optional<std::string> errorNotice_;
  ChangeHandler onPreferencesChanged_;
  // Tags of the newest AI test and rescan: an older one ending late is dropped.
  std::uint64_t aiTestTag_ = 0;
  std::uint64_t rescanTag_ = 0;
};

// The Base URL and model a provider starts with.
struct ProviderPreset {
  std::string baseURL;
  std::string model;
};
ProviderPreset providerPreset(AIAPIProvider provider);
// The provider's name, the same in both languages.
std::string providerDisplayName(AIAPIProvider provider);

}  // namespace quorvane
