// The real canvas on 4K offscreen screens at 1x and 2x, driven by synthetic mouse and key events:
// what its partial repaints leave in the window is what a full repaint paints.
#include "Quorvane/capture/capture_canvas_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QScreen>
#include <cstring>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

#include "Quorvane/capture/capture_fonts.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

using testing::spinEventLoop;

// A desktop-like 3840 x 2160 image: gradients and fine detail, so no two pixels hide a mistake.
QImage desktop(double dpr) {
  static const QImage made = [] {
    QImage image(3840, 2160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x / 3) & 0xFF, (y / 2) & 0xFF, ((x ^ y) * 7) & 0xFF);
    }
    return image;
  }();
  QImage image = made;
  image.setDevicePixelRatio(dpr);
  return image;
}

QScreen* screenWithRatio(double dpr) {
  for (QScreen* s : QGuiApplication::screens()) {
    if (s->devicePixelRatio() == dpr) return s;
  }
  return nullptr;
}

// One canvas covering a screen, fed events as the window system would deliver them. Points are
// given in 1x pixels of the 3840 x 2160 display and scaled to the screen's points.
struct Driver {
  QScreen* screen;
  double dpr;
  std::unique_ptr<CaptureCanvasView> canvas;

  explicit Driver(double ratio) : screen(screenWithRatio(ratio)), dpr(ratio) {
    const QRectF frame(screen->geometry());
    // Two windows: one under the first hover, one beside it.
    const std::vector<QRectF> windows{QRectF(frame.topLeft() + QPointF(200, 200) / dpr, QSizeF(900, 600) / dpr),
                                      QRectF(frame.topLeft() + QPointF(1300, 250) / dpr, QSizeF(700, 500) / dpr)};
    canvas = std::make_unique<CaptureCanvasView>(nullptr, frame, desktop(dpr), CaptureLaunchMode::freeze, windows,
                                                 [] {}, [](CaptureOutcome) {});
    canvas->setScreen(screen);
    canvas->setGeometry(screen->geometry());
    canvas->show();
    settle();
  }

  QPointF at(QPointF px) const { return px / dpr; }

  void send(QEvent::Type type, QPointF px, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local = at(px);
    QMouseEvent event(type, local, canvas->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.get(), &event);
    // Each move is painted before the next arrives, as on screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
  }
  void move(QPointF px) { send(QEvent::MouseMove, px, Qt::NoButton, Qt::NoButton); }
  void drag(const std::vector<QPointF>& path) {
    send(QEvent::MouseButtonPress, path.front(), Qt::LeftButton, Qt::LeftButton);
    for (std::size_t i = 1; i < path.size(); ++i) send(QEvent::MouseMove, path[i], Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton);
  }
  void key(int key, const QString& text, QWidget* to = nullptr,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(to ? to : canvas.get(), &press);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
  }
  void settle() {
    // Long enough for the toolbar's fade to end.
    spinEventLoop(260);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
  }

  // What the window holds now: its backing store's pixels.
  QImage windowPixels() const {
    QPaintDevice* device = canvas->backingStore()->paintDevice();
    return device && device->devType() == QInternal::Image ? static_cast<QImage*>(device)->copy() : QImage();
  }
};

std::vector<QPointF> line(QPointF from, QPointF to, int steps) {
  std::vector<QPointF> path;
  for (int i = 0; i <= steps; ++i) path.push_back(from + (to - from) * (double(i) / steps));
  return path;
}

std::vector<QPointF> wave(QPointF from, int steps) {
  std::vector<QPointF> path;
  for (int i = 0; i <= steps; ++i) path.push_back(from + QPointF(i * 9, (i % 6) * 7 - (i % 4) * 5));
  return path;
}

// A selection of 2000 x 1200 with a rectangle, a pen stroke, a mosaic, a badge and a text in it.
void annotatedSelection(Driver& d) {
  d.drag(line({800, 400}, {2800, 1600}, 6));
  d.key(Qt::Key_1, "1");
  d.drag(line({900, 500}, {1400, 800}, 4));
  d.key(Qt::Key_4, "4");
  d.drag(wave({1000, 900}, 40));
  d.key(Qt::Key_6, "6");
  d.drag(line({2100, 900}, {2500, 1200}, 4));
  d.key(Qt::Key_7, "7");
  d.drag({{850, 450}});
  d.key(Qt::Key_8, "8");
  d.drag({{1700, 1300}});
  ASSERT_TRUE(d.canvas->inlineTextField);
  d.canvas->inlineTextField->setText(QStringLiteral("Check this value"));
  d.key(Qt::Key_Return, "\r", d.canvas->inlineTextField);
  d.key(Qt::Key_8, "8");  // no tool
  ASSERT_EQ(d.canvas->interaction().annotations.size(), 5u);
}

struct Scenario {
  const char* name;
  std::function<void(Driver&)> run;
};

