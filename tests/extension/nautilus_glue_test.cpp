// The module as Files loads it: real libnautilus-extension types, a fake file, a private
// session bus with a stand-in for the application, and the X clipboard of the test display.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shared/atomic_write.h"
#include "shared/ipc_auth_token.h"
#include "shared/quorvane_action.h"
#include "tests/extension/nautilus_host.h"
#include "tests/support/files_settings.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/session_bus.h"
#include "tests/support/x_display.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::describeItems;
using testing::fakeFileInfo;
using testing::fileURI;
using testing::findItem;
using testing::runUntil;

// GDBus checks the arguments of an incoming call against this description before onCall runs, so
// the signatures here and the format string in onCall must agree. None of the methods has an out
// argument, so an empty reply fits them all.
constexpr const char* kApplicationXML = R"(
<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

// Stands in for the application on the test's own bus: owns its name and records calls.
class FakeApplication {
 public:
  // Takes its own reference on the connection, exports the object, then asks for the name. In that
  // order a caller that sees the name owned also finds the object. The constructor returns once
  // onAcquired has set acquired_ or runUntil gives up, so tests check acquired() before going on.
  explicit FakeApplication(GDBusConnection* bus) : bus_(G_DBUS_CONNECTION(g_object_ref(bus))) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kApplicationXML, nullptr);
    // The property getter and setter stay null because the interface declares no properties.
    static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_, "/local/quorvane", node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed node
    // can be released here.
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(bus_, "local.quorvane", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          onAcquired, nullptr, this, nullptr);
    runUntil([this] { return acquired_; });
  }
  ~FakeApplication() {
    // The name and the object go first because their callbacks were given this as user data. The
    // connection is released last because unregistering still needs it.
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, registration_);
    g_object_unref(bus_);
  }

  bool acquired() const { return acquired_; }
  // URIs from Open calls, appended in order of arrival and across calls. A test that wants only
  // the result of its latest choice clears this first.
  std::vector<std::string> opened;
  int activations = 0;

 private:
  static void onAcquired(GDBusConnection*, const char*, gpointer self) {
    static_cast<FakeApplication*>(self)->acquired_ = true;
  }
  // Records Open and Activate, and answers every call, ActivateAction included, with an empty
  // reply. Without a reply the caller would wait until its call timed out.
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeApplication*>(data);
    if (g_strcmp0(method, "Open") == 0) {
      GVariantIter* uris = nullptr;
      GVariant* platform = nullptr;
      // The string array arrives as an iterator that must be freed, and the dictionary as a new
      // reference that must be dropped, even though its content is not used.
      g_variant_get(parameters, "(as@a{sv})", &uris, &platform);
      // "&s" borrows the string from the message instead of copying it, so emplace_back makes the
      // copy that outlives this call.
      for (const char* uri; g_variant_iter_next(uris, "&s", &uri);) self->opened.emplace_back(uri);
      g_variant_iter_free(uris);
      g_variant_unref(platform);
    } else if (g_strcmp0(method, "Activate") == 0) {
      ++self->activations;
    }
    // A null value stands for the empty tuple. This call also uses up the reference to invocation,
    // so it must not be touched afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GDBusConnection* bus_;
  guint registration_ = 0;
  guint owner_ = 0;
  bool acquired_ = false;
};

// A URI without a local path gives a null path and counts as no folder, as does a path that does
// not exist. The answer comes from the disk, so files must be created before a selection is built
// from them.
bool isLocalFolder(const std::string& uri) {
  GFile* file = g_file_new_for_uri(uri.c_str());
  char* local = g_file_get_path(file);
  const bool folder = local && fs::is_directory(local);
  g_free(local);
  g_object_unref(file);
  return folder;
}

