/*
 * Drives the preferences view model without a window. Each test has a private home folder, adjusts
 * the service functions it cares about, builds the model with make() and then calls its setters
 * and actions. Outcomes are read from the model's getters, from the settings file through
 * onDisk(), and from the copies that the save callback adds to reported. Tests of the connection,
 * update and rescan actions get their results later, so they run the Qt event loop with waitUntil
 * or spinEventLoop before checking.
 */
#include "Quorvane/preferences/preferences_view_model.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <atomic>
#include <fstream>
#include <sys/stat.h>

#include "Quorvane/ai/ai_client.h"
#include "Quorvane/app/preferences_window.h"
#include "Quorvane/preferences/login_item.h"
#include "shared/preferences_store.h"
#include "shared/raw_enum.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/local_http_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitUntil;

// The second number is the modifier set; the window tests record a key with the Control and Option
// masks and read back this same 0x1800.
const HotkeyBinding kCtrlAltLeft{123, 0x1800};  // winLeft's default

// A view model on the application's own services, inside a private home, in English.
class ViewModelTest : public ::testing::Test {
 protected:
  // The language is saved before a model exists because the tests compare English texts. Session
  // access, the extension check and the tool scan are then replaced, so results do not depend on
  // the desktop or programs of the machine. A failed save here is fatal, and googletest then skips
  // the test body.
  void SetUp() override {
    QuorvanePreferences english;
    english.language = AppLanguage::en;
    ASSERT_TRUE(PreferencesStore::shared().save(english).has_value());
    services = standardPreferencesServices();
    services.sessionAccess = [] { return SessionAccess{true, {}}; };
    services.extensionInstalled = [] { return false; };
    services.refreshTools = [](const std::vector<CustomAppEntry>& custom) {
      std::vector<InstalledExternalTool> tools;
      // One tool for each custom app and nothing else, so a test can work out the length of the
      // tool list from the apps it has added.
      for (const auto& app : custom) {
        tools.push_back({app.id, app.displayName, app.id, app.appPath, ExternalToolKind::editor, true});
      }
      return tools;
    };
  }

  // Call this after changing services. Each call destroys the previous model, so a reference from
  // an earlier call must not be used again, while reported keeps what all the models of the test
  // have saved.
  PreferencesViewModel& make() {
    model = std::make_unique<PreferencesViewModel>(services, [this](const QuorvanePreferences& saved) {
      reported.push_back(saved);
    });
    return *model;
  }

  // Loads through a new store object on the same file, so the answer comes from what was written
  // and not from state held by the shared store or the model.
  static QuorvanePreferences onDisk() {
    PreferencesStore fresh([] { return PreferencesStore::shared().fileURL(); });
    return fresh.load();
  }

  // Declared first, so the private home exists before the other members and outlives them. The
  // model is declared last and goes first, while the list its callback writes to is still there.
  testing::IsolatedEnvironment home;
  PreferencesServices services;
  std::vector<QuorvanePreferences> reported;
  std::unique_ptr<PreferencesViewModel> model;
};

// winLeft has no record of its own here and holds the binding by default. Since a missing record
// means the default, the loser has to get a stored cleared record; erasing it would bring the
// conflict back.
TEST_F(ViewModelTest, RecordingAnotherHotkeysBindingClearsItWithANotice) {
  auto& vm = make();
  vm.setHotkey("regionOCR", kCtrlAltLeft);
  const auto saved = onDisk();
  EXPECT_EQ(saved.customHotkeys.at("regionOCR"), kCtrlAltLeft);
  EXPECT_TRUE(saved.customHotkeys.at("winLeft").isCleared());
  EXPECT_EQ(saved.customHotkeys.at("winLeft").modifiers, 0u);
  EXPECT_EQ(vm.hotkeyNotice(), "Replaced conflicting shortcut");
  ASSERT_EQ(reported.size(), 1u);  // both changes in one save
  EXPECT_EQ(reported.back(), saved);
}