const Scenario kScenarios[] = {
    {"hovering windows", [](Driver& d) {
       for (const QPointF& p : line({100, 100}, {2400, 700}, 30)) d.move(p);
     }},
    {"dragging a selection out", [](Driver& d) {
       d.move({300, 300});
       d.drag(line({300, 300}, {2600, 1700}, 25));
     }},
    {"an arrow", [](Driver& d) {
       annotatedSelection(d);
       d.key(Qt::Key_3, "3");
       d.drag(line({1200, 1400}, {2300, 700}, 25));
     }},
    {"a pen stroke", [](Driver& d) {
       annotatedSelection(d);
       d.key(Qt::Key_4, "4");
       d.drag(wave({1500, 1100}, 60));
     }},
    {"a rectangle, out and back in", [](Driver& d) {
       annotatedSelection(d);
       d.key(Qt::Key_1, "1");
       std::vector<QPointF> path = line({1100, 850}, {2600, 1500}, 25);
       for (const QPointF& p : line({2600, 1500}, {1500, 1000}, 15)) path.push_back(p);
       d.drag(path);
     }},
    {"a mosaic", [](Driver& d) {
       annotatedSelection(d);
       d.key(Qt::Key_6, "6");
       d.drag(line({1100, 850}, {1900, 1450}, 25));
     }},
    {"moving the selection", [](Driver& d) {
       annotatedSelection(d);
       d.drag(line({2000, 1500}, {1700, 1300}, 25));
     }},
    {"a handle", [](Driver& d) {
       annotatedSelection(d);
       d.drag(line({2800, 1000}, {2300, 1100}, 25));  // the right edge, inwards
       d.drag(line({800, 400}, {1200, 200}, 25));     // the top-left corner
     }},
    {"hovering and dragging a text", [](Driver& d) {
       annotatedSelection(d);
       for (const QPointF& p : line({1600, 1250}, {1800, 1350}, 10)) d.move(p);
       d.drag(line({1720, 1300}, {1400, 1000}, 20));
     }},
    {"undo and redo", [](Driver& d) {
       annotatedSelection(d);
       d.key(Qt::Key_Z, "z", nullptr, Qt::ControlModifier);
       d.key(Qt::Key_Z, "z", nullptr, Qt::ControlModifier);
       d.key(Qt::Key_Z, "Z", nullptr, Qt::ControlModifier | Qt::ShiftModifier);
     }},
};

class PartialRepaint : public ::testing::TestWithParam<double> {
 protected:
  testing::IsolatedEnvironment env;
};

TEST_P(PartialRepaint, LeavesThePixelsOfAFullRepaint) {
  ASSERT_TRUE(screenWithRatio(GetParam())) << "the 4K offscreen screens are missing";
  for (const Scenario& scenario : kScenarios) {
    Driver d(GetParam());
    scenario.run(d);
    d.settle();
    const QImage partial = d.windowPixels();
    ASSERT_FALSE(partial.isNull()) << scenario.name;
    ASSERT_EQ(partial.size(), QSize(3840, 2160)) << scenario.name;
    d.canvas->repaint();
    const QImage full = d.windowPixels();
    int differing = 0;
    QRect where;
    for (int y = 0; y < full.height(); ++y) {
      const auto* a = reinterpret_cast<const QRgb*>(partial.constScanLine(y));
      const auto* b = reinterpret_cast<const QRgb*>(full.constScanLine(y));
      if (std::memcmp(a, b, std::size_t(full.width()) * sizeof(QRgb)) == 0) continue;
      for (int x = 0; x < full.width(); ++x) {
        if (a[x] == b[x]) continue;
        ++differing;
        where |= QRect(x, y, 1, 1);
      }
    }
    EXPECT_EQ(differing, 0) << scenario.name << ": pixels differ within (" << where.x() << ", " << where.y()
                            << ", " << where.width() << " x " << where.height() << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Densities, PartialRepaint, ::testing::Values(1.0, 2.0),
                         [](const auto& info) { return info.param == 1.0 ? "OneX" : "TwoX"; });

TEST(CanvasKeyFrom, ReadsTheKeyItselfWhateverTheModifiersMadeOfItsText) {
  struct Case {
    const char* name;
    QKeyEvent event;
    CanvasKey::Special special;
    QString text;
    bool command, capsLock, keypad;
  };
  const Case cases[] = {
      // Ctrl+C arrives as the control character U+0003.
      {"Ctrl+C", QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(QChar(3))),
       CanvasKey::Special::none, "c", true, false, false},
      // Caps Lock turns the text upper-case and sits in the native state only.
      {"Caps Lock and p", QKeyEvent(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, 0, 0, XCB_MOD_MASK_LOCK, "P"),
       CanvasKey::Special::none, "p", false, true, false},
      {"keypad Enter", QKeyEvent(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, "\r"),
       CanvasKey::Special::keypadEnter, "\r", false, false, false},
      {"keypad 5", QKeyEvent(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, "5"), CanvasKey::Special::none, "5",
       false, false, true},
      {"Return", QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r"), CanvasKey::Special::enter, "\r",
       false, false, false},
  };
  for (const Case& c : cases) {
    const CanvasKey k = canvasKeyFrom(c.event);
    EXPECT_EQ(k.special, c.special) << c.name;
    EXPECT_EQ(k.text, c.text) << c.name;
    EXPECT_EQ(k.command, c.command) << c.name;
    EXPECT_EQ(k.capsLock, c.capsLock) << c.name;
    EXPECT_EQ(k.keypad, c.keypad) << c.name;
  }
}

