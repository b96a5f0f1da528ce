/*
 * Keeps the state behind a preferences window: the settings record, values read from outside
 * through the service callbacks, and the progress of background work. Methods that edit the record
 * go through persist(), which saves it, calls the change handler and emits changed(). The AI test,
 * tool rescan and release check answer later, so their callbacks first check through a QPointer
 * that the view model still exists. The test and rescan also compare a tag, which lets only the
 * newest one write its result. The state has no lock: the rescan's worker gets copies, and its
 * result is stored back on the GUI thread.
 */
#include "Quorvane/preferences/preferences_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <unistd.h>

#include "Quorvane/ai/ai_client.h"
#include "Quorvane/ai/tool_path.h"
#include "Quorvane/preferences/login_item.h"
#include "platform/desktop/desktop_entry.h"
#include "shared/hotkey_id.h"
#include "shared/localization.h"
#include "shared/raw_enum.h"
#include "shared/text.h"

namespace quorvane {

namespace fs = std::filesystem;

// A custom provider starts from the OpenAI values by a second call of this function. The return
// after the switch is reached only by a value outside the enum, such as one cast from a bad
// number, and falls back to DeepSeek. The switch has no default label, so a compiler can warn when
// a new provider is left out.
ProviderPreset providerPreset(AIAPIProvider provider) {
  switch (provider) {
    case AIAPIProvider::deepseek: return {"https://api.deepseek.com/v1", "deepseek-chat"};
    case AIAPIProvider::openai: return {"https://api.openai.com/v1", "gpt-4o-mini"};
    case AIAPIProvider::volcengine:
      return {"https://ark.cn-beijing.volces.com/api/v3", "doubao-1-5-pro-32k-250115"};
    case AIAPIProvider::dashscope:
      return {"https://dashscope.aliyuncs.com/compatible-mode/v1", "qwen-plus"};
    case AIAPIProvider::gemini:
      return {"https://generativelanguage.googleapis.com/v1beta/openai", "gemini-2.5-flash"};
    case AIAPIProvider::ollama: return {"http://127.0.0.1:11434/v1", "qwen2.5:7b"};
    case AIAPIProvider::custom: return providerPreset(AIAPIProvider::openai);
  }
  return providerPreset(AIAPIProvider::deepseek);
}

// A value outside the enum gives an empty name, unlike providerPreset(), which falls back to a
// real provider.
std::string providerDisplayName(AIAPIProvider provider) {
  switch (provider) {
    case AIAPIProvider::deepseek: return "DeepSeek";
    case AIAPIProvider::openai: return "OpenAI";
    case AIAPIProvider::volcengine: return "火山方舟 (Doubao)";
    case AIAPIProvider::dashscope: return "阿里云百炼 (Qwen)";
    case AIAPIProvider::gemini: return "Google Gemini";
    case AIAPIProvider::ollama: return "Ollama (本地)";
    case AIAPIProvider::custom: return "自定义 OpenAI 兼容";
  }
  return {};
}

// Checked afresh on each call against the record and the key field, so the answer follows the
// user's typing before anything is saved.
std::optional<std::string> PreferencesViewModel::baseURLProblem() const {
  // The key a test would send: the one in the field, as it is stored.
  auto usable = checkEndpoint(prefs_.ai.baseURL, trimWhitespaceAndNewlines(apiKeyInput_));
  if (usable) return std::nullopt;
  return usable.error().localizedDescription();
}

// Takes a first reading of everything without emitting changed(). The body has to use services_,
// because the parameter was moved from in the initializer list.
PreferencesViewModel::PreferencesViewModel(PreferencesServices services, ChangeHandler onPreferencesChanged,
                                           QObject* parent)
    : QObject(parent), services_(std::move(services)) {
  // One reading serves all three values below, so the flags and the reason cannot come from
  // different moments. Both granted flags mirror the single trusted value.
  const SessionAccess access = services_.sessionAccess();
  extensionEnabled_ = services_.extensionInstalled();
  accessibilityGranted_ = access.trusted;
  screenCaptureGranted_ = access.trusted;
  sessionReason_ = access.reason;
  launchAtLogin_ = isLoginItemEnabled(services_.autostartFile());
  installedTools_ = services_.installedTools();
  customTemplates_ = services_.templateNames();
  // The record must be loaded before the next two lines, which take the language and the provider
  // from it.
  prefs_ = services_.load();
  reasonLanguage_ = prefs_.language;
  apiKeyInput_ = services_.apiKey(prefs_.ai.apiProvider);
  onPreferencesChanged_ = std::move(onPreferencesChanged);
}

PreferencesViewModel::~PreferencesViewModel() = default;

void PreferencesViewModel::announce() { emit changed(); }

// Replaces an earlier notice, so only the latest error is kept. It saves nothing.
void PreferencesViewModel::showError(std::string text) {
  errorNotice_ = std::move(text);
  announce();
}

// Announces only if there was a notice to drop, so repeated calls stay silent.
void PreferencesViewModel::clearErrorNotice() {
  if (!errorNotice_) return;
  errorNotice_.reset();
  announce();
}

// The order is save, notice, session text, handler, signal. Listeners of changed() therefore find
// the notice and the reason up to date and the application already told. A failed save does not
// stop the later steps.
void PreferencesViewModel::persist() {
  if (auto saved = services_.save(prefs_); !saved) {
    // The record in memory still applies; the user must know it will not survive a restart.
    errorNotice_ = localized("设置未能保存：", "Settings could not be saved: ") + saved.error();
  } else if (errorNotice_) {
    errorNotice_.reset();
  }
  if (prefs_.language != reasonLanguage_) {
    // The session's reason is a text: read it again in the new language.
    reasonLanguage_ = prefs_.language;
    // Only the text is taken from this reading; the granted flags wait for refreshPermissions().
    sessionReason_ = services_.sessionAccess().reason;
  }
  // The handler is optional: calling an empty std::function would throw.
  if (onPreferencesChanged_) onPreferencesChanged_(prefs_);
  announce();
}

// The login item lives in its autostart entry and not in the record, so persist() is not called.
// The state is read back from the entry instead of copied from `enabled`, so after a failure the
// switch shows what is really there.
void PreferencesViewModel::setLaunchAtLogin(bool enabled) {
  const fs::path entry = services_.autostartFile();
  auto result = setLoginItemEnabled(entry, enabled);
  launchAtLogin_ = isLoginItemEnabled(entry);
  if (!result) errorNotice_ = result.error();
  announce();
}

// Reads the outside state again and emits changed() at most once, and only for a difference. If
// just the login item was switched elsewhere, the comparison below finds the rest equal and the
// early branch announces it.
void PreferencesViewModel::refreshPermissions() {
  const bool login = isLoginItemEnabled(services_.autostartFile());
  const bool loginChanged = login != launchAtLogin_;
  launchAtLogin_ = login;
  const bool extension = services_.extensionInstalled();
  const SessionAccess access = services_.sessionAccess();
  if (extension == extensionEnabled_ && access.trusted == accessibilityGranted_ &&
      access.trusted == screenCaptureGranted_ && access.reason == sessionReason_) {
    if (loginChanged) announce();
    return;
  }
  extensionEnabled_ = extension;
  accessibilityGranted_ = access.trusted;
  screenCaptureGranted_ = access.trusted;
  sessionReason_ = access.reason;
  announce();
}

// The comparison includes the order, so the same names in another order count as a change.
void PreferencesViewModel::setCustomTemplates(std::vector<std::string> names) {
  if (names == customTemplates_) return;
  customTemplates_ = std::move(names);
  announce();
}

void PreferencesViewModel::refreshTemplates() { setCustomTemplates(services_.templateNames()); }

void PreferencesViewModel::refreshInstalledTools() {
  if (isScanningTools_) return;
  auto tools = services_.installedTools();
  if (tools == installedTools_) return;
  installedTools_ = std::move(tools);
  announce();
}

// Overwrites the Base URL and the model with the preset, even when the same provider is picked
// again. The key field is refilled from the key store, so a key typed but not yet stored is
// dropped; saveAPIKey() has to run before this if it is to be kept.
void PreferencesViewModel::selectProvider(AIAPIProvider provider) {
  const ProviderPreset preset = providerPreset(provider);
  prefs_.ai.apiProvider = provider;
  prefs_.ai.baseURL = preset.baseURL;
  prefs_.ai.model = preset.model;
  apiKeyInput_ = services_.apiKey(provider);
  aiTestState_ = AITestState::idle();
  // Makes a test still under way an old one: if it started with tag 4, the tag is now 5 and its
  // reply cannot replace the idle state.
  ++aiTestTag_;
  persist();
}

// Changes the field only. The key store is untouched until saveAPIKey().
void PreferencesViewModel::setAPIKeyInput(std::string text) {
  if (text == apiKeyInput_) return;
  apiKeyInput_ = std::move(text);
  announce();
}

// The key goes under the provider selected at the time of the call. Success emits nothing, as no
// published value changes.
void PreferencesViewModel::saveAPIKey() {
  if (auto stored = services_.setAPIKey(apiKeyInput_, prefs_.ai.apiProvider); !stored) {
    showError(localized("API Key 未能保存：", "The API key could not be saved: ") + stored.error());
  }
}

// A test result belongs to the engine it ran with, so a new mode resets it and outdates a running
// test, as selectProvider() does. setCLIProvider() follows the same rule.
void PreferencesViewModel::setEngineMode(AIEngineMode mode) {
  prefs_.ai.mode = mode;
  aiTestState_ = AITestState::idle();
  ++aiTestTag_;
  persist();
}

void PreferencesViewModel::setCLIProvider(LocalCLIProvider provider) {
  prefs_.ai.cliProvider = provider;
  aiTestState_ = AITestState::idle();
  ++aiTestTag_;
  persist();
}

// Stores the key and the record before the probe starts. A second call while one is running is
// allowed: it takes a higher tag, and the earlier reply is dropped.
void PreferencesViewModel::testAIConfiguration() {
  saveAPIKey();
  persist();
  const std::uint64_t tag = ++aiTestTag_;
  AIConfig config = prefs_.ai;
  // Set on the copy alone, so the test works while the feature is off and the saved record keeps
  // its own flag.
  config.enabled = true;
  aiTestState_ = AITestState::testing();
  announce();
  // Shared with the callback, which runs after this method has returned. It starts before the
  // probe, so the time shown covers the whole exchange.
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QPointer<PreferencesViewModel> self(this);
  services_.runProbe(config, kProbeText, this,
                     [self, tag, clock](std::expected<std::string, std::string> reply) {
                       // The pointer is tested first, since reading the tag needs a living view
                       // model.
                       if (!self || tag != self->aiTestTag_) return;
                       if (!reply) {
                         self->aiTestState_ = AITestState::failure(reply.error());
                         self->announce();
                         return;
                       }
                       // A reply within the same millisecond would read as 0, so it is raised to
                       // 1.
                       const int ms = std::max<int>(1, int(clock->elapsed()));
                       self->applyAITestReply(*reply, ms);
                     });
}

// Any reply with visible text counts as success; it is not compared with what the probe asked for.
// "OK" gives success with its time, while a lone line break is trimmed to nothing and gives the
// failure.
void PreferencesViewModel::applyAITestReply(const std::string& reply, int ms) {
  if (trimWhitespaceAndNewlines(reply).empty()) {
    aiTestState_ = AITestState::failure(
        localized("连接成功但返回内容为空，请检查模型名", "Empty response; verify model name"));
  } else {
    aiTestState_ = AITestState::success(ms);
  }
  announce();
}

// Gives `name` the binding and takes it away from any other hotkey that has it. Suppose B uses its
// default and the user assigns that combination to A: B has no custom entry, its default matches,
// so B gets a cleared entry, and then A is stored.
void PreferencesViewModel::setHotkey(const std::string& name, std::optional<HotkeyBinding> binding) {
  if (!binding) {
    // Stored as an explicit cleared entry, because a missing one means the default and would bring
    // the old shortcut back.
    prefs_.customHotkeys[name] = HotkeyBinding::cleared();
    persist();
    return;
  }
  const auto& defaults = defaultHotkeyBindings();
  // Runs over the fixed names and not over the map, so adding entries to customHotkeys inside the
  // loop is harmless to the iteration. It does not stop at the first match.
  for (std::string_view other : hotkeyNames) {
    if (other == name) continue;
    const std::string key(other);
    std::optional<HotkeyBinding> effective;
    if (auto custom = prefs_.customHotkeys.find(key); custom != prefs_.customHotkeys.end()) {
      // A cleared hotkey holds no combination, and its default must not be considered either.
      if (custom->second.isCleared()) continue;
      effective = custom->second;
    } else if (auto fallback = defaults.find(key); fallback != defaults.end()) {
      effective = fallback->second;
    }
    if (effective && *effective == *binding) {
      prefs_.customHotkeys[key] = HotkeyBinding::cleared();
      showHotkeyNotice(conflictNotice());
    }
  }
  prefs_.customHotkeys[name] = *binding;
  persist();
}

std::string PreferencesViewModel::conflictNotice() {
  return localized("已替换冲突快捷键（原项已清空）", "Replaced conflicting shortcut");
}

std::string PreferencesViewModel::restoredNotice() {
  return localized("已恢复全部默认快捷键", "Restored all default hotkeys");
}

// The timer removes the notice only if its text is still the one shown. With one notice at 0 ms
// and a different one at 1000 ms, the first timer finds other text at 2200 ms and leaves it; the
// second removes it at 3200 ms.
void PreferencesViewModel::showHotkeyNotice(const std::string& text) {
  hotkeyNotice_ = text;
  announce();
  QPointer<PreferencesViewModel> self(this);
  QTimer::singleShot(kHotkeyNoticeMs, this, [self, text] {
    if (!self || self->hotkeyNotice_ != text) return;
    self->hotkeyNotice_.reset();
    self->announce();
  });
}

void PreferencesViewModel::resetAllHotkeys() {
  // With no custom entries, each name falls back to its default, including those that were
  // cleared.
  prefs_.customHotkeys.clear();
  persist();
  showHotkeyNotice(restoredNotice());
}

// May be called while a scan is running. With tags 7 and 8 under way, the result of 7 is dropped
// whenever it arrives, and isScanningTools_ stays true until 8 delivers.
void PreferencesViewModel::rescanTools() {
  isScanningTools_ = true;
  const std::uint64_t tag = ++rescanTag_;
  announce();
  // The worker gets its own copies of the function and the list, so it reads no member while the
  // GUI thread may be changing them.
  auto refresh = services_.refreshTools;
  auto custom = prefs_.customApps;
  QPointer<PreferencesViewModel> self(this);
  QThreadPool::globalInstance()->start([refresh, custom, self, tag] {
    auto tools = refresh(custom);
    // Delivered through the application object, which outlives the window; the view model
    // is looked at only on the GUI thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, tag, tools = std::move(tools)]() mutable {
          if (!self || tag != self->rescanTag_) return;
          self->installedTools_ = std::move(tools);
          self->isScanningTools_ = false;
          self->announce();
        },
        Qt::QueuedConnection);
  });
}