// Everything the process writes to stderr while it lives (the module logs there).
class StderrCapture {
 public:
  // Redirects descriptor 2 itself rather than a C++ stream, so output from C libraries in this
  // process is caught too. Flushing first sends text already buffered to the old destination, and
  // saved_ keeps that destination for restore().
  StderrCapture() : file_(dir_ / "stderr.txt") {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    std::FILE* f = std::fopen(file_.c_str(), "w");
    ::dup2(fileno(f), STDERR_FILENO);
    // Closing this stream does not end the capture: dup2 made descriptor 2 a second handle on the
    // same open file.
    std::fclose(f);
  }
  ~StderrCapture() { restore(); }
  // What was written so far.
  std::string peek() const {
    // Leaves the redirection in place, so a test can poll this while it waits for a message.
    std::fflush(stderr);
    return testing::readFile(file_);
  }
  // Ends the capture before reading, so later output, such as a test failure message, goes to the
  // real stderr again.
  std::string text() {
    restore();
    return testing::readFile(file_);
  }

 private:
  // Runs its work once: saved_ becomes -1, so the destructor does nothing more after text() has
  // been called.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  // Must be declared before file_, whose initial value is built from it. The destructor body puts
  // stderr back before either member is destroyed.
  testing::TempDir dir_;
  fs::path file_;
  int saved_ = -1;
};

// The members are built before SetUp runs, which then checks them and fills the folders. A failed
// ASSERT in SetUp skips the test body but not TearDown, which then finds menus empty and frees
// nothing.
class GlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.running()) << "no dbus-daemon";
    ASSERT_TRUE(display.running()) << "no Xvfb";
    // Nothing here draws. GTK's GL probe loads and unloads the display's GL driver, which
    // leaves one allocation the leak checker can no longer attribute.
    ::setenv("GDK_DEBUG", "gl-disable", 1);
    ASSERT_TRUE(gtk_init_check()) << "no display";
    fs::create_directories(env.sharedFolder());
    // Tests look entries up by their English labels, so the language is fixed instead of left to
    // the machine's locale.
    writePreferences(R"({"language": "en"})");
    fs::create_directories(files.path() / "Docs");
    // The space in the first name makes URI escaping and shell quoting matter. The capital
    // extension of the second shows that a picture is recognized whatever the case of its ending.
    files.write("Docs/a b.txt", "a");
    files.write("Docs/photo.PNG", "p");
    ASSERT_TRUE(host.loaded());
    provider = host.menuProvider();
    ASSERT_NE(provider, nullptr);
  }
  void TearDown() override {
    // Menus are freed only here, so an item found in any of them stays valid for the whole test.
    for (GList* menu : menus) nautilus_menu_item_list_free(menu);
  }

  void writePreferences(const std::string& json) {
    fs::remove(env.sharedFolder() / "preferences.json");
    // The temporary stream is closed at the end of this statement, so the text is on disk when the
    // function returns.
    std::ofstream(env.sharedFolder() / "preferences.json") << json;
  }
  // Tests call this themselves, since some need the token file to be absent. The value stays in
  // the token member so that a test can search for it in the log. EXPECT is used because ASSERT
  // does not compile in a function that returns a value.
  std::string storeToken() {
    token = randomHexToken(32).value();
    EXPECT_TRUE(writeTokenFile(token, env.sharedFolder() / ".ipc_token"));
    return token;
  }
  // Fetched on first use and then kept, which is after the bus member has started. Tests that
  // start a second bus do not call this.
  GDBusConnection* connection() {
    if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus_;
  }

  std::string path(const std::string& relative) const { return (files.path() / relative).string(); }

  // The items Files would get for a selection of local paths (or any URIs).
  GList* itemsFor(const std::vector<std::string>& uris) {
    GList* list = nullptr;
    for (const auto& uri : uris) list = g_list_append(list, fakeFileInfo(uri, isLocalFolder(uri)));
    GList* items = nautilus_menu_provider_get_file_items(provider, list);
    // The file infos are released as soon as the menu is built, so an entry activated later cannot
    // count on this list to keep its selection alive.
    g_list_free_full(list, g_object_unref);
    // The fixture owns the list and callers only borrow it. Null, meaning no menu, is not stored.
    if (items) menus.push_back(items);
    return items;
  }
  GList* backgroundFor(const std::string& uri) {
    NautilusFileInfo* folder = fakeFileInfo(uri, true);
    GList* items = nautilus_menu_provider_get_background_items(provider, folder);
    g_object_unref(folder);
    if (items) menus.push_back(items);
    return items;
  }

  // Reads a URL back through QuorvaneAction::parse with the token file that storeToken() writes,
  // so tests compare whole actions instead of URL text. An empty result means the URL was not
  // accepted.
  std::optional<QuorvaneAction> decode(const std::string& url) {
    IPCAuthToken tokens([this] { return env.sharedFolder() / ".ipc_token"; });
    return QuorvaneAction::parse(url, tokens);
  }

  // Files' hidden-files setting in memory, before anything reads GSettings.
  testing::FilesSettings settings;
  testing::IsolatedEnvironment env;
  testing::SessionBus bus;  // before anything in this process touches the bus
  // A display of its own: tests running in parallel would otherwise share one clipboard.
  testing::XvfbDisplay display;
  testing::TempDir files;
  // Members are built from top to bottom and destroyed from bottom to top. The host therefore
  // starts after the settings, environment, bus and display, and goes away while they still exist.
  testing::ExtensionModuleHost host{QUORVANE_FINDER_MODULE};
  NautilusMenuProvider* provider = nullptr;
  std::vector<GList*> menus;
  std::string token;
  GDBusConnection* bus_ = nullptr;
};