TEST_F(ViewModelTest, EveryConflictingHotkeyIsClearedAndClearedOnesNeverConflict) {
  auto& vm = make();
  // A record edited by hand: two others share the binding, a third has it but is cleared.
  vm.mutablePrefs().customHotkeys["winTop"] = kCtrlAltLeft;
  // winLeft conflicts through its default, winTop and winBottom through their records. This
  // cleared record must come out of the change still cleared.
  vm.mutablePrefs().customHotkeys["winRight"] = HotkeyBinding::cleared();
  vm.mutablePrefs().customHotkeys["winBottom"] = kCtrlAltLeft;
  int notices = 0;
  std::optional<std::string> last;
  // Counts a notice only when its text differs from the one seen at the previous signal, so
  // several signals during one notice count once. A signal without a notice resets the comparison.
  QObject::connect(&vm, &PreferencesViewModel::changed, [&] {
    if (vm.hotkeyNotice() && vm.hotkeyNotice() != last) ++notices;
    last = vm.hotkeyNotice();
  });
  vm.setHotkey("tileUndo", kCtrlAltLeft);
  const auto& hotkeys = vm.prefs().customHotkeys;
  for (const char* name : {"winLeft", "winTop", "winBottom"}) {
    EXPECT_TRUE(hotkeys.at(name).isCleared()) << name;
  }
  EXPECT_TRUE(hotkeys.at("winRight").isCleared());
  EXPECT_EQ(hotkeys.at("tileUndo"), kCtrlAltLeft);
  EXPECT_GE(notices, 1);
}

TEST_F(ViewModelTest, RecordingTheSameBindingOrClearingShowsNoNotice) {
  auto& vm = make();
  // The hotkey already has this binding by default, and it must not be treated as in conflict with
  // itself.
  vm.setHotkey("winLeft", kCtrlAltLeft);
  EXPECT_FALSE(vm.hotkeyNotice());
  // No binding means clear: it is stored as a cleared record, and effectiveBinding then gives
  // nothing instead of falling back to the default.
  vm.setHotkey("winRight", std::nullopt);
  EXPECT_FALSE(vm.hotkeyNotice());
  EXPECT_EQ(onDisk().customHotkeys.at("winRight"), HotkeyBinding::cleared());
  EXPECT_FALSE(onDisk().effectiveBinding("winRight"));
}

TEST_F(ViewModelTest, ResetRestoresEveryDefaultAndTheNoticeGoesAway) {
  auto& vm = make();
  vm.setHotkey("winRight", std::nullopt);
  vm.setHotkey("regionOCR", kCtrlAltLeft);
  vm.resetAllHotkeys();
  // Reset empties the map instead of writing defaults into it. The cleared winRight, the new
  // regionOCR and the winLeft record cleared by the conflict all go, so winLeft has its default
  // again.
  EXPECT_TRUE(onDisk().customHotkeys.empty());
  EXPECT_EQ(onDisk().effectiveBinding("winLeft"), kCtrlAltLeft);
  EXPECT_EQ(vm.hotkeyNotice(), "Restored all default hotkeys");
  // No further call is made on the model: the notice has to disappear by itself while the event
  // loop runs.
  EXPECT_TRUE(waitUntil([&] { return !vm.hotkeyNotice(); }, 4000));
}

TEST_F(ViewModelTest, ProviderPresetsReplaceTheEndpointAndShowThatProvidersKey) {
  // Stored with spaces around it and expected back without them, so the key is trimmed on its way
  // through the store.
  ASSERT_TRUE(services.setAPIKey("  sk-openai  ", AIAPIProvider::openai).has_value());
  auto& vm = make();
  vm.mutablePrefs().ai.baseURL = "https://typed.example/v1";
  // Typed text belongs to the provider shown at that moment; selecting another one must replace it
  // with that provider's stored key.
  vm.setAPIKeyInput("typed but not saved");
  vm.selectProvider(AIAPIProvider::openai);
  EXPECT_EQ(vm.prefs().ai.baseURL, "https://api.openai.com/v1");
  EXPECT_EQ(vm.prefs().ai.model, "gpt-4o-mini");
  EXPECT_EQ(vm.apiKeyInput(), "sk-openai");
  EXPECT_EQ(onDisk().ai.apiProvider, AIAPIProvider::openai);

  struct Row { AIAPIProvider provider; std::string url; std::string model; };
  for (const Row& row : std::vector<Row>{
           {AIAPIProvider::ollama, "http://127.0.0.1:11434/v1", "qwen2.5:7b"},
           {AIAPIProvider::gemini, "https://generativelanguage.googleapis.com/v1beta/openai", "gemini-2.5-flash"},
           {AIAPIProvider::deepseek, "https://api.deepseek.com/v1", "deepseek-chat"}}) {
    vm.selectProvider(row.provider);
    EXPECT_EQ(vm.prefs().ai.baseURL, row.url);
    EXPECT_EQ(vm.prefs().ai.model, row.model);
    // None of these providers has a stored key. An empty field shows that the OpenAI key from the
    // step before was not carried over.
    EXPECT_EQ(vm.apiKeyInput(), "");
  }
  // Custom starts from the OpenAI preset, whatever the previous provider had.
  vm.selectProvider(AIAPIProvider::custom);
  EXPECT_EQ(vm.prefs().ai.baseURL, "https://api.openai.com/v1");
  EXPECT_EQ(vm.prefs().ai.model, "gpt-4o-mini");
}

