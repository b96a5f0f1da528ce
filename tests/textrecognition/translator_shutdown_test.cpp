// The shared translator's network must not outlive the application: its thread, left running
// into the exit, crashed there on a reply still in flight.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Quorvane/textrecognition/fast_translator.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

// How many of this process's threads carry the name.
int threadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    count += comm == name;
  }
  return count;
}

TEST(SharedTranslator, EndsItsNetworkWithTheApplication) {
  // Port 9 on loopback refuses at once.
  testing::ScopedEnv base("QUORVANE_TRANSLATE_BASE", "http://127.0.0.1:9");
  const std::string networkThread = "QNetworkAccessM";  // as the kernel keeps Qt's name
  {
    int argc = 1;
    char name[] = "translator_shutdown_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::optional<TranslationResult> result;
    FastTranslator::shared().translate("hello", "zh-CN", &app,
                                       [&](TranslationResult r) { result = std::move(r); });
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    ASSERT_EQ(threadsNamed(networkThread), 1);
  }
  // Joined by then; the system may take a moment more to drop the thread's entry.
  for (int i = 0; i < 200 && threadsNamed(networkThread) > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(threadsNamed(networkThread), 0);
}

}  // namespace
}  // namespace quorvane