TEST_F(GlueTest, TheModuleProvidesMenusAndNeverLoadsQt) {
  ASSERT_EQ(host.types().size(), 1u);
  EXPECT_TRUE(g_type_is_a(host.types()[0], NAUTILUS_TYPE_MENU_PROVIDER));
  // This lists the libraries mapped into the test process. Finding the module's own name first
  // shows that the list is usable, so the absence of libQt means something. The test program must
  // not link Qt itself.
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  EXPECT_NE(text.str().find("libquorvane-finder.so"), std::string::npos);
  EXPECT_EQ(text.str().find("libQt"), std::string::npos);
}

TEST_F(GlueTest, SelectionMenuTree) {
  GList* items = itemsFor({fileURI(path("Docs/a b.txt"))});
  EXPECT_EQ(describeItems(items),
            "Copy Full Path\n"
            "New File >\n"
            "  Custom File Name…\n"
            "  Paste Clipboard as File\n"
            "  Markdown (.md)\n"
            "  Plain Text (.txt)\n"
            "  Word Document (.docx)\n"
            "  Excel Workbook (.xlsx)\n"
            "  PowerPoint (.pptx)\n"
            "  JSON File (.json)\n"
            "  CSV Table (.csv)\n"
            "Quorvane >\n"
            "  More Copy >\n"
            "    Copy File Name\n"
            "    Copy Shell-Escaped Path\n"
            "    Copy @Path (AI Mention)\n"
            "    Copy Directory Tree\n"
            "    Merge Files for AI (Redacted)\n"
            "  Ask in Codex…\n"
            "  Inspect Size & Details\n");

  // Files turns names into actions, one set for both of its menus: a name is unique across
  // them, and names what an entry means in its kind of menu.
  auto names = testing::itemNames(items);
  GList* background = backgroundFor(fileURI(path("Docs")));
  const auto backgroundNames = testing::itemNames(background);
  EXPECT_TRUE(std::find(names.begin(), names.end(), "QuorvaneFinder::items::copy.name.en") != names.end());
  EXPECT_TRUE(std::find(backgroundNames.begin(), backgroundNames.end(),
                        "QuorvaneFinder::background::copy.name.en") != backgroundNames.end());
  // Sorting the joined names puts equal ones side by side, so adjacent_find reaches the end only
  // if no name occurs twice in either menu or across both.
  names.insert(names.end(), backgroundNames.begin(), backgroundNames.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());

  GList* two = itemsFor({fileURI(path("Docs/a b.txt")), fileURI(path("Docs/photo.PNG"))});
  // Compares just the top-level entries before the Quorvane submenu. With two files the copy title
  // carries the count, the New File submenu is gone, and one picture among the two is enough for
  // text recognition to be offered.
  EXPECT_EQ(describeItems(two).substr(0, describeItems(two).find("Quorvane >")),
            "Copy Full Paths (2)\nRecognize Text (Offline OCR)\n");
}