TEST_F(ViewModelTest, EveryChangeIsSavedAndReportedAndAFailedSaveIsShown) {
  auto& vm = make();
  // Off once, then on twice: the second enabling must not add a duplicate, and the kind that was
  // taken out returns at the end of the list.
  vm.setNewFileKindEnabled("json", false);
  vm.setNewFileKindEnabled("json", true);
  vm.setNewFileKindEnabled("json", true);
  vm.setToolEnabled("xterm", false);
  vm.setToolEnabled("xterm", false);
  // Three calls for json and two for xterm. The repeated ones change nothing but are still saved
  // and reported.
  EXPECT_EQ(reported.size(), 5u);
  const auto saved = onDisk();
  EXPECT_EQ(std::count(saved.enabledNewFileKinds.begin(), saved.enabledNewFileKinds.end(), "json"), 1);
  EXPECT_EQ(saved.enabledNewFileKinds.back(), "json");
  EXPECT_EQ(saved.disabledToolIDs, std::vector<std::string>{"xterm"});
  EXPECT_FALSE(vm.errorNotice());

  // The support folder is a file: nothing can be written there.
  fs::remove_all(home.sharedFolder());
  // With a plain file in the folder's place, the store cannot create its settings file below it,
  // so the save fails.
  std::ofstream(home.sharedFolder()) << "not a folder";
  vm.mutablePrefs().showCopyPath = false;
  vm.persist();
  ASSERT_TRUE(vm.errorNotice());
  EXPECT_NE(vm.errorNotice()->find("Settings could not be saved"), std::string::npos);
  EXPECT_FALSE(reported.back().showCopyPath);  // still applied for this session
}

TEST_F(ViewModelTest, LoginItemIsTheAutostartEntryReadBack) {
  auto& vm = make();
  const fs::path entry = home.configHome() / "autostart" / "quorvane.desktop";
  EXPECT_EQ(autostartEntryPath(), entry);
  // The state is the existence and content of the autostart file, so a private home without that
  // file starts as off.
  EXPECT_FALSE(vm.launchAtLogin());
  vm.setLaunchAtLogin(true);
  EXPECT_TRUE(vm.launchAtLogin());
  const std::string text = testing::readFile(entry);
  // This test's program is not what PATH finds as quorvane: the entry names it by its path.
  EXPECT_NE(text.find("Exec=" + fs::read_symlink("/proc/self/exe").string() + " --login-item\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);

  // Switched off elsewhere (the desktop's startup-applications tool): read back as off.
  std::ofstream(entry) << text << "Hidden=true\n";
  // Besides session access, this refresh reads the autostart file again, which is how a change
  // made outside the model gets in.
  vm.refreshPermissions();
  EXPECT_FALSE(vm.launchAtLogin());

  // The model already reads as off because of the hidden entry. Switching off must still delete
  // the file and not stop early because the state looks unchanged.
  vm.setLaunchAtLogin(false);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(vm.launchAtLogin());
}

TEST_F(ViewModelTest, PermissionsFollowTheSessionAndAnnounceOnlyChanges) {
  bool trusted = false;
  // Captures the flag by reference, so flipping it later changes the session's answer under a
  // model that already exists.
  services.sessionAccess = [&] { return SessionAccess{trusted, trusted ? "" : "log in to X11"}; };
  auto& vm = make();
  EXPECT_FALSE(vm.screenCaptureGranted());
  EXPECT_EQ(vm.sessionAccessReason(), "log in to X11");
  int announced = 0;
  QObject::connect(&vm, &PreferencesViewModel::changed, [&] { ++announced; });
  vm.refreshPermissions();
  EXPECT_EQ(announced, 0);
  trusted = true;
  vm.refreshPermissions();
  // Both permissions flip in the same refresh and share one signal; the earlier refresh with an
  // unchanged answer sent none.
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(vm.accessibilityGranted());
  EXPECT_TRUE(vm.screenCaptureGranted());
}

// A probe that asks the local server: the path names the configured model.
void probeOverHTTP(QNetworkAccessManager& network, const std::string& base, const AIConfig& config,
                   QObject* context, PreferencesServices::ProbeDone done) {
  auto* reply = network.get(QNetworkRequest(QUrl(QString::fromStdString(base + "/" + config.model))));
  // With context as the receiver, Qt drops the connection when that object is destroyed, so done
  // cannot be called on behalf of something already gone.
  QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
    // The reply is still emitting its finished signal, so it must not be deleted directly here.
    reply->deleteLater();
    // An HTTP status such as 404 also counts as an error in Qt, which is what the "missing" model
    // relies on below.
    if (reply->error() != QNetworkReply::NoError) {
      done(std::unexpected(reply->errorString().toStdString()));
    } else {
      done(reply->readAll().toStdString());
    }
  });
}

