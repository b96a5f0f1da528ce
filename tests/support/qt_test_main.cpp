#include <gtest/gtest.h>

#include <glib.h>

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> glibCriticals{0};

// A GLib critical is a bug of ours or of how we drive a library: it fails the run.
void countCriticals(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) ++glibCriticals;
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_log_set_default_handler(&countCriticals, nullptr);
  // As in the application, which talks to the bus through GIO before Qt starts: GLib's
  // per-thread state is set up first and so torn down first when a thread ends.
  g_main_context_push_thread_default(nullptr);
  g_main_context_pop_thread_default(nullptr);
  // Widget tests run without a display unless a test binary asks for xcb itself.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Tests never reach the public translator: port 9 on loopback refuses at once. A test that
  // needs answers points this at a server of its own before the first translation.
  if (!std::getenv("QUORVANE_TRANSLATE_BASE")) ::setenv("QUORVANE_TRANSLATE_BASE", "http://127.0.0.1:9", 1);
  int status = 0;
  {
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  if (glibCriticals > 0) {
    std::fprintf(stderr, "%d GLib critical message(s) were logged\n", glibCriticals.load());
    return 1;
  }
  return status;
}