// How often the module has told Files that its menus are out of date.
struct UpdateCount {
  // The signal handler is given the address of count, so this object must stay where it was built
  // and must not outlive the provider. The plus sign turns the lambda into the plain function
  // pointer that G_CALLBACK can cast.
  explicit UpdateCount(NautilusMenuProvider* provider) : provider_(provider) {
    handler_ = g_signal_connect(provider, "items-updated", G_CALLBACK(+[](NautilusMenuProvider*, gpointer data) {
                                  ++*static_cast<int*>(data);
                                }),
                                &count);
  }
  ~UpdateCount() { g_signal_handler_disconnect(provider_, handler_); }
  // Waits for one more report than `before`.
  bool waitBeyond(int before, double seconds = 10.0) {
    // Compares with a number taken before the change, so a report that came in before this call
    // also counts, and several reports for one change are fine.
    return runUntil([&] { return count > before; }, seconds);
  }
  int count = 0;

 private:
  NautilusMenuProvider* provider_;
  gulong handler_ = 0;
};

// Works only while the menus are in English. The fallback text makes a failed comparison show that
// neither title was found.
std::string hiddenFilesTitle(GList* items) {
  for (const char* title : {"Show Hidden Files…", "Hide Hidden Files…"}) {
    if (findItem(items, title)) return title;
  }
  return "<none>";
}

TEST_F(GlueTest, FilesIsToldWhenWhatTheMenusShowChanges) {
  UpdateCount updates(provider);
  const fs::path shared = env.sharedFolder();
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // The steps run in order and build on each other: the Templates folder must exist before a file
  // is put in it, and the change of language in the second step is why the Chinese title is looked
  // up at the end. An ASSERT that fails inside a lambda leaves only that lambda, and the loop goes
  // on to the wait.
  const Change changes[] = {
      {"shortcuts registered", [&] { ASSERT_TRUE(atomicWriteFile(shared / "registered_hotkeys.json", R"({"processID":1,"bindings":{}})")); }},
      {"preferences saved", [&] { ASSERT_TRUE(atomicWriteFile(shared / "preferences.json", R"({"language": "zhHans"})")); }},
      {"template folder made", [&] { fs::create_directories(shared / "Templates"); }},
      {"template added", [&] { std::ofstream(shared / "Templates" / "Weekly.md") << "# week"; }},
      {"tool list refreshed", [&] { ASSERT_TRUE(atomicWriteFile(shared / "external_tools.json", "[]")); }},
      {"hidden-files state written", [&] { ASSERT_TRUE(atomicWriteFile(shared / "hidden_files_state", "1")); }},
      {"Ctrl+H in Files", [&] { settings.setShowHidden(true); }},
  };
  for (const auto& change : changes) {
    // The condition never holds, so this runs for the full 0.3 seconds. A late report from the
    // previous step would otherwise be counted for the next one.
    runUntil([] { return false; }, 0.3);  // the last report is out
    const int before = updates.count;
    change.make();
    EXPECT_TRUE(updates.waitBeyond(before)) << change.what;
  }
  // What Files then asks for shows the change.
  GList* background = backgroundFor(fileURI(path("Docs")));
  EXPECT_NE(findItem(background, "Weekly.md"), nullptr) << describeItems(background);
  EXPECT_NE(findItem(background, "关闭隐藏文件显示…"), nullptr) << describeItems(background);

  // Files of ours that no menu reads are not reported.
  runUntil([] { return false; }, 0.3);
  const int quiet = updates.count;
  ASSERT_TRUE(atomicWriteFile(shared / ".ipc_token", std::string(64, 'a')));
  // A quiet period can only be shown by waiting it out, so this always takes the full half second.
  runUntil([] { return false; }, 0.5);
  EXPECT_EQ(updates.count, quiet);
}

