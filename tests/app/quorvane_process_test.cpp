// The built application as users and Files start it, on a private bus and the test's X display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>

#include "shared/ipc_auth_token.h"
#include "shared/quorvane_action.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::QuorvaneProcess;
using testing::runQuorvane;

// Members are built top to bottom and destroyed bottom to top, so the environment is in place
// before the bus starts and is still there when the bus goes.
struct Application : ::testing::Test {
  testing::IsolatedEnvironment env;
  testing::SessionBus bus;

  std::string token() const { return testing::readFile(env.sharedFolder() / ".ipc_token"); }
  // The token is read from disk on each call, so an instance must already have made .ipc_token.
  // The result of makeURL is dereferenced unchecked and has to hold a URL.
  std::string url(QuorvaneAction::Case action) const {
    return *QuorvaneAction{std::move(action)}.makeURL(token());
  }
  void writePreferences(const std::string& json) const {
    // Tests call this before any application has run, so the folder may not exist yet. The stream
    // is a temporary that closes at the end of its statement, which puts the whole text on disk
    // before a process starts.
    std::filesystem::create_directories(env.sharedFolder());
    std::ofstream(env.sharedFolder() / "preferences.json") << json;
  }
  void notResident() const {
    writePreferences(R"({"menuBarResident": false, "enableCaptureHotkeys": false, "enableWindowHotkeys": false})");
  }
  // Starts the instance and waits until it owns the bus name and has made its token.
  std::unique_ptr<QuorvaneProcess> startInstance(std::vector<std::string> arguments = {}) const {
    // The checks are EXPECT because ASSERT needs a function returning void. After a timeout the
    // test therefore goes on with the process it was given, and the message carries that process's
    // output.
    auto instance = std::make_unique<QuorvaneProcess>(std::move(arguments));
    EXPECT_TRUE(bus.waitForName("local.quorvane", 60s)) << instance->output();
    EXPECT_TRUE(instance->waitForOutput("Quorvane is running", 60s)) << instance->output();
    return instance;
  }
};

TEST_F(Application, ASecondStartHandsItsURLToTheInstanceAndExits) {
  auto instance = startInstance({"--login-item"});
  const auto second = runQuorvane({url(QuorvaneAction::ArrangeWindows{WindowArrangeAction::maximize})}, 60s);
  EXPECT_EQ(second.status, 0) << second.output;
  // The second process must never announce itself as running: it only delivers the URL, and the
  // dispatch shows up in the first one's output.
  EXPECT_EQ(second.output.find("Quorvane is running"), std::string::npos) << second.output;
  EXPECT_TRUE(instance->waitForOutput("Dispatching arrangeWindows", 30s)) << instance->output();
  EXPECT_TRUE(instance->running());
}

TEST_F(Application, APlainSecondStartReopensTheInstance) {
  auto instance = startInstance({"--login-item"});
  // The zero count beforehand ties the later message to the second start and not to the login
  // launch.
  EXPECT_EQ(instance->count("Showing the preferences"), 0u);
  const auto second = runQuorvane({}, 60s);
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_TRUE(instance->waitForOutput("Showing the preferences", 30s)) << instance->output();
}

TEST_F(Application, ABadTokenIsRejectedAndLoggedWithoutTheURL) {
  auto instance = startInstance({"--login-item"});
  // The same run of 64 f characters is searched for in the log below, so a leak of the forged
  // token would be found even without the rest of the URL.
  const std::string forged = "quorvane://open-settings?token=" + std::string(64, 'f');
  const auto second = runQuorvane({forged}, 60s);
  // Handing over succeeds even with a bad token. The refusal is made by the instance, not by the
  // process that passed the URL on.
  EXPECT_EQ(second.status, 0);
  ASSERT_TRUE(instance->waitForOutput("Rejected unauthorized or invalid URL request", 30s)) << instance->output();
  // The output is copied after the rejection has been seen, so the absence checks look at a log
  // that already covers this request.
  const std::string output = instance->output();
  EXPECT_EQ(output.find("quorvane://"), std::string::npos);
  EXPECT_EQ(output.find(std::string(64, 'f')), std::string::npos);
  EXPECT_EQ(output.find(token()), std::string::npos);
  EXPECT_EQ(instance->count("Dispatching"), 0u);
}

