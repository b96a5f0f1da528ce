/*
 * Table-driven checks of the byte formatter in English and Chinese, first with the language passed
 * in as a flag, then through the inspector's wrapper, which takes it from the saved preferences
 * and the environment. The second test saves through the shared store, so its isolated environment
 * is set up before anything is written.
 */
#include "Quorvane/filetools/byte_count_format.h"

#include <gtest/gtest.h>

#include <limits>

#include "shared/preferences_store.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

// KB shows no decimals, MB at most one and larger units at most two, with trailing zeros dropped.
// Ties go to the even digit, so 1.25 MB prints as 1.2 and 1.35 MB as 1.4.
TEST(ByteCountFormat, DecimalUnitsWithAdaptivePrecision) {
  const struct {
    std::int64_t bytes;
    const char* en;
    const char* zh;
  } cases[] = {
      {0, "Zero KB", "零 KB"},
      {1, "1 byte", "1 字节"},
      {2, "2 bytes", "2 字节"},
      {999, "999 bytes", "999 字节"},
      {1000, "1 KB", "1 KB"},
      {1499, "1 KB", "1 KB"},
      {1500, "2 KB", "2 KB"},
      {2500, "2 KB", "2 KB"},  // halves round to even
      {999'499, "999 KB", "999 KB"},
      {999'500, "1 MB", "1 MB"},  // never "1000 KB"
      {1'000'000, "1 MB", "1 MB"},
      {1'250'000, "1.2 MB", "1.2 MB"},
      {1'350'000, "1.4 MB", "1.4 MB"},
      {1'234'567'890, "1.23 GB", "1.23 GB"},
      {5'000'000'000, "5 GB", "5 GB"},
      {1'500'000'000'000, "1.5 TB", "1.5 TB"},
      {std::numeric_limits<std::int64_t>::max(), "9.22 EB", "9.22 EB"},
      {-1500, "-2 KB", "-2 KB"},
      {std::numeric_limits<std::int64_t>::min(), "-9.22 EB", "-9.22 EB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(formatByteCount(c.bytes, false), c.en);
    EXPECT_EQ(formatByteCount(c.bytes, true), c.zh);
  }
}

TEST(ByteCountFormat, InspectorSizesFollowTheApplicationLanguage) {
  testing::IsolatedEnvironment env;
  const struct {
    AppLanguage setting;
    const char* locale;
    const char* zero;
    const char* five;
  } cases[] = {
      {AppLanguage::zhHans, "en_US", "零 KB", "5 字节"},
      {AppLanguage::en, "zh_CN", "Zero KB", "5 bytes"},
      {AppLanguage::system, "zh_CN", "零 KB", "5 字节"},
  };
  // The first two rows pair a fixed setting with the opposite locale, so they pass only if the
  // setting beats LANGUAGE. The third leaves the choice to LANGUAGE.
  for (const auto& c : cases) {
    testing::ScopedEnv language("LANGUAGE", std::string(c.locale));
    QuorvanePreferences preferences;
    preferences.language = c.setting;
    ASSERT_TRUE(PreferencesStore::shared().save(preferences));
    EXPECT_EQ(inspectorFormatBytes(0), c.zero);
    EXPECT_EQ(inspectorFormatBytes(5), c.five);
  }
}

}  // namespace
}  // namespace quorvane
