/*
 * Builds the tab where global shortcuts are listed, recorded and switched on or off in groups. The
 * constructor makes the widgets once and connects them to handlers that write to the view model;
 * refresh() fills in texts and states from that model and can run any number of times.
 * hotkeyNames, kLines and rows share one index order, while the order on screen comes from the
 * index arrays and loops in the constructor. A recorded shortcut goes to the model first, and the
 * row shows what the preferences hold at its next refresh.
 */
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "Quorvane/ui/motion_curves.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/hotkeys/hotkey_recorder_button.h"
#include "Quorvane/preferences/preferences_home_view.h"
#include "Quorvane/preferences/preferences_style.h"
#include "shared/hotkey_id.h"
#include "shared/localization.h"

namespace quorvane {

namespace {

// The subtitles are optional, but refresh() tests only subtitleZh before it passes both on, so a
// line needs either both or neither.
struct LineText {
  const char* zh;
  const char* en;
  const char* subtitleZh = nullptr;
  const char* subtitleEn = nullptr;
};
// In the order of the hotkey names.
const std::array<LineText, 22> kLines{{
    {"冻结截图与标注", "Freeze Capture & Annotate"},
    {"提取屏幕文字", "Extract On-Screen Text"},
    {"框选屏幕翻译", "Translate Screen Region", "适合图片、视频等无法直接选中文字的画面。",
     "Draw a box around text you can’t select, such as text in an image or video."},
    {"翻译选中的文字", "Translate Selected Text", "未读到选中的文字时，可以手动输入。",
     "Enter text manually when no selection can be read."},
    {"用 AI 解释选中的文字", "Explain Selected Text with AI"},
    {"左半屏（边缘再按自动跨左屏）", "Left Half (Press again → Left Display)"},
    {"右半屏（边缘再按自动跨右屏）", "Right Half (Press again → Right Display)"},
    {"上半屏", "Top Half"},
    {"下半屏", "Bottom Half"},
    {"铺满当前屏", "Maximize"},
    {"舒适居中", "Center"},
    {"左侧 2/3 主力位", "Left Two-Thirds"},
    {"右侧 1/3 辅助位", "Right One-Third"},
    {"左上角", "Top Left"},
    {"右上角", "Top Right"},
    {"左下角", "Bottom Left"},
    {"右下角", "Bottom Right"},
    {"移至下一屏幕", "Move to Next Display"},
    {"双窗左右分屏", "Split 2 Windows Left/Right"},
    {"双窗上下分屏", "Split 2 Windows Top/Bottom"},
    {"多窗智能防重叠平铺 (2~4 窗)", "Smart Tile 2–4 Windows"},
    {"撤销上次窗口整理", "Undo Window Arrange"},
}};

// Display order of the capture lines, as indexes into the hotkey names: region translation
// comes after the selection's.
constexpr std::array<std::size_t, 2> kCaptureFirst{0, 1};
constexpr std::array<std::size_t, 2> kTranslation{3, 2};
// Kept out of kTranslation because this line gets a group of its own, which refresh() shows or
// hides with the AI setting.
constexpr std::size_t kAILine = 4;

// Returns the widget that is shown or hidden as a whole, and its layout through the reference so
// that the caller can add lines to it. Zero margins keep the lines flush with the rest of the
// card.
QWidget* makeGroup(QWidget* parent, QVBoxLayout*& layout) {
  auto* group = new QWidget(parent);
  layout = new QVBoxLayout(group);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  return group;
}

}  // namespace

HotkeyRow::HotkeyRow(PreferencesHomeView& home, std::string hotkeyName, QWidget* parent)
    : QWidget(parent), home_(home), name_(std::move(hotkeyName)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 1, 0, 1);
  row->setSpacing(8);
  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  title_ = makeLabel(12, QFont::Normal, this);
  subtitle_ = makeLabel(12, QFont::Normal, this, true);
  subtitle_->setWordWrap(true);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  row->addLayout(column, 1);
  warning_ = makeLabel(11, QFont::Normal, this);
  setTextColor(*warning_, systemColor(SystemColor::orange));
  row->addWidget(warning_);
  recorder_ = new HotkeyRecorderButton(this);
  row->addWidget(recorder_);
  recorder_->setOnRecord([this](std::optional<HotkeyBinding> binding) {
    // The inner lambda borrows name and binding from this call, so performOnViewModel has to run
    // it before it returns.
    const std::string name = name_;
    home_.performOnViewModel([&](PreferencesViewModel& vm) { vm.setHotkey(name, binding); });
  });
}

