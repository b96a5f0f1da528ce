#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Widget tests run without a display unless a test binary asks for xcb itself.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Tests never reach the public translator: port 9 on loopback refuses at once. A test that
  // needs answers points this at a server of its own before the first translation.
  if (!std::getenv("QUORVANE_TRANSLATE_BASE")) ::setenv("QUORVANE_TRANSLATE_BASE", "http://127.0.0.1:9", 1);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