TEST_F(ViewModelTest, ConnectionTestAgainstALocalServerDropsALateResult) {
  testing::LocalHttpServer server([](httplib::Server& s, testing::LocalHttpServer&) {
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Long enough for the second test to start and finish before this answer is sent.
      std::this_thread::sleep_for(600ms);
      res.set_content("OK from the old test", "text/plain");
    });
    s.Get("/fast", [](const httplib::Request&, httplib::Response& res) { res.set_content("OK", "text/plain"); });
    s.Get("/blank", [](const httplib::Request&, httplib::Response& res) { res.set_content(" \n\t", "text/plain"); });
  });
  QNetworkAccessManager network;
  std::vector<AIConfig> probed;
  services.runProbe = [&](const AIConfig& config, const std::string& probe, QObject* context,
                          PreferencesServices::ProbeDone done) {
    EXPECT_EQ(probe, "Reply with OK only.");
    probed.push_back(config);
    probeOverHTTP(network, server.url(""), config, context, std::move(done));
  };
  auto& vm = make();
  vm.mutablePrefs().ai.model = "slow";
  vm.testAIConfiguration();
  EXPECT_EQ(vm.aiTestState(), AITestState::testing());
  // The probe is handed over during the call itself, so the configuration can be checked before
  // any answer arrives.
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_TRUE(probed[0].enabled);  // runs with the engine switched off
  EXPECT_FALSE(vm.prefs().ai.enabled);

  // The user changes the mode back and forth and tests again before the first answers.
  vm.setEngineMode(AIEngineMode::localCLI);
  vm.setEngineMode(AIEngineMode::api);
  vm.mutablePrefs().ai.model = "fast";
  vm.testAIConfiguration();
  ASSERT_TRUE(waitUntil([&] { return vm.aiTestState().kind == AITestState::Kind::success; }));
  // Even a very quick local answer must be shown with at least one millisecond.
  EXPECT_GE(vm.aiTestState().ms, 1);
  // Waits past the 600 ms that the slow handler sleeps, so the old answer has had time to come in
  // before the state is read again.
  testing::spinEventLoop(900);
  EXPECT_EQ(vm.aiTestState().kind, AITestState::Kind::success);

  vm.mutablePrefs().ai.model = "blank";
  vm.testAIConfiguration();
  ASSERT_TRUE(waitUntil([&] { return vm.aiTestState().kind == AITestState::Kind::failure; }));
  // The server sent a space, a newline and a tab; an answer of nothing but whitespace counts as
  // empty.
  EXPECT_EQ(vm.aiTestState().message, "Empty response; verify model name");

  // The server has no route of this name, so the request ends with an error whose text becomes the
  // message.
  vm.mutablePrefs().ai.model = "missing";
  vm.testAIConfiguration();
  ASSERT_TRUE(waitUntil([&] { return vm.aiTestState().kind == AITestState::Kind::failure; }));
  EXPECT_FALSE(vm.aiTestState().message.empty());
}