void HotkeyRow::refresh(const std::string& title, const std::string& subtitle, bool notRegistered) {
  setLabelText(*title_, title);
  setLabelText(*subtitle_, subtitle);
  // A hidden label takes no height in the column, so a row without a subtitle stays one line high.
  subtitle_->setVisible(!subtitle.empty());
  recorder_->setActionTitle(title);
  // The pill takes its binding from the preferences at each refresh rather than keeping what was
  // recorded, so a reset or a change made elsewhere shows here too.
  recorder_->setCurrentBinding(home_.viewModel().prefs().effectiveBinding(name_));
  recorder_->refreshTexts();
  warning_->setVisible(notRegistered);
  if (notRegistered) {
    setLabelText(*warning_, "⚠ " + localized("未注册", "Not Registered"));
    warning_->setToolTip(QString::fromStdString(localized("桌面未能注册此组合。请尝试更换快捷键。",
                                                          "The desktop could not register this combination. "
                                                          "Try a different shortcut.")));
  }
}

// Most widgets get no text here. refresh() has to run before the tab is of use, and
// PreferencesHomeView::ensureTab calls it right after building the tab.
HotkeysTab::HotkeysTab(PreferencesHomeView& home) : PreferencesTab(home) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(12);

  auto* header = new QHBoxLayout();
  header_ = header;
  hint = makeLabel(11.5, QFont::Normal, this, true);
  hint->setWordWrap(true);
  notice = makeLabel(11, QFont::Medium, this);
  setTextColor(*notice, systemColor(SystemColor::orange));
  notice->hide();
  resetDefaults = new QPushButton(this);
  resetDefaults->setFont(uiFont(11.5));
  header->addWidget(hint, 1);
  header->addWidget(notice);
  header->addWidget(resetDefaults);
  column->addLayout(header);
  QObject::connect(resetDefaults, &QPushButton::clicked, this,
                   [this] { home_.performOnViewModel([](PreferencesViewModel& vm) { vm.resetAllHotkeys(); }); });

  // Sized up front because the rows are made in display order, each into its own slot. refresh()
  // uses every slot without a null test, so each index needs a row: 0, 1, 3, 2 and 4 in the first
  // card, 5 to 21 in the second.
  rows.assign(hotkeyNames.size(), nullptr);

  // Capture and text
  captureCard = new SettingsSectionCard(this);
  column->addWidget(captureCard);
  auto& capture = captureCard->content();
  captureSwitch = new SwitchRow(13, QFont::Medium, false, captureCard);
  captureSwitch->onToggle = [this](bool on) {
    viewModel().mutablePrefs().enableCaptureHotkeys = on;
    viewModel().persist();
  };
  capture.addWidget(captureSwitch);
  copySwitch = new SwitchRow(12.5, QFont::Normal, false, captureCard);
  copySwitch->onToggle = [this](bool on) {
    viewModel().mutablePrefs().ocrAutoCopyToClipboard = on;
    viewModel().persist();
  };
  capture.addWidget(copySwitch);
  QVBoxLayout* captureLayout = nullptr;
  captureLines = makeGroup(captureCard, captureLayout);
  auto addRow = [this, &home](std::size_t index, QWidget* parent, QVBoxLayout* layout) {
    rows[index] = new HotkeyRow(home, std::string(hotkeyNames[index]), parent);
    layout->addWidget(rows[index]);
  };
  captureLayout->addWidget(makeDivider(captureLines));
  for (std::size_t index : kCaptureFirst) addRow(index, captureLines, captureLayout);
  captureLayout->addWidget(makeDivider(captureLines));
  translationHeading = makeLabel(12, QFont::DemiBold, captureLines);
  translationHeading->setAccessibleDescription(QStringLiteral("heading"));
  translationNote = makeLabel(11, QFont::Normal, captureLines, true);
  translationNote->setWordWrap(true);
  captureLayout->addWidget(translationHeading);
  captureLayout->addWidget(translationNote);
  for (std::size_t index : kTranslation) addRow(index, captureLines, captureLayout);
  QVBoxLayout* aiLayout = nullptr;
  // The AI group is a child of captureLines, so its line is visible only when both the capture
  // shortcuts and AI are on. Its divider lives inside the group and goes away with it.
  aiLine = makeGroup(captureLines, aiLayout);
  aiLayout->addWidget(makeDivider(aiLine));
  addRow(kAILine, aiLine, aiLayout);
  captureLayout->addWidget(aiLine);
  capture.addWidget(captureLines);

  // Window tiling
  windowCard = new SettingsSectionCard(this);
  column->addWidget(windowCard);
  auto& windows = windowCard->content();
  windowSwitch = new SwitchRow(13, QFont::Medium, false, windowCard);
  windowSwitch->onToggle = [this](bool on) {
    viewModel().mutablePrefs().enableWindowHotkeys = on;
    viewModel().persist();
  };
  windows.addWidget(windowSwitch);
  auto* gapRow = new QHBoxLayout();
  gapLabel = new QLabel(windowCard);
  gapLabel->setFont(uiFont(12));
  gapLabel->setFixedWidth(135);
  gapSlider = new QSlider(Qt::Horizontal, windowCard);
  gapSlider->setRange(0, 8);  // steps of 2 px
  gapSlider->setPageStep(1);
  gapSlider->setFixedWidth(220);
  gapRow->addWidget(gapLabel);
  gapRow->addWidget(gapSlider);
  gapRow->addStretch();
  windows.addLayout(gapRow);
  QObject::connect(gapSlider, &QSlider::valueChanged, this, [this](int step) {
    // Step 3 stores a gap of 6 px, and the last step, 8, stores 16.
    viewModel().mutablePrefs().windowGap = step * 2;
    viewModel().persist();
  });
  QVBoxLayout* windowLayout = nullptr;
  windowLines = makeGroup(windowCard, windowLayout);
  windowLayout->addWidget(makeDivider(windowLines));
  // Indexes 5 to 17 place a single window, from the left half to the next display; 18 to 21
  // arrange several windows or undo. Both loops follow the positions in kLines, so a line inserted
  // there moves these bounds.
  for (std::size_t index = 5; index < 18; ++index) addRow(index, windowLines, windowLayout);
  windowLayout->addWidget(makeDivider(windowLines));
  for (std::size_t index = 18; index < 22; ++index) addRow(index, windowLines, windowLayout);
  windows.addWidget(windowLines);
  column->addStretch();
}