void PreferencesViewModel::addCustomApp(QWidget* dialogParent) {
  const std::string title =
      localized("选择要添加到「在此处打开」的应用", "Choose an App to Add to Open With");
  auto chosen = services_.chooseApplication(dialogParent, title);
  // A cancelled dialog leaves everything as it was, with no notice.
  if (!chosen || chosen->empty()) return;
  addCustomAppAt(*chosen);
}

// The file is checked before the search for duplicates, so an application already listed still
// fails here if it can no longer be launched. A desktop entry shows its own name, or "foo" for a
// nameless foo.desktop; a plain executable keeps its full file name, such as "run.sh".
bool PreferencesViewModel::addCustomAppAt(const fs::path& path) {
  std::string displayName = path.stem().string();
  if (path.extension() == ".desktop") {
    auto entry = loadDesktopEntry(path);
    if (!entry || entry->type() != "Application" || !entry->exec()) {
      showError(localized("所选文件不是可启动的应用程序描述文件：", "The chosen file is not a launchable application entry: ") +
                path.string());
      return false;
    }
    if (auto name = entry->name(); !name.empty()) displayName = name;
  } else {
    std::error_code error;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    // The test is needed beside access(), which also grants X_OK on a directory that may be
    // searched.
    const bool regular = fs::is_regular_file(path, error);
    if (!regular || ::access(path.c_str(), X_OK) != 0) {
      showError(localized("所选文件不是可执行程序：", "The chosen file is not an executable program: ") +
                path.string());
      return false;
    }
    displayName = path.filename().string();
  }
  for (const auto& entry : prefs_.customApps) {
    // Already listed counts as success, without a save or a rescan. Paths are compared as text, so
    // another spelling of the same file makes a second entry.
    if (entry.appPath == path.string()) return true;
  }
  CustomAppEntry entry;
  // The first eight hex digits of a random UUID in capitals, as in "custom-3F2A9C01".
  // removeCustomApp() finds the entry by this id.
  entry.id = "custom-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8).toStdString();
  entry.displayName = displayName;
  entry.appPath = path.string();
  entry.isTerminal = false;
  prefs_.customApps.push_back(std::move(entry));
  persist();
  // The scan copies customApps when it is called, so the new entry must already be in the list.
  rescanTools();
  return true;
}