TEST_F(Application, ALoginLaunchThatIsNotResidentQuitsByItself) {
  notResident();
  QuorvaneProcess instance({"--login-item"});
  const auto status = instance.waitForExit(60s);
  EXPECT_EQ(status, 0) << instance.output();
  // Even a run that quits by itself leaves the token behind. The next two tests rely on this to
  // build their URLs.
  EXPECT_TRUE(std::filesystem::exists(env.sharedFolder() / ".ipc_token"));
}

TEST_F(Application, StartedWithAURLItServesItAndQuitsWhenNotResident) {
  notResident();
  // The token must exist for the URL to be valid: a first run makes it.
  ASSERT_EQ(runQuorvane({"--login-item"}, 60s).status, 0);
  // The URL is built only now, after the first run has exited, because url() reads the token that
  // run made.
  QuorvaneProcess instance({url(QuorvaneAction::ArrangeWindows{WindowArrangeAction::center})});
  EXPECT_EQ(instance.waitForExit(60s), 0) << instance.output();
  EXPECT_EQ(instance.count("Dispatching arrangeWindows"), 1u) << instance.output();
  EXPECT_EQ(instance.count("Showing the preferences"), 0u) << instance.output();
}

TEST_F(Application, TheBusStartsItForARequestFromFiles) {
  notResident();
  ASSERT_EQ(runQuorvane({"--login-item"}, 60s).status, 0);
  // The earlier run has ended, so nobody owns the name and the call below has to make the bus
  // start the application.
  bus.installApplicationService();
  // What the extension does: Open on the name, which starts the application when needed.
  const std::string command = "gdbus call --session --dest local.quorvane --object-path /local/quorvane "
                              "--method org.freedesktop.Application.Open \"['" +
                              url(QuorvaneAction::ArrangeWindows{WindowArrangeAction::center}) +
                              "']\" '{}' > /dev/null";
  // gdbus waits for the reply, so status 0 means that Open was answered and not merely sent.
  EXPECT_EQ(std::system(command.c_str()), 0);
  // The owner is looked up before the wait, since a released name no longer leads to a process.
  const auto pid = bus.ownerPid("local.quorvane");
  // Not resident: once the request is served it leaves by itself.
  EXPECT_TRUE(bus.waitForNameGone("local.quorvane", 60s));
  // If the wait timed out, the process is ended here so that it does not outlive the test. The
  // name is checked again first, because the pid is of use only while its owner is still there.
  if (pid && bus.nameHasOwner("local.quorvane")) ::kill(*pid, SIGTERM);
}

TEST(Resources, TheDesktopEntryIsValidAndHandlesBothSchemes) {
  // QUORVANE_SOURCE_DIR must be set for this test, as a path cannot be built from the null that
  // getenv returns otherwise.
  const auto entry = std::filesystem::path(std::getenv("QUORVANE_SOURCE_DIR")) / "resources/quorvane.desktop";
  const std::string command = "desktop-file-validate '" + entry.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::string text = testing::readFile(entry);
  EXPECT_NE(text.find("MimeType=x-scheme-handler/quorvane;x-scheme-handler/localzandrell;"), std::string::npos);
  EXPECT_NE(text.find("Exec=quorvane %U"), std::string::npos);
}

TEST(LaunchArguments, HelpAndUnknownOptions) {
  testing::IsolatedEnvironment env;
  const auto help = runQuorvane({"--help"}, 30s);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: quorvane"), std::string::npos);
  const auto wrong = runQuorvane({"--frobnicate"}, 30s);
  // A wrong option ends with 2 and names the option, while --help ends with 0.
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.output.find("unknown option --frobnicate"), std::string::npos);
}

}  // namespace
}  // namespace quorvane