void HotkeysTab::fadeNotice(bool shown) {
  // refresh() calls this each time, so an unchanged state must not start the fade again.
  if (shown == noticeShown_) return;
  noticeShown_ = shown;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(notice->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(notice);
    notice->setGraphicsEffect(effect);
  }
  // stop() does not emit finished, so a fade-out cut short by a new notice never reaches the
  // handler that hides the label.
  if (noticeFade_) noticeFade_->stop();
  auto* fade = new QPropertyAnimation(effect, "opacity", notice);
  const MotionCurve curve = confirmationCurve();
  fade->setDuration(curve.durationMs);
  fade->setEasingCurve(curve.easing);
  // When one fade interrupts another, the new one goes on from the opacity reached: cut at 0.4, it
  // runs from 0.4 and does not jump.
  fade->setStartValue(effect->opacity());
  fade->setEndValue(shown ? 1.0 : 0.0);
  // A fade-in needs the label visible from its start, while a fade-out hides it only at the end.
  // The handler reads noticeShown_ at that moment, not the value this call was given.
  if (shown) notice->show();
  QObject::connect(fade, &QPropertyAnimation::finished, notice, [this, fade] {
    if (!noticeShown_) notice->hide();
    fade->deleteLater();
  });
  noticeFade_ = fade;
  fade->start();
}

void HotkeysTab::showGroup(QWidget& group, bool shown) {
  // A plain fade: the lines sit inside a card.
  setShownAnimated(group, shown, animatesChanges(), true);
}