struct CanvasWidget : ::testing::Test {
  testing::IsolatedEnvironment env;
  std::vector<CaptureOutcome> outcomes;
  std::unique_ptr<CaptureCanvasView> canvas;

  void SetUp() override {
    QScreen* screen = screenWithRatio(1);
    ASSERT_TRUE(screen);
    canvas = std::make_unique<CaptureCanvasView>(nullptr, QRectF(screen->geometry()), desktop(1),
                                                 CaptureLaunchMode::freeze, std::vector<QRectF>{}, [] {},
                                                 [this](CaptureOutcome o) { outcomes.push_back(std::move(o)); });
    canvas->setGeometry(screen->geometry());
    canvas->show();
  }
  void mouse(QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
    QMouseEvent event(type, p, canvas->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.get(), &event);
  }
  void press(QWidget* to, int k, const QString& text, bool autoRepeat = false) {
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier, text, autoRepeat);
    QCoreApplication::sendEvent(to, &event);
  }
};

TEST_F(CanvasWidget, TheInlineFieldPlacesItsTextOnReturnAndDropsItOnEsc) {
  canvas->interaction().selectionRect = QRectF(100, 100, 800, 500);
  press(canvas.get(), Qt::Key_8, "8");
  mouse(QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton);
  ASSERT_TRUE(canvas->inlineTextField);
  // It types in the label's own font: the text keeps its size once placed.
  EXPECT_NEAR(QFontMetricsF(canvas->inlineTextField->font(), canvas->inlineTextField).height(),
              measureCaptureText(QStringLiteral("Ag"), textFontSize(annotationLineWidths[1]), QFont::DemiBold,
                                 CaptureFontFamily::system).height(), 1.0);
  canvas->inlineTextField->setText(QStringLiteral("placed"));
  press(canvas->inlineTextField, Qt::Key_Return, "\r");
  EXPECT_FALSE(canvas->inlineTextField);
  ASSERT_EQ(canvas->interaction().annotations.size(), 1u);
  EXPECT_EQ(*canvas->interaction().annotations[0].text, "placed");

  mouse(QEvent::MouseButtonPress, {500, 450}, Qt::LeftButton);
  ASSERT_TRUE(canvas->inlineTextField);
  canvas->inlineTextField->setText(QStringLiteral("dropped"));
  press(canvas->inlineTextField, Qt::Key_Escape, "\x1b");
  EXPECT_FALSE(canvas->inlineTextField);
  EXPECT_EQ(canvas->interaction().annotations.size(), 1u);
  EXPECT_TRUE(outcomes.empty()) << "Esc in the field does not end the capture";
}

TEST_F(CanvasWidget, TheInlineFieldsHintShowsWholeInBothLanguages) {
  canvas->interaction().selectionRect = QRectF(100, 100, 800, 500);
  for (const char* language : {"en", "zh_CN"}) {
    testing::ScopedEnv chosen("LANGUAGE", language);
    press(canvas.get(), Qt::Key_8, "8");
    mouse(QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton);
    ASSERT_TRUE(canvas->inlineTextField) << language;
    auto* field = dynamic_cast<CaptureTextField*>(canvas->inlineTextField.data());
    ASSERT_TRUE(field) << language;
    EXPECT_EQ(field->width(), 220);
    // At the field's own size the hint would be cut ("Type text, Retu…"); its font shrinks to fit.
    EXPECT_GT(QFontMetricsF(field->font(), field).horizontalAdvance(field->hint()), field->hintRoom().width());
    EXPECT_LE(QFontMetricsF(field->hintFont(), field).horizontalAdvance(field->hint()), field->hintRoom().width())
        << language;
    press(field, Qt::Key_Escape, "\x1b");
    press(canvas.get(), Qt::Key_8, "8");
  }
}

TEST_F(CanvasWidget, NothingActsWhileInputIsOffNorAnythingWhosePressItMissed) {
  canvas->setInputEnabled(false);
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
  press(canvas.get(), Qt::Key_Escape, "\x1b");
  EXPECT_TRUE(outcomes.empty());
  // The grab arrives in the middle of a drag and a held Esc: neither counts.
  canvas->setInputEnabled(true);
  mouse(QEvent::MouseMove, {300, 300}, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {300, 300}, Qt::NoButton);
  EXPECT_FALSE(canvas->interaction().selectionRect);
  press(canvas.get(), Qt::Key_Escape, "\x1b", true);
  EXPECT_TRUE(outcomes.empty());
  // A drag of its own selects, and a fresh Esc cancels.
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
  mouse(QEvent::MouseMove, {300, 300}, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {300, 300}, Qt::NoButton);
  EXPECT_EQ(canvas->interaction().selectionRect, QRectF(100, 100, 200, 200));
  press(canvas.get(), Qt::Key_Escape, "\x1b");
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<CaptureOutcome::Cancelled>(outcomes[0].value));
}

}  // namespace
}  // namespace quorvane
