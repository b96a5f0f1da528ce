// The notices of a capture that cannot start, as the notice card shows them.
#include <gtest/gtest.h>

#include "Quorvane/capture/freeze_capture_controller.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/ui/toast_hud.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

TEST(CaptureNotices, EachSubtitleFitsTheNoticesOneLineInBothLanguages) {
  testing::IsolatedEnvironment env;
  for (const char* language : {"en", "zh_CN"}) {
    testing::ScopedEnv chosen("LANGUAGE", language);
    for (CaptureNotice notice :
         {CaptureNotice::noX11Session, CaptureNotice::inputHeld, CaptureNotice::unsupportedDisplay}) {
      const CaptureNoticeText text = captureNoticeText(notice);
      const ToastCard card(text.title, text.subtitle, "rectangle.dashed.badge.record",
                           systemColor(SystemColor::orange));
      // Cut in its middle it would read "Another program holds the ke…ouse."
      EXPECT_EQ(card.shownSubtitle().toStdString(), text.subtitle) << language;
    }
  }
}

}  // namespace
}  // namespace quorvane
