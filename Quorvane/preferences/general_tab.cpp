/*
 * Builds the general settings page from three cards: permissions, appearance and residency, and
 * updates. The constructor creates the widgets and connects their handlers, but leaves most texts
 * and states to refresh(), which reads them from the view model and can run repeatedly, for
 * instance after a language change. PermissionRow shows either a badge or a button, depending on
 * whether the permission is granted. Its button runs an action that the tab assigns, which here
 * opens an explanatory message box.
 */
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Quorvane/ui/card_transition.h"
#include "Quorvane/ui/motion_curves.h"
#include "Quorvane/ui/stable_segmented_control.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/preferences/preferences_home_view.h"
#include "Quorvane/preferences/preferences_style.h"
#include "shared/localization.h"

namespace quorvane {

// Creates both the badge and the button; setState() later decides which of the two is visible.
PermissionRow::PermissionRow(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  mark_ = new QLabel(this);
  mark_->setFixedSize(15, 15);
  row->addWidget(mark_);
  auto* column = new QVBoxLayout();
  column->setSpacing(1);
  title_ = makeLabel(12.5, QFont::Medium, this);
  subtitle_ = makeLabel(11, QFont::Normal, this, true);
  subtitle_->setWordWrap(true);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  row->addLayout(column, 1);
  badge_ = makeLabel(11, QFont::Medium, this);
  setTextColor(*badge_, systemColor(SystemColor::green));
  row->addWidget(badge_);
  button_ = new QPushButton(this);
  button_->setFont(uiFont(11.5));
  row->addWidget(button_);
  // The action is looked up at the click, not at construction, so the owner may assign it later.
  // While none is set, a click does nothing.
  QObject::connect(button_, &QPushButton::clicked, this, [this] {
    if (action) action();
  });
}

// Texts are set on each call, so a language change gets through, while the mark is redrawn only
// when the granted state differs from the one last drawn.
void PermissionRow::setState(bool granted, const std::string& title, const std::string& subtitle,
                             const std::string& buttonTitle) {
  granted_ = granted;
  // drawnMark_ is empty before the first call, and an empty optional differs from both true and
  // false, so the first call draws the mark in either case.
  if (drawnMark_ != granted) {
    // A change seen while the window is open comes in with the panel animation.
    const bool animate = drawnMark_.has_value() && isVisible();
    // Stored only after animate has been worked out; set earlier, it would make the very first
    // drawing count as a change and fade in on a visible row.
    drawnMark_ = granted;
    if (animate) {
      CardTransition fade = cardTransition();
      fade.fadeOnly = true;
      const MotionCurve curve = contentCurve();
      animateCardInsertion(*mark_, fade, curve);
      // Fades in whichever widget is about to appear: going from false to true this is the badge,
      // going back it is the button. Their visibility is switched at the end of this method.
      animateCardInsertion(granted ? static_cast<QWidget&>(*badge_) : *button_, fade, curve);
    }
    mark_->setPixmap(granted ? preferencesSymbol("checkmark.circle.fill", systemColor(SystemColor::green), 15,
                                                 devicePixelRatioF())
                             : preferencesSymbol("circle", secondaryTextColor(*this), 15, devicePixelRatioF()));
  }
  setLabelText(*title_, title);
  setLabelText(*subtitle_, subtitle);
  setLabelText(*badge_, localized("已开启", "Enabled"));
  setButtonText(*button_, buttonTitle);
  // Exactly one of the two is left unhidden, so a granted permission offers no button to press.
  badge_->setVisible(granted);
  button_->setVisible(!granted);
}

// The app name is moved into a member because refresh() builds it into several texts each time it
// runs.
GeneralTab::GeneralTab(PreferencesHomeView& home, std::string appName)
    : PreferencesTab(home), appName_(std::move(appName)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(12);
  // Iterates by reference so that the new cards are stored in the member array; the code below
  // fills them by index.
  for (auto& card : cards) {
    card = new SettingsSectionCard(this);
    column->addWidget(card);
  }
  column->addStretch();

  // Feature permissions
  auto& permissions = cards[0]->content();
  for (std::size_t i = 0; i < permissionRows.size(); ++i) {
    // Dividers go between the rows only, so three rows get two. The divider that follows the last
    // row is made separately, because it is hidden together with the relaunch row.
    if (i > 0) permissions.addWidget(makeDivider(cards[0]));
    permissionRows[i] = new PermissionRow(cards[0]);
    permissions.addWidget(permissionRows[i]);
  }
  // The order of these rows is fixed by index, and refresh() uses the same one: extension, screen
  // capture, accessibility. The last two share one explanation, since both depend on the desktop
  // session.
  permissionRows[0]->action = [this] { explainExtension(); };
  permissionRows[1]->action = [this] { explainSessionAccess(); };
  permissionRows[2]->action = [this] { explainSessionAccess(); };
  relaunchDivider = makeDivider(cards[0]);
  permissions.addWidget(relaunchDivider);
  relaunchRow = new QWidget(cards[0]);
  auto* relaunch = new QHBoxLayout(relaunchRow);
  relaunch->setContentsMargins(0, 0, 0, 0);
  relaunchText = makeLabel(10.5, QFont::Normal, relaunchRow, true);
  relaunchText->setWordWrap(true);
  relaunchButton = new QPushButton(relaunchRow);
  relaunchButton->setFont(uiFont(11.5));
  relaunch->addWidget(relaunchText, 1);
  relaunch->addWidget(relaunchButton);
  permissions.addWidget(relaunchRow);
  QObject::connect(relaunchButton, &QPushButton::clicked, this,
                   [this] { home_.performOnViewModel([](PreferencesViewModel& vm) { vm.relaunchApp(); }); });

  // Appearance and residency
  auto& appearance = cards[1]->content();
  // Kept as a member because the language selector is not created here: refresh() passes this row
  // to the helper that supplies the control.
  languageRow_ = new QHBoxLayout();
  languageLabel = makeLabel(13, QFont::Normal, cards[1]);
  languageRow_->addWidget(languageLabel);
  languageRow_->addStretch();
  appearance.addLayout(languageRow_);
  appearance.addWidget(makeDivider(cards[1]));
  launchAtLogin = new SwitchRow(13, QFont::Normal, true, cards[1]);
  // Goes through its own view model call, unlike the two switches below, which write a preference
  // field and then persist it.
  launchAtLogin->onToggle = [this](bool on) { viewModel().setLaunchAtLogin(on); };
  appearance.addWidget(launchAtLogin);
  appearance.addWidget(makeDivider(cards[1]));
  menuBarIcon = new SwitchRow(13, QFont::Normal, true, cards[1]);
  menuBarIcon->onToggle = [this](bool on) {
    // The field is changed before persist() runs, so that the saved preferences include the new
    // value.
    viewModel().mutablePrefs().menuBarResident = on;
    viewModel().persist();
  };
  appearance.addWidget(menuBarIcon);
  appearance.addWidget(makeDivider(cards[1]));
  toastHUD = new SwitchRow(13, QFont::Normal, false, cards[1]);
  toastHUD->onToggle = [this](bool on) {
    viewModel().mutablePrefs().showToastHUD = on;
    viewModel().persist();
  };
  appearance.addWidget(toastHUD);

  // Security and updates
  auto* updates = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  updateStatus = makeLabel(12, QFont::Normal, cards[2]);
  updateStatus->setWordWrap(true);
  downloadLink = makeLabel(11, QFont::Normal, cards[2]);
  // Rich text is needed because refresh() sets an HTML anchor as the text; as plain text the tag
  // itself would be shown and there would be no link to activate.
  downloadLink->setTextFormat(Qt::RichText);
  downloadLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // The link's own target is ignored. refresh() writes the fixed word "release" there, and the
  // real address is read from the view model at the moment of the click.
  QObject::connect(downloadLink, &QLabel::linkActivated, this, [this](const QString&) {
    const auto& url = viewModel().latestReleaseURL();
    // Only a secure page is ever opened from what the release file said.
    if (url && url->scheme() == QLatin1String("https")) QDesktopServices::openUrl(*url);
  });
  texts->addWidget(updateStatus);
  texts->addWidget(downloadLink);
  updates->addLayout(texts, 1);
  checkUpdates = new FixedWidthButton(5, 76, cards[2]);
  QObject::connect(checkUpdates, &QPushButton::clicked, this,
                   [this] { home_.performOnViewModel([](PreferencesViewModel& vm) { vm.checkForUpdates(); }); });
  updates->addWidget(checkUpdates);
  cards[2]->content().addLayout(updates);
}

// Explains where the extension module is and how to get it loaded; it changes no setting. The
// row's button is hidden while the permission is granted, so from there the "installed" wording
// appears only if the extension became enabled after the last refresh.
void GeneralTab::explainExtension() {
  auto& vm = viewModel();
  const std::string module = vm.services().extensionModule.string();
  const std::string state =
      vm.extensionEnabled()
          ? localized("它已安装。", "It is installed.")
          : localized("它尚未安装在那里：安装 Quorvane 后即会放到该位置。",
                      "It is not installed there yet: installing Quorvane puts it there.");
  const std::string text =
      localized("Files 扩展是模块 ", "The Files extension is the module ") + module +
      localized("。", ". ") + state +
      localized("\n\nFiles 只在启动时加载扩展：运行「nautilus -q」退出 Files，再重新打开即可加载。",
                "\n\nFiles loads extensions when it starts: run “nautilus -q” to quit Files, then open it "
                "again to load it.");
  // The box lives on the stack, and exec() returns only once it is closed, so nothing has to be
  // deleted. The tab's window is its parent, which keeps it in front of the settings.
  QMessageBox box(QMessageBox::Information, QStringLiteral("Quorvane"),
                  QString::fromStdString(localized("管理 Files 扩展", "Manage the Files Extension")),
                  QMessageBox::Ok, window());
  box.setInformativeText(QString::fromStdString(text));
  box.exec();
}

// Serves both the screen capture and the accessibility row. The view model's reason is preferred;
// an empty one is replaced by general advice, so the box is never left without an explanation.
void GeneralTab::explainSessionAccess() {
  auto& vm = viewModel();
  const std::string reason = vm.sessionAccessReason().empty()
                                 ? localized("请登录到带窗口管理器的 X11 会话。",
                                             "Log in to an X11 session with a window manager.")
                                 : vm.sessionAccessReason();
  QMessageBox box(QMessageBox::Information, QStringLiteral("Quorvane"),
                  QString::fromStdString(localized("截图和窗口整理需要 X11 会话",
                                                   "Capture and window arrangement need an X11 session")),
                  QMessageBox::Ok, window());
  box.setInformativeText(QString::fromStdString(reason));
  box.exec();
}

// Brings the whole page in line with the view model. Texts are looked up again each time, so they
// follow the current language.
void GeneralTab::refresh() {
  auto& vm = viewModel();
  const auto& prefs = vm.prefs();
  const std::string& name = appName_;
  cards[0]->setTitle(localized("功能权限", "Feature Permissions"));
  cards[1]->setTitle(localized("外观与驻留模式", "Appearance & Residency"));
  cards[2]->setTitle(localized("安全与版本", "Security & Updates"));

  permissionRows[0]->setState(vm.extensionEnabled(), localized("Files 右键扩展", "Files Right-Click Extension"),
                              localized("开启后可在 Files 新建文件、复制路径和查看详情。",
                                        "Enables new files, path copying, and details in Files."),
                              localized("管理扩展", "Manage Extension"));
  permissionRows[1]->setState(vm.screenCaptureGranted(), localized("屏幕录制", "Screen Recording"),
                              localized("用于截图、划区提字和划区翻译，首次使用时申请。",
                                        "Requested when you first use capture, region OCR, or region translation."),
                              localized("去授权", "Grant"));
  permissionRows[2]->setState(vm.accessibilityGranted(), localized("辅助功能", "Accessibility"),
                              localized("用于窗口整理和读取其他 App 的选区，窗口整理会按需申请。",
                                        "Used to arrange windows and read selections from other apps. Window "
                                        "arrangement requests access when needed."),
                              localized("去授权", "Grant"));
  // Only screen capture decides whether the relaunch hint shows: with capture granted and
  // accessibility missing, the hint stays hidden.
  const bool hint = !vm.screenCaptureGranted();
  // Permissions change while the window is open (back from the desktop's settings): animated.
  const bool animate = animatesChanges();
  // The divider and the row get the same flags, so they appear and disappear together and no stray
  // line is left at the end of the card.
  setShownAnimated(*relaunchDivider, hint, animate, true);
  setShownAnimated(*relaunchRow, hint, animate, true);
  // No setting grants it here: the session itself must change, and the reason says how.
  setLabelText(*relaunchText, vm.sessionAccessReason().empty()
                                  ? localized("登录到带窗口管理器的 X11 会话后，重新打开 " + name + "。",
                                              "Relaunch " + name + " once you are in an X11 session with a window manager.")
                                  : vm.sessionAccessReason());
  setButtonText(*relaunchButton, localized("重启生效", "Relaunch"));

  setLabelText(*languageLabel, localized("界面与菜单语言", "Language"));
  // Only "System" reads differently in the two languages.
  language = relabeledSegmentedControl(
      *languageRow_, language,
      {{QVariant(int(AppLanguage::system)), QString::fromStdString(localized("跟随系统", "System"))},
       {QVariant(int(AppLanguage::zhHans)), QStringLiteral("简体中文")},
       {QVariant(int(AppLanguage::en)), QStringLiteral("English")}},
      246,
      [this](const QVariant& value) {
        // Choosing the language that is already set ends here, which avoids saving unchanged
        // preferences. The value is the enum stored as an int, matching the options above.
        if (viewModel().prefs().language == AppLanguage(value.toInt())) return;
        viewModel().mutablePrefs().language = AppLanguage(value.toInt());
        viewModel().persist();
      },
      QVariant(int(prefs.language)));
  launchAtLogin->setTexts(localized("开机自动静默启动", "Launch at Login"),
                          localized("登录桌面后自动在托盘轻驻留，随时响应截图、翻译与跨屏分屏。",
                                    "Start quietly in the tray on login for instant hotkeys."));
  // Read from the view model and not from prefs, as the switch also writes through the view model.
  launchAtLogin->setChecked(vm.launchAtLogin());
  menuBarIcon->setTexts(localized("在托盘显示 " + name, "Show " + name + " in the Tray"),
                        localized("启用了全局快捷键时，隐藏图标后 " + name + " 仍会在后台响应。",
                                  name + " stays available for enabled global shortcuts when the icon is hidden."));
  menuBarIcon->setChecked(prefs.menuBarResident);
  toastHUD->setTexts(localized("操作完成显示轻量 Toast 提示", "Show Lightweight Toast HUD"));
  toastHUD->setChecked(prefs.showToastHUD);

  const std::string version = vm.services().currentVersion();
  // A status from the update check takes the place of the version line; without one, the current
  // version is shown.
  setLabelText(*updateStatus, vm.updateStatus().value_or(
                                  localized("当前版本 v" + version + " · 已启用 64 位 IPC 令牌鉴权",
                                            "v" + version + " · 64-char IPC token active")));
  // The link is visible only while the view model holds a release address. Its text is set only in
  // that case, so an older text may remain on the hidden label.
  downloadLink->setVisible(vm.latestReleaseURL().has_value());
  if (vm.latestReleaseURL()) {
    setLabelText(*downloadLink, "<a href=\"release\">" + localized("前往官网下载 →", "Download from Website →") + "</a>");
  }
  // Disabled for the length of a check, so that a second one cannot be started from this button;
  // the same state selects the label.
  checkUpdates->setEnabled(!vm.isCheckingUpdate());
  checkUpdates->setContent(vm.isCheckingUpdate() ? localized("检查中…", "Checking…") : localized("检查更新", "Check Updates"),
                           vm.isCheckingUpdate());
}

}  // namespace quorvane