void HotkeysTab::reserveHeaderHeight() {
  // The notice takes its width from the hint: keep the height the hint needs beside the widest
  // notice, so nothing below moves when one comes or goes.
  const QFontMetrics metrics(notice->font());
  int widest = 0;
  // Both notices are measured in the current language, even when neither is showing, so the
  // reserved height does not depend on which one comes.
  for (const std::string& text : {PreferencesViewModel::conflictNotice(), PreferencesViewModel::restoredNotice()}) {
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text)));
  }
  // A style without one fixed spacing can report -1, which would make the room too large.
  const int spacing = std::max(header_->spacing(), 0);
  // What remains for the hint once the widest notice, the button and the two gaps between the
  // three are taken off. With 600 px of contents, margins of 6 and 6, a notice of 150, a button of
  // 100 and gaps of 6, the room is 600 - 12 - 150 - 100 - 12 = 326.
  const int room = contentsRect().width() - layout()->contentsMargins().left() -
                   layout()->contentsMargins().right() - widest - resetDefaults->sizeHint().width() -
                   2 * spacing;
  // Before the first real layout the room can be tiny or negative; the floor of 80 keeps the
  // question to the label a sensible one.
  const int height = hint->heightForWidth(std::max(room, 80));
  // The minimum is set only when it differs, because setting it asks for a new layout and this
  // also runs from resizeEvent.
  if (height > 0 && hint->minimumHeight() != height) hint->setMinimumHeight(height);
}

void HotkeysTab::resizeEvent(QResizeEvent* event) {
  PreferencesTab::resizeEvent(event);
  reserveHeaderHeight();
}

void HotkeysTab::refresh() {
  auto& vm = viewModel();
  const auto& prefs = vm.prefs();
  setLabelText(*hint, localized("点击右侧快捷键胶囊即可重新录制（Esc 取消，Delete 清除）",
                                "Click any shortcut pill to record (Esc cancels, Delete clears)"));
  // The text changes only when there is a new notice, so the old words stay in place while the
  // label fades out.
  if (vm.hotkeyNotice()) setLabelText(*notice, *vm.hotkeyNotice());
  fadeNotice(vm.hotkeyNotice().has_value());
  setButtonText(*resetDefaults, localized("恢复默认", "Reset Defaults"));
  // Has to follow the hint and button texts above, since it measures both.
  reserveHeaderHeight();

  captureCard->setTitle(localized("截图与文字", "Capture & Text"));
  captureSwitch->setTexts(localized("启用这组全局快捷键", "Enable These Global Shortcuts"));
  captureSwitch->setChecked(prefs.enableCaptureHotkeys);
  copySwitch->setTexts(localized("提取文字后自动复制到剪贴板", "Copy Extracted Text to the Clipboard"));
  copySwitch->setChecked(prefs.ocrAutoCopyToClipboard);
  showGroup(*captureLines, prefs.enableCaptureHotkeys);
  showGroup(*aiLine, prefs.ai.enabled);
  setLabelText(*translationHeading, localized("翻译", "Translation"));
  setLabelText(*translationNote,
               localized("识别文字在本机离线完成；翻译需要联网，文字会发送到 Google 翻译。",
                         "Text recognition runs offline on this computer. Translation needs internet access "
                         "and sends the text to Google Translate."));

  windowCard->setTitle(localized("窗口分屏 & 连按跨屏", "Window Tiling & Cross-Display"));
  windowSwitch->setTexts(localized("启用窗口分屏与跨屏快捷键", "Enable Window & Cross-Display Hotkeys"));
  windowSwitch->setChecked(prefs.enableWindowHotkeys);
  showGroup(*windowLines, prefs.enableWindowHotkeys);
  // The clamp serves the slider alone; the label shows the stored number.
  const int gap = std::clamp(prefs.windowGap, 0, 16);
  setLabelText(*gapLabel, localized("窗口呼吸间距：", "Window Gap: ") + std::to_string(prefs.windowGap) + " px");
  // A slider that the user is dragging is left alone, so a refresh caused by its own change cannot
  // pull the handle away.
  if (gapSlider->value() != gap / 2 && !gapSlider->isSliderDown()) {
    // setValue would emit valueChanged, whose handler stores and saves the gap. A stored 7 shows
    // as step 3 and would be overwritten with 6. The earlier blocking state is put back rather
    // than assumed to be off.
    const bool blocked = gapSlider->blockSignals(true);
    gapSlider->setValue(gap / 2);
    gapSlider->blockSignals(blocked);
  }

  // One look at the failures serves all rows; each row's warning depends on whether its hotkey
  // name is among them.
  const auto failures = vm.registrationFailures();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LineText& text = kLines[i];
    rows[i]->refresh(localized(text.zh, text.en),
                     text.subtitleZh ? localized(text.subtitleZh, text.subtitleEn) : std::string(),
                     failures.contains(std::string(hotkeyNames[i])));
  }
}

}  // namespace quorvane