// An unknown id removes nothing, but the save and the rescan still run.
void PreferencesViewModel::removeCustomApp(const std::string& toolID) {
  std::erase_if(prefs_.customApps, [&](const CustomAppEntry& entry) { return entry.id == toolID; });
  persist();
  rescanTools();
}

// The record lists the tools that are off, so a tool it has never seen counts as enabled. The
// search before adding keeps each id in the list once.
void PreferencesViewModel::setToolEnabled(const std::string& toolID, bool enabled) {
  auto& disabled = prefs_.disabledToolIDs;
  if (enabled) {
    std::erase(disabled, toolID);
  } else if (std::find(disabled.begin(), disabled.end(), toolID) == disabled.end()) {
    disabled.push_back(toolID);
  }
  persist();
}

// Here the list holds what is on, the reverse of setToolEnabled(). A kind switched on again goes
// to the end: a, b, c becomes b, c, a after a is switched off and on.
void PreferencesViewModel::setNewFileKindEnabled(const std::string& kind, bool enabled) {
  auto& kinds = prefs_.enabledNewFileKinds;
  if (!enabled) {
    std::erase(kinds, kind);
  } else if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
    kinds.push_back(kind);
  }
  persist();
}

// Uses a flag where the other background jobs use a tag: a call during a running check is ignored
// instead of replacing it.
void PreferencesViewModel::checkForUpdates() {
  if (isCheckingUpdate_) return;
  isCheckingUpdate_ = true;
  updateStatus_ = localized("正在检查更新…", "Checking for updates…");
  // Dropped at the start, so a check that fails or finds nothing newer leaves no link from an
  // earlier one.
  latestReleaseURL_.reset();
  announce();
  QPointer<PreferencesViewModel> self(this);
  services_.checkRelease(this, [self](std::expected<ReleaseSummary, std::string> result) {
    if (!self) return;
    if (!result) {
      self->updateStatus_ = localized("检查失败：", "Check failed: ") + result.error();
    } else if (result->isNewer) {
      self->updateStatus_ = localized("发现新版本 ", "New version available: ") + result->tagName;
      // Offered as a link: only a secure web page.
      if (result->htmlURL.isValid() && result->htmlURL.scheme() == QLatin1String("https") &&
          !result->htmlURL.host().isEmpty()) {
        self->latestReleaseURL_ = result->htmlURL;
      }
    } else {
      self->updateStatus_ = localized("已是最新版本（v", "Up to date (v") + self->services_.currentVersion() +
                            localized("）", ")");
    }
    // Reached by all three outcomes; without it no further check could ever start.
    self->isCheckingUpdate_ = false;
    self->announce();
  });
}

// The service may be left unset, which reads as no failures.
std::set<std::string> PreferencesViewModel::registrationFailures() const {
  return services_.registrationFailures ? services_.registrationFailures() : std::set<std::string>{};
}

// Searches on each call and keeps no result, so a tool installed meanwhile is found. An unset
// service gives an empty search path.
bool PreferencesViewModel::isToolInstalled(LocalCLIProvider provider) const {
  const std::string path = services_.toolSearchPath ? services_.toolSearchPath() : std::string();
  return findExecutable(rawValue(provider), path).has_value();
}

void PreferencesViewModel::relaunchApp() {
  if (auto started = services_.relaunch(); !started) {
    showError(localized("无法重新启动：", "Could not relaunch: ") + started.error());
  }
}

}  // namespace quorvane
