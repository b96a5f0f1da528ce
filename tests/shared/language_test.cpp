/*
 * Checks that the system language comes from the first locale variable that names one, looking at
 * LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that order.
 */
#include "shared/language.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

struct LanguageCase {
  std::optional<std::string> language, lcAll, lcMessages, lang;
  bool chinese;
};

TEST(SystemLanguage, FirstPreferredLanguageDecides) {
  // In "en_US:zh_CN" the first item decides, so a Chinese second choice and a Chinese LANG change
  // nothing. C and POSIX count as a choice that is not Chinese, whereas empty or absent variables
  // express none and give true.
  const LanguageCase cases[] = {
      {"zh_TW:en", std::nullopt, std::nullopt, "en_US.UTF-8", true},
      {"en_US:zh_CN", std::nullopt, std::nullopt, "zh_CN.UTF-8", false},
      {std::nullopt, "zh_CN.UTF-8", std::nullopt, "en_US.UTF-8", true},
      {std::nullopt, std::nullopt, "en_GB.UTF-8", "zh_CN.UTF-8", false},
      {std::nullopt, std::nullopt, std::nullopt, "zh_HK.UTF-8", true},
      {std::nullopt, std::nullopt, std::nullopt, "C.UTF-8", false},
      {std::nullopt, "POSIX", std::nullopt, std::nullopt, false},
      {"", "", "", "", true},  // nothing preferred
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lcAll),
        m("LC_MESSAGES", c.lcMessages), l("LANG", c.lang);
    EXPECT_EQ(systemPrefersChinese(), c.chinese)
        << c.language.value_or("-") << " " << c.lcAll.value_or("-") << " " << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace quorvane