TEST_F(GlueTest, TheHiddenFilesItemFollowsFilesSetting) {
  settings.setShowHidden(true);
  EXPECT_EQ(hiddenFilesTitle(backgroundFor(fileURI(path("Docs")))), "Hide Hidden Files…");
  // The record says 1 while the setting below is turned off, so the two disagree. The expected
  // title is "Show", which means the setting wins over the file.
  std::ofstream(env.sharedFolder() / "hidden_files_state") << "1";  // the application's last record
  settings.setShowHidden(false);  // Ctrl+H in Files
  EXPECT_EQ(hiddenFilesTitle(backgroundFor(fileURI(path("Docs")))), "Show Hidden Files…");
}

TEST_F(GlueTest, ASupportFolderMadeLaterIsWatchedToo) {
  UpdateCount updates(provider);
  fs::remove_all(env.sharedFolder());
  // Lets reports caused by the removal arrive before the count is taken, so that only the new
  // folder or the file in it can satisfy the wait.
  runUntil([] { return false; }, 0.3);
  const int before = updates.count;
  fs::create_directories(env.sharedFolder());
  ASSERT_TRUE(atomicWriteFile(env.sharedFolder() / "registered_hotkeys.json", R"({"processID":1,"bindings":{}})"));
  EXPECT_TRUE(updates.waitBeyond(before, 15.0));
}

TEST_F(GlueTest, OnlyLocalFilesGetAMenu) {
  const std::string local = fileURI(path("Docs/a b.txt"));
  const std::vector<std::vector<std::string>> selections = {
      {"trash:///a%20b.txt"},
      {"recent:///file%3A%2F%2F%2Ftmp%2Fx"},
      {"sftp://host/home/x"},
      {local, "trash:///a%20b.txt"},
  };
  for (const auto& selection : selections) EXPECT_EQ(itemsFor(selection), nullptr) << selection.back();
  for (const char* folder : {"x-nautilus-search://0/", "trash:///", "recent:///", "network:///"}) {
    EXPECT_EQ(backgroundFor(folder), nullptr) << folder;
  }
  // The same calls with local addresses do give menus, so the nulls above are not just a provider
  // that returns nothing.
  EXPECT_NE(itemsFor({local}), nullptr);
  EXPECT_NE(backgroundFor(fileURI(path("Docs"))), nullptr);
}