TEST_F(ViewModelTest, ConnectionTestThroughTheRealEngineAgainstALocalService) {
  std::string body;
  testing::LocalHttpServer server([&](httplib::Server& s, testing::LocalHttpServer&) {
    s.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
      // Written on a server thread. The test reads it only after the probe has ended, by which
      // time the handler has stored it.
      body = req.body;
      // A streamed answer: one event that carries the text "OK", then the marker that ends the
      // stream.
      res.set_content("data: {\"choices\":[{\"delta\":{\"content\":\"OK\"}}]}\n\ndata: [DONE]\n\n",
                      "text/event-stream");
    });
  });
  auto& vm = make();
  vm.selectProvider(AIAPIProvider::ollama);  // no key needed
  // Has to follow selectProvider, which replaces the base URL with the preset and would discard
  // the local address.
  vm.mutablePrefs().ai.baseURL = server.url("/v1");
  vm.testAIConfiguration();
  ASSERT_TRUE(waitUntil([&] { return vm.aiTestState().kind != AITestState::Kind::testing; }));
  EXPECT_EQ(vm.aiTestState().kind, AITestState::Kind::success) << vm.aiTestState().message;
  EXPECT_NE(body.find("Reply with OK only."), std::string::npos);
  EXPECT_NE(body.find("qwen2.5:7b"), std::string::npos);
}

