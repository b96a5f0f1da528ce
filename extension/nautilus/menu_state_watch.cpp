#include "extension/nautilus/menu_state_watch.h"

#include <gio/gio.h>

#include <array>
#include <exception>
#include <string_view>

namespace quorvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemplatesFolder = "Templates";
// The files of the support folder that a menu reads.
constexpr std::array<std::string_view, 5> kWatchedNames{
    "preferences.json", "registered_hotkeys.json", "hidden_files_state", "external_tools.json",
    kTemplatesFolder};
// Long enough to fold a write and its rename into one report, short enough to be unnoticed.
constexpr guint kSettleMilliseconds = 100;

}  // namespace

struct MenuStateWatch::State {
  fs::path folder;
  std::function<void()> changed;
  GFileMonitor* parentMonitor = nullptr;
  GFileMonitor* folderMonitor = nullptr;
  GFileMonitor* templatesMonitor = nullptr;
  GSettings* settings = nullptr;
  guint pending = 0;

  ~State() {
    if (pending) g_source_remove(pending);
    for (GFileMonitor** monitor : {&parentMonitor, &folderMonitor, &templatesMonitor}) drop(*monitor);
    if (settings) {
      g_signal_handlers_disconnect_by_data(settings, this);
      g_object_unref(settings);
    }
  }

  void drop(GFileMonitor*& monitor) {
    if (!monitor) return;
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
    monitor = nullptr;
  }

  // GIO notices a folder that does not exist yet when it appears, but not one made again
  // after it was removed; so the folders are watched anew whenever their parent sees them made.
  GFileMonitor* watch(const fs::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(file);
    return monitor;
  }

  void start() {
    parentMonitor = watch(folder.parent_path());
    if (parentMonitor) g_signal_connect(parentMonitor, "changed", G_CALLBACK(onParentEvent), this);
    watchFolder();
  }

  void watchFolder() {
    drop(folderMonitor);
    folderMonitor = watch(folder);
    if (folderMonitor) g_signal_connect(folderMonitor, "changed", G_CALLBACK(onFolderEvent), this);
    watchTemplates();
  }

  void watchTemplates() {
    drop(templatesMonitor);
    templatesMonitor = watch(folder / kTemplatesFolder);
    if (templatesMonitor) g_signal_connect(templatesMonitor, "changed", G_CALLBACK(onTemplatesEvent), this);
  }

  void schedule() {
    if (pending) return;
    pending = g_timeout_add(kSettleMilliseconds, onSettled, this);
  }

  static void onFolderEvent(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer data) {
    try {
      auto* self = static_cast<State*>(data);
      char* name = g_file_get_basename(file);
      const std::string_view base = name ? name : "";
      bool relevant = false;
      for (std::string_view watched : kWatchedNames) relevant = relevant || base == watched;
      // A template folder made or replaced after we started gets a watch of its own.
      if (base == kTemplatesFolder && event == G_FILE_MONITOR_EVENT_CREATED) self->watchTemplates();
      g_free(name);
      if (relevant) self->schedule();
    } catch (...) {
    }
  }

  static void onParentEvent(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer data) {
    try {
      auto* self = static_cast<State*>(data);
      char* name = g_file_get_basename(file);
      const bool ours = name && self->folder.filename() == name;
      g_free(name);
      if (!ours) return;
      if (event == G_FILE_MONITOR_EVENT_CREATED) self->watchFolder();
      self->schedule();
    } catch (...) {
    }
  }

  static void onTemplatesEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
    static_cast<State*>(data)->schedule();
  }

  static void onSettingChanged(GSettings*, const char*, gpointer data) {
    static_cast<State*>(data)->schedule();
  }

  static gboolean onSettled(gpointer data) {
    auto* self = static_cast<State*>(data);
    self->pending = 0;
    try {
      if (self->changed) self->changed();
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
  }
};

MenuStateWatch::MenuStateWatch(fs::path supportFolder, HiddenFilesSetting hiddenFiles,
                               std::function<void()> changed)
    : state_(std::make_unique<State>()) {
  state_->folder = std::move(supportFolder);
  state_->changed = std::move(changed);
  state_->start();
  if (GSettingsPtr settings = openHiddenFilesSetting(hiddenFiles)) {
    const std::string signal = "changed::" + hiddenFiles.key;
    g_signal_connect(settings.get(), signal.c_str(), G_CALLBACK(State::onSettingChanged), state_.get());
    // GSettings reports changes only of keys that have been read once.
    g_settings_get_boolean(settings.get(), hiddenFiles.key.c_str());
    state_->settings = settings.release();
  }
}

MenuStateWatch::~MenuStateWatch() = default;

}  // namespace quorvane