TEST_F(GlueTest, ChosenEntriesReachTheApplicationAsAuthenticatedActions) {
  FakeApplication app(connection());
  ASSERT_TRUE(app.acquired());
  storeToken();
  const std::string docs = path("Docs");
  const std::string file = path("Docs/a b.txt");
  const std::string photo = path("Docs/photo.PNG");

  struct Case {
    bool background;
    std::vector<std::string> selection;
    std::string label;
    QuorvaneAction expected;
  };
  // The expected actions show what each entry makes of its selection. Text recognition takes only
  // photo.PNG out of the two files, and a new file made from a selected file goes into Docs, the
  // folder that holds it.
  const Case cases[] = {
      {false, {file, photo}, "Ask in Codex…", {QuorvaneAction::AskCodex{{file, photo}}}},
      {false, {file, photo}, "Recognize Text (Offline OCR)", {QuorvaneAction::OcrImages{{photo}}}},
      {false, {file}, "Markdown (.md)", {QuorvaneAction::NewFile{NewFileKind::markdown, docs}}},
      {true, {docs}, "Custom File Name…", {QuorvaneAction::CustomNewFile{docs}}},
      {true, {docs}, "Split Left/Right", {QuorvaneAction::ArrangeWindows{WindowArrangeAction::tileHorizontal}}},
      {true, {docs}, "Show Hidden Files…", {QuorvaneAction::ToggleHiddenFiles{}}},
      {true, {docs}, "Merge Files for AI (Redacted)",
       {QuorvaneAction::MoreCopy{MoreCopyMode::mergeForAI, {docs}}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> uris;
    for (const auto& p : c.selection) uris.push_back(fileURI(p));
    GList* items = c.background ? backgroundFor(uris.front()) : itemsFor(uris);
    NautilusMenuItem* item = findItem(items, c.label);
    ASSERT_NE(item, nullptr) << c.label << "\n" << describeItems(items);
    // Cleared for each case, so that a size of 1 below means this choice sent exactly one URL.
    app.opened.clear();
    nautilus_menu_item_activate(item);
    ASSERT_TRUE(runUntil([&] { return !app.opened.empty(); })) << c.label;
    ASSERT_EQ(app.opened.size(), 1u);
    EXPECT_TRUE(app.opened[0].starts_with("quorvane://")) << c.label;
    const auto action = decode(app.opened[0]);
    ASSERT_TRUE(action.has_value()) << c.label;
    EXPECT_EQ(*action, c.expected) << c.label;
  }
  EXPECT_EQ(app.activations, 0);
}

// storeToken() is deliberately not called. The choice then arrives as a plain Activate, and the
// extra 0.2 seconds give a stray Open time to show up.
TEST_F(GlueTest, WithoutATokenOnlyTheApplicationIsStarted) {
  FakeApplication app(connection());
  GList* items = itemsFor({fileURI(path("Docs/a b.txt"))});
  nautilus_menu_item_activate(findItem(items, "Inspect Size & Details"));
  ASSERT_TRUE(runUntil([&] { return app.activations == 1; }));
  runUntil([] { return false; }, 0.2);
  EXPECT_TRUE(app.opened.empty());
}

// The bus starts the stand-in application from this service file.
struct ActivatableApplication {
  // Must be built before the bus that is to use it. The Exec line is split at spaces and the path
  // is not quoted, so requests must not contain one.
  ActivatableApplication(const testing::IsolatedEnvironment& env, const fs::path& requests) {
    const fs::path services = env.dataHome() / "dbus-1" / "services";
    fs::create_directories(services);
    std::ofstream(services / "local.quorvane.service")
        << "[D-BUS Service]\nName=local.quorvane\nExec=" << QUORVANE_FAKE_APPLICATION << " "
        << requests.string() << "\n";
  }
};

TEST_F(GlueTest, AChoiceStartsTheApplicationWhenItIsNotRunning) {
  storeToken();
  const fs::path requests = files.path() / "requests.txt";
  ActivatableApplication service(env, requests);
  testing::SessionBus activating;  // reads the service folder as it starts
  ASSERT_TRUE(activating.running());

  GList* items = itemsFor({fileURI(path("Docs/a b.txt"))});
  nautilus_menu_item_activate(findItem(items, "Copy Directory Tree"));
  // The newline marks the line as complete, so a half-written request is not read. It is cut off
  // again before the URL is decoded. The longer limit leaves time for a process to start.
  ASSERT_TRUE(runUntil([&] { return testing::readFile(requests).ends_with("\n"); }, 20.0));
  const std::string url = testing::readFile(requests);
  EXPECT_EQ(decode(url.substr(0, url.size() - 1)),
            (QuorvaneAction{QuorvaneAction::MoreCopy{MoreCopyMode::directoryTree, {path("Docs/a b.txt")}}}));
}

// An instance that is quitting answers "no such object"; the choice goes to the next one.
TEST_F(GlueTest, AChoiceThatMeetsAQuittingApplicationIsSentAgain) {
  storeToken();
  const fs::path requests = files.path() / "requests.txt";
  ActivatableApplication service(env, requests);
  // Put in place before the bus starts and before the choice is made, so the first instance to be
  // started finds it.
  std::ofstream(requests.string() + ".leaving") << "";
  testing::SessionBus activating;
  ASSERT_TRUE(activating.running());
  StderrCapture captured;

  GList* items = itemsFor({fileURI(path("Docs/a b.txt"))});
  nautilus_menu_item_activate(findItem(items, "Inspect Size & Details"));
  ASSERT_TRUE(runUntil([&] { return testing::readFile(requests).ends_with("\n"); }, 20.0));
  EXPECT_FALSE(fs::exists(requests.string() + ".leaving"));  // the first instance met it
  const std::string url = testing::readFile(requests);
  EXPECT_EQ(decode(url.substr(0, url.size() - 1)), (QuorvaneAction{QuorvaneAction::Inspect{{path("Docs/a b.txt")}}}));
  EXPECT_EQ(captured.text().find("Could not open host action"), std::string::npos);
}

TEST_F(GlueTest, TemplateNamesAreShownAsTheyReadAndCreatedUnderTheirBytes) {
  FakeApplication app(connection());
  storeToken();
  // name on disk, the label Files is handed (GTK reads "_" as a mnemonic and wants UTF-8)
  const std::pair<std::string, std::string> cases[] = {
      {"Weekly_Report.md", "Weekly__Report.md"},
      {"caf\xE9.md", "caf\uFFFD.md"},  // Latin-1
  };
  fs::create_directories(env.sharedFolder() / "Templates");
  for (const auto& [name, label] : cases) std::ofstream(env.sharedFolder() / "Templates" / name) << "# x";
  GList* items = backgroundFor(fileURI(path("Docs")));
  const std::string tree = describeItems(items);
  EXPECT_TRUE(g_utf8_validate(tree.data(), static_cast<gssize>(tree.size()), nullptr)) << tree;
  EXPECT_NE(tree.find("Copy Full Path\n"), std::string::npos) << tree;  // other titles as they are
  for (const auto& [name, label] : cases) {
    NautilusMenuItem* item = findItem(items, label);
    ASSERT_NE(item, nullptr) << label << "\n" << tree;
    app.opened.clear();
    nautilus_menu_item_activate(item);
    ASSERT_TRUE(runUntil([&] { return !app.opened.empty(); })) << label;
    EXPECT_EQ(decode(app.opened[0]), (QuorvaneAction{QuorvaneAction::TemplateNewFile{name, path("Docs")}}));
  }
}

TEST_F(GlueTest, EntriesKeepTheirPayloadsHoweverManyMenusFollow) {
  FakeApplication app(connection());
  storeToken();
  // The item is held while 200 empty selections and 200 other menus pass through the provider. It
  // is then activated twice, which shows that a choice does not use up its payload.
  GList* first = itemsFor({fileURI(path("Docs/a b.txt"))});
  NautilusMenuItem* inspect = findItem(first, "Inspect Size & Details");
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(nautilus_menu_provider_get_file_items(provider, nullptr), nullptr);
    itemsFor({fileURI(path("Docs/photo.PNG"))});
  }
  for (int round = 1; round <= 2; ++round) {
    nautilus_menu_item_activate(inspect);
    // opened is not cleared between the rounds, so its size equals the round number: 1, then 2.
    ASSERT_TRUE(runUntil([&] { return app.opened.size() == static_cast<std::size_t>(round); }));
  }
  EXPECT_EQ(decode(app.opened[1]), (QuorvaneAction{QuorvaneAction::Inspect{{path("Docs/a b.txt")}}}));
}

TEST_F(GlueTest, AFailedHandOffIsLoggedWithoutTheToken) {
  storeToken();  // nobody owns the application's name on this bus
  StderrCapture captured;
  GList* items = itemsFor({fileURI(path("Docs/a b.txt"))});
  nautilus_menu_item_activate(findItem(items, "Ask in Codex…"));
  // The result is not checked here, because the expectation below fails with the captured text if
  // the message never came.
  runUntil([&] { return captured.peek().find("Could not open host action") != std::string::npos; });
  const std::string text = captured.text();
  EXPECT_NE(text.find("Could not open host action: "), std::string::npos) << text;
  EXPECT_EQ(text.find(token), std::string::npos);
}

// What another client reads from the CLIPBOARD selection while this process serves it.
std::string clipboardAsOthersSeeIt(const char* target = "UTF8_STRING") {
  GError* error = nullptr;
  GSubprocess* xclip = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "xclip", "-o",
                                        "-selection", "clipboard", "-t", target, nullptr);
  if (!xclip) {
    std::string message = error->message;
    g_error_free(error);
    return "<" + message + ">";
  }
  struct Result {
    bool done = false;
    std::string text;
  } result;
  // This has to be asynchronous: the process itself serves the clipboard, so a blocking wait would
  // stop the main loop that must answer xclip. The callback can capture nothing, so it reaches
  // result through the data pointer.
  g_subprocess_communicate_async(
      xclip, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GBytes* stdoutBytes = nullptr;
        if (g_subprocess_communicate_finish(G_SUBPROCESS(source), res, &stdoutBytes, nullptr, nullptr) &&
            stdoutBytes) {
          gsize size = 0;
          const auto* bytes = static_cast<const char*>(g_bytes_get_data(stdoutBytes, &size));
          out->text.assign(bytes, size);
          g_bytes_unref(stdoutBytes);
        }
        // Set on failure too, so the wait ends at once and the caller gets an empty text.
        out->done = true;
      },
      &result);
  runUntil([&] { return result.done; }, 10.0);
  g_object_unref(xclip);
  return result.text;
}