TEST_F(ViewModelTest, ConnectionTestStoresTheKeyAndPlainHttpIsRefusedOnlyForAKey) {
  ASSERT_TRUE(services.setAPIKey("sk-old", AIAPIProvider::deepseek).has_value());
  auto& vm = make();
  // Nothing was selected, yet the DeepSeek key shows: this is the provider that fresh preferences
  // start with.
  EXPECT_EQ(vm.apiKeyInput(), "sk-old");
  // A documentation address: had the key been sent, the attempt would hang instead of failing.
  vm.mutablePrefs().ai.baseURL = "http://192.0.2.1/v1";
  EXPECT_TRUE(vm.baseURLProblem());
  vm.testAIConfiguration();
  ASSERT_TRUE(waitUntil([&] { return vm.aiTestState().kind != AITestState::Kind::testing; }));
  EXPECT_EQ(vm.aiTestState(), AITestState::failure(AIClientError::insecureEndpoint().localizedDescription()));

  // Without a key nothing secret travels: the field is quiet and the probe goes out.
  std::vector<std::string> probed;
  // Never calls done, so each test stays in the testing state that the loop expects, and the next
  // one has to start although the previous one has not ended.
  services.runProbe = [&](const AIConfig& config, const std::string&, QObject*, PreferencesServices::ProbeDone) {
    probed.push_back(config.baseURL);
  };
  auto& keyless = make();
  keyless.setAPIKeyInput("");
  struct Row { std::string url; bool problem; };
  // Without a key, plain http is accepted for local and remote hosts alike. Only text that is not
  // an http or https address is a problem, and spaces around a good address are tolerated.
  for (const Row& row : std::vector<Row>{{"http://192.168.1.20:11434/v1", false},
                                         {"http://127.0.0.1:11434/v1/", false},
                                         {" https://api.example.com/v1 ", false},
                                         {"not a url", true},
                                         {"ftp://api.example.com/v1", true}}) {
    keyless.mutablePrefs().ai.baseURL = row.url;
    EXPECT_EQ(keyless.baseURLProblem().has_value(), row.problem) << row.url;
    keyless.testAIConfiguration();
    EXPECT_EQ(keyless.aiTestState().kind, AITestState::Kind::testing) << row.url;
    // A problem shown at the field does not stop the probe, and the address is passed on exactly
    // as typed, spaces included.
    EXPECT_EQ(probed.back(), row.url);
  }
  // The empty key field removed the stored key before anything was sent; the key file is private.
  EXPECT_EQ(services.apiKey(AIAPIProvider::deepseek), "");
  struct stat info{};
  ASSERT_EQ(::stat((home.dataHome() / "QuorvanePrivate" / "api_keys.json").c_str(), &info), 0);
  // st_mode also holds the file type; the mask leaves the permission bits, which must allow
  // reading and writing by the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

void serveRelease(httplib::Server& s, std::string body, int status = 200) {
  // Copies body and status into the handler, since it runs after this function has returned.
  s.Get("/downloads/latest/release.json", [=](const httplib::Request&, httplib::Response& res) {
    // Keeps the check running long enough for a test to see its progress, call it a second time or
    // destroy the model.
    std::this_thread::sleep_for(100ms);
    res.status = status;
    res.set_content(body, "application/json");
  });
}

TEST_F(ViewModelTest, UpdateCheckAgainstALocalServer) {
  struct Row { std::string body; int status; std::string status_text; bool link; };
  // A higher version gives a link, a lower one counts as up to date, and an HTTP error ends as a
  // failed check without a link.
  for (const Row& row : std::vector<Row>{
           {R"({"tag_name":"v99.0","html_url":"https://example.org/r/99"})", 200, "New version available: v99.0", true},
           {R"({"tag_name":"v0.0.1","html_url":"https://example.org/r/1"})", 200, "Up to date (v", false},
           {"gone", 404, "Check failed: ", false}}) {
    testing::LocalHttpServer server([&](httplib::Server& s, testing::LocalHttpServer&) {
      serveRelease(s, row.body, row.status);
    });
    services.checkRelease =
        releaseCheckService(QUrl(QString::fromStdString(server.url("/downloads/latest/"))), 5s);
    auto& vm = make();
    vm.checkForUpdates();
    EXPECT_TRUE(vm.isCheckingUpdate());
    EXPECT_EQ(vm.updateStatus(), "Checking for updates…");
    vm.checkForUpdates();  // ignored while one runs
    ASSERT_TRUE(waitUntil([&] { return !vm.isCheckingUpdate(); }));
    ASSERT_TRUE(vm.updateStatus());
    // rfind with position 0 matches only at the start, so each row names just the fixed beginning
    // and the version or error text after it may vary.
    EXPECT_EQ(vm.updateStatus()->rfind(row.status_text, 0), 0u) << *vm.updateStatus();
    EXPECT_EQ(vm.latestReleaseURL().has_value(), row.link);
  }
}

TEST_F(ViewModelTest, ClosingTheWindowAbandonsARunningCheck) {
  testing::LocalHttpServer server([](httplib::Server& s, testing::LocalHttpServer&) {
    serveRelease(s, R"({"tag_name":"v99.0","html_url":"https://example.org/r/99"})");
  });
  auto check = releaseCheckService(QUrl(QString::fromStdString(server.url("/downloads/latest/"))), 5s);
  bool delivered = false;
  // Wraps the standard service to note whether its callback runs at all. A callback that ran and
  // was then ignored would still set the flag and fail the test.
  services.checkRelease = [&](QObject* context, PreferencesServices::ReleaseDone done) {
    check(context, [&, done](auto result) {
      delivered = true;
      done(std::move(result));
    });
  };
  make().checkForUpdates();
  // Destroys the model that is the context of the request while the server still holds its answer
  // back for 100 ms; the 400 ms that follow leave time for a late delivery.
  model.reset();
  testing::spinEventLoop(400);
  EXPECT_FALSE(delivered);  // nothing reaches the gone view model
}

TEST_F(ViewModelTest, CustomAppsAreCheckedAddedOnceAndRemoved) {
  testing::TempDir dir;
  const fs::path tool = dir.write("bin/my-editor", "#!/bin/sh\n");
  fs::permissions(tool, fs::perms::owner_all);
  const fs::path plain = dir.write("notes.txt", "hello");
  const fs::path entry = dir.write("apps/zed.desktop", "[Desktop Entry]\nType=Application\nName=Zed\nExec=zed %F\n");
  // It has a valid group header but is of type Link and has no Exec line, so there is no program
  // to add.
  const fs::path broken = dir.write("apps/broken.desktop", "[Desktop Entry]\nType=Link\nName=Web\n");
  auto& vm = make();

  EXPECT_FALSE(vm.addCustomAppAt(plain));
  ASSERT_TRUE(vm.errorNotice());
  EXPECT_NE(vm.errorNotice()->find("not an executable"), std::string::npos);
  EXPECT_FALSE(vm.addCustomAppAt(broken));
  EXPECT_TRUE(vm.prefs().customApps.empty());

  ASSERT_TRUE(vm.addCustomAppAt(tool));
  ASSERT_TRUE(vm.addCustomAppAt(entry));
  const std::size_t saves = reported.size();
  ASSERT_TRUE(vm.addCustomAppAt(entry));  // already listed: nothing saved
  EXPECT_EQ(reported.size(), saves);
  const auto apps = onDisk().customApps;
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].displayName, "my-editor");
  EXPECT_EQ(apps[1].displayName, "Zed");
  EXPECT_EQ(apps[1].appPath, entry.string());
  EXPECT_FALSE(apps[1].isTerminal);
  // Seven characters of "custom-" and eight that tell the apps apart.
  EXPECT_EQ(apps[1].id.size(), 15u);
  EXPECT_EQ(apps[1].id.rfind("custom-", 0), 0u);
  // Adding an app starts a scan that ends later, so both conditions are awaited before the list is
  // used.
  ASSERT_TRUE(waitUntil([&] { return !vm.isScanningTools() && vm.installedTools().size() == 2; }));

  vm.removeCustomApp(apps[0].id);
  vm.removeCustomApp("custom-NOTLISTED");  // still saves and rescans
  EXPECT_EQ(onDisk().customApps.size(), 1u);
  ASSERT_TRUE(waitUntil([&] { return !vm.isScanningTools(); }));
  // Two apps were added and one removed; the id that is not listed takes nothing else away.
  EXPECT_EQ(vm.installedTools().size(), 1u);
}

TEST_F(ViewModelTest, AnOlderRescanEndingLateIsDropped) {
  std::atomic<int> calls{0};
  services.refreshTools = [&](const std::vector<CustomAppEntry>&) {
    // The counter is atomic because scans may run on different threads. The first call sleeps and
    // returns "old", the later one returns "new" at once.
    const int call = ++calls;
    if (call == 1) std::this_thread::sleep_for(500ms);
    return std::vector<InstalledExternalTool>{{call == 1 ? "old" : "new", "x", "x", "/x",
                                               ExternalToolKind::terminal, false}};
  };
  auto& vm = make();
  vm.rescanTools();
  // Lets the first scan get going, so that it is the one that takes number 1 and sleeps.
  std::this_thread::sleep_for(50ms);
  vm.rescanTools();
  ASSERT_TRUE(waitUntil([&] { return !vm.isScanningTools(); }));
  // The first scan sleeps for 500 ms and can outlast the newer one, so time is given for its
  // result to turn up before the list is checked.
  testing::spinEventLoop(100);
  testing::drainThreadPool();
  ASSERT_EQ(vm.installedTools().size(), 1u);
  EXPECT_EQ(vm.installedTools()[0].id, "new");
}

TEST_F(ViewModelTest, AFailedRelaunchIsReportedAndTheApplicationStays) {
  std::expected<void, std::string> outcome = std::unexpected(std::string("no such program"));
  int starts = 0;
  // Returns outcome by reference to the test's variable, so the same model meets a failure first
  // and a success later.
  services.relaunch = [&] {
    ++starts;
    return outcome;
  };
  auto& vm = make();
  vm.relaunchApp();
  EXPECT_EQ(starts, 1);
  ASSERT_TRUE(vm.errorNotice());
  EXPECT_EQ(*vm.errorNotice(), "Could not relaunch: no such program");
  // Cleared by hand, so that the last check shows that a successful relaunch adds no new notice.
  vm.clearErrorNotice();
  outcome = {};
  vm.relaunchApp();
  EXPECT_FALSE(vm.errorNotice());
}

TEST_F(ViewModelTest, InstalledMarksLookOnlyWhereTheToolsAreSearched) {
  testing::TempDir dir;
  const fs::path claude = dir.write("claude", "#!/bin/sh\n");
  fs::permissions(claude, fs::perms::owner_all);
  dir.write("codex", "not executable");
  // A folder that does not exist and an empty element come before the useful one; the search has
  // to get past both.
  services.toolSearchPath = [&] { return "/nonexistent::" + dir.path().string(); };
  auto& vm = make();
  EXPECT_TRUE(vm.isToolInstalled(LocalCLIProvider::claude));
  // The codex file is in the folder but has no execute permission, and agy is not there at all.
  // Neither counts as installed.
  EXPECT_FALSE(vm.isToolInstalled(LocalCLIProvider::codex));
  EXPECT_FALSE(vm.isToolInstalled(LocalCLIProvider::agy));
}

}  // namespace
}  // namespace quorvane