TEST_F(GlueTest, PathCopiesGoToTheClipboard) {
  const std::string a = path("Docs/a b.txt");
  const std::string b = path("Docs/photo.PNG");
  GList* items = itemsFor({fileURI(a), fileURI(b)});
  // Quoting is applied per path and only where needed: "a b.txt" has a space and is quoted,
  // photo.PNG is left bare. Shell paths are joined by a space, the other forms by a newline.
  const std::pair<const char*, std::string> cases[] = {
      {"Copy Full Paths (2)", a + "\n" + b},
      {"Copy File Name", "a b.txt\nphoto.PNG"},
      {"Copy Shell-Escaped Path", "'" + a + "' " + b},
      {"Copy @Path (AI Mention)", "@\"" + a + "\"\n@" + b},
  };
  for (const auto& [label, expected] : cases) {
    NautilusMenuItem* item = findItem(items, label);
    ASSERT_NE(item, nullptr) << label;
    nautilus_menu_item_activate(item);
    EXPECT_EQ(clipboardAsOthersSeeIt(), expected) << label;
  }
}

TEST_F(GlueTest, ANameThatIsNotUTF8IsCopiedAsItsBytes) {
  const std::string name = path("Docs/caf\xE9.txt");  // Latin-1, as an old archive leaves it
  std::ofstream(name) << "x";
  GList* items = itemsFor({fileURI(name)});
  nautilus_menu_item_activate(findItem(items, "Copy Full Path"));
  // The same copy is offered in two forms: text/plain gives the exact bytes of the name, while
  // UTF8_STRING must be valid UTF-8 and has U+FFFD in place of the byte E9.
  EXPECT_EQ(clipboardAsOthersSeeIt("text/plain"), name);
  EXPECT_EQ(clipboardAsOthersSeeIt(), path("Docs/caf\uFFFD.txt"));
}

}  // namespace
}  // namespace quorvane
