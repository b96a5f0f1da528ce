/*
 * Lays out the preferences view, with a header, an error bar and six tabs, and keeps it in step
 * with the view model. Every tab has an empty holder from the start, and ensureTab fills it the
 * first time its content is needed. The model's changed signal leads to refresh(), which updates
 * the header, the labels and the tabs built so far. Showing the view or coming back to the
 * application asks the model to read outside state again. fitTabs narrows the tab padding through
 * FittingTabStyle when the labels need more room than the view has.
 */
#include "Quorvane/preferences/preferences_home_view.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/preferences/preferences_style.h"
#include "shared/localization.h"

namespace quorvane {

// Starts without a parent; the scroll area from wrapTab or the holder's layout adopts it in
// ensureTab.
PreferencesTab::PreferencesTab(PreferencesHomeView& home) : QWidget(nullptr), home_(home) {}

PreferencesViewModel& PreferencesTab::viewModel() { return home_.viewModel(); }

namespace {

struct TabRow {
  const char* zh;
  const char* en;
  const char* symbol;
  bool scrolls;
};
// The position here is the tab's index. The switch in ensureTab and the typed accessors use the
// same numbers, so reordering these rows means changing them too.
constexpr std::array<TabRow, 6> kTabs{{
    {"通用", "General", "gearshape", true},
    {"右键菜单", "Context Menu", "list.bullet.rectangle", true},
    {"截图与快捷键", "Hotkeys", "command", true},
    {"终端与应用", "Apps", "terminal", false},
    {"AI 引擎", "AI Engine", "sparkles", true},
    {"模板", "Templates", "doc.badge.gearshape", false},
}};

constexpr int kTabMargin = 14;

// A tab that does not scroll comes back unwrapped and ignores parent, so the caller has to put the
// result into a layout.
QWidget* wrapTab(PreferencesTab* tab, bool scrolls, QWidget* parent) {
  if (!scrolls) return tab;
  auto* scroll = new QScrollArea(parent);
  // The tab follows the viewport's width, so its content wraps and the horizontal bar can stay
  // off.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidget(tab);
  scroll->viewport()->setAutoFillBackground(false);
  // Has to come after setWidget, which turns the background filling of its widget on.
  tab->setAutoFillBackground(false);
  return scroll;
}

}  // namespace

// The platform's tab look with a side padding that can be narrowed.
class FittingTabStyle final : public QProxyStyle {
 public:
  // Starting from the style's name gives the proxy a base style of its own; handing it the
  // application's style object would pass on the ownership of that object.
  explicit FittingTabStyle(QObject* owner) : QProxyStyle(QApplication::style()->name()) {
    // setStyle does not take ownership, so the owner given here deletes the style.
    setParent(owner);
  }
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    const int base = QProxyStyle::pixelMetric(metric, option, widget);
    // The limit can only narrow: a platform padding already below it stays as it is.
    if (metric == PM_TabBarTabHSpace && horizontalSpace_ >= 0) return std::min(base, horizontalSpace_);
    return base;
  }
  // Calls the base class directly, so the answer is the platform's padding even while a narrower
  // one is in force.
  int baseHorizontalSpace(const QWidget* bar) const {
    return QProxyStyle::pixelMetric(PM_TabBarTabHSpace, nullptr, bar);
  }
  int horizontalSpace() const { return horizontalSpace_; }
  // -1 is the platform's own padding.
  void setHorizontalSpace(QTabBar& bar, int space) {
    // fitTabs comes here at each resize, and setting the style again costs a new measurement of
    // the tabs.
    if (space == horizontalSpace_) return;
    horizontalSpace_ = space;
    bar.setStyle(this);  // makes the bar measure its tabs again
  }

 private:
  int horizontalSpace_ = -1;
};

std::string PreferencesHomeView::taglineText() {
  return localized("Files 原生右键效率工具 · 冻结截图 OCR 覆译 · 跨屏窗口整理 · 可选 AI",
                   "Native Files right-click toolkit · Freeze Capture OCR Translate · Window Tiling · Optional AI");
}

PreferencesHomeView::PreferencesHomeView(PreferencesViewModel& viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
  setMinimumSize(620, 480);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(18, 12, 18, 12);
  headerRow->setSpacing(14);
  auto* icon = new QLabel(header);
  icon->setFixedSize(44, 44);
  icon->setPixmap(applicationIcon().pixmap(QSize(44, 44), devicePixelRatioF()));
  icon->setScaledContents(true);
  headerRow->addWidget(icon);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  auto* nameRow = new QHBoxLayout();
  nameRow->setSpacing(8);
  name_ = makeLabel(19, QFont::DemiBold, header);
  name_->setText(QStringLiteral("Quorvane"));
  version_ = new QLabel(header);
  version_->setFont(monospacedUIFont(11));
  setTextColor(*version_, secondaryTextColor(*header));
  nameRow->addWidget(name_, 0, Qt::AlignBaseline);
  nameRow->addWidget(version_, 0, Qt::AlignBaseline);
  nameRow->addStretch();
  titles->addLayout(nameRow);
  tagline_ = makeLabel(11.5, QFont::Normal, header, true);
  tagline_->setWordWrap(true);  // a narrow window takes it on a second line, never cuts it
  titles->addWidget(tagline_);
  headerRow->addLayout(titles, 1);
  column->addWidget(header);
  column->addWidget(makeDivider(this));

  // A failure the user must see: a save or key store that did not work.
  errorBar_ = new QWidget(this);
  auto* errorRow = new QHBoxLayout(errorBar_);
  errorRow->setContentsMargins(18, 6, 12, 6);
  errorText_ = makeLabel(11.5, QFont::Medium, errorBar_);
  errorText_->setWordWrap(true);
  setTextColor(*errorText_, systemColor(SystemColor::red));
  auto* dismiss = new QToolButton(errorBar_);
  dismiss->setText(QStringLiteral("×"));
  dismiss->setAutoRaise(true);
  QObject::connect(dismiss, &QToolButton::clicked, this, [this] { viewModel_.clearErrorNotice(); });
  errorRow->addWidget(errorText_, 1);
  errorRow->addWidget(dismiss);
  errorBar_->hide();
  column->addWidget(errorBar_);

  tabs_ = new QTabWidget(this);
  tabs_->setDocumentMode(false);
  tabStyle_ = new FittingTabStyle(tabs_->tabBar());
  tabs_->tabBar()->setStyle(tabStyle_);
  auto* tabHolder = new QWidget(this);
  auto* tabMargins = new QVBoxLayout(tabHolder);
  tabMargins->setContentsMargins(kTabMargin, kTabMargin, kTabMargin, kTabMargin);
  tabMargins->addWidget(tabs_);
  column->addWidget(tabHolder, 1);

  // The tabs are added without labels, which refresh() sets, so that a change of language takes
  // the same path as the first display.
  for (std::size_t i = 0; i < holders_.size(); ++i) {
    holders_[i] = new QWidget(tabs_);
    auto* holder = new QVBoxLayout(holders_[i]);
    holder->setContentsMargins(0, 0, 0, 0);
    tabs_->addTab(holders_[i], preferencesSymbolIcon(kTabs[i].symbol), QString());
  }
  // Adding the first tab already made it current, before currentChanged was connected, so its
  // content has to be asked for here.
  ensureTab(0);
  QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index >= 0) ensureTab(index);
  });

  QObject::connect(&viewModel_, &PreferencesViewModel::changed, this, [this] { refresh(); });
  // Back from the desktop's settings or from Files: show what changed there.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) return;
    viewModel_.refreshPermissions();
    viewModel_.refreshTemplates();
    viewModel_.refreshInstalledTools();
  });
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
    // A null window means that the focus left the application, and there is nothing to read again
    // yet.
    if (window) viewModel_.refreshPermissions();
  });
  refresh();
}

PreferencesTab* PreferencesHomeView::ensureTab(int index) {
  // A reference into contents_: the assignments in the switch store the new tab here as well as in
  // its typed member, and a second call returns it at once.
  auto& content = contents_[std::size_t(index)];
  if (content) return content;
  switch (index) {
    case 0: content = general_ = new GeneralTab(*this, "Quorvane"); break;
    case 1: content = contextMenu_ = new ContextMenuTab(*this); break;
    case 2: content = hotkeys_ = new HotkeysTab(*this); break;
    case 3: content = apps_ = new AppsTab(*this); break;
    case 4: content = aiEngine_ = new AIEngineTab(*this); break;
    default: content = templates_ = new TemplatesTab(*this); break;
  }
  QWidget* page = wrapTab(content, kTabs[std::size_t(index)].scrolls, holders_[std::size_t(index)]);
  holders_[std::size_t(index)]->layout()->addWidget(page);
  // A layout shows a new child only on a later turn of the loop; this page is wanted now.
  page->show();
  // The view's refresh() passes over tabs that are not built, so a new one has missed earlier
  // changes and is filled here.
  content->refresh();
  content->markBuilt();
  return content;
}

// These accessors build the tab when it does not exist yet, without selecting it. The static_cast
// holds because the switch in ensureTab puts that type at that index.
GeneralTab& PreferencesHomeView::general() { return *static_cast<GeneralTab*>(ensureTab(0)); }
ContextMenuTab& PreferencesHomeView::contextMenu() { return *static_cast<ContextMenuTab*>(ensureTab(1)); }
HotkeysTab& PreferencesHomeView::hotkeys() { return *static_cast<HotkeysTab*>(ensureTab(2)); }
AppsTab& PreferencesHomeView::apps() { return *static_cast<AppsTab*>(ensureTab(3)); }
AIEngineTab& PreferencesHomeView::aiEngine() { return *static_cast<AIEngineTab*>(ensureTab(4)); }
TemplatesTab& PreferencesHomeView::templates() { return *static_cast<TemplatesTab*>(ensureTab(5)); }

void PreferencesHomeView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  viewModel_.refreshPermissions();
  viewModel_.refreshTemplates();
  viewModel_.refreshInstalledTools();
}

void PreferencesHomeView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitTabs(false);
}

void PreferencesHomeView::fitTabs(bool labelsChanged) {
  QTabBar& bar = *tabs_->tabBar();
  if (labelsChanged || naturalTabsWidth_ == 0) {
    // The natural width must be taken with the platform's own padding, so any narrowing is undone
    // before measuring. The result is kept until the labels change, which spares a plain resize
    // this step.
    tabStyle_->setHorizontalSpace(bar, -1);
    naturalTabsWidth_ = bar.sizeHint().width();
  }
  // The bar's room: the view's width less the tab view's 14-point margins and its frame.
  const int available = width() - 2 * kTabMargin - 4;
  int space = -1;
  if (naturalTabsWidth_ > available && bar.count() > 0) {
    const int excess = naturalTabsWidth_ - available;
    // The excess is shared among the tabs and rounded up, so the shares cover it. With 700 needed,
    // 640 available, six tabs and a padding of 24, the excess is 60, each tab gives up (60 + 5) /
    // 6 = 10, and the padding becomes 14. It does not go below 6.
    space = std::max(6, tabStyle_->baseHorizontalSpace(&bar) - (excess + bar.count() - 1) / bar.count());
  }
  tabStyle_->setHorizontalSpace(bar, space);
}

void PreferencesHomeView::refresh() {
  setLabelText(*version_, "v" + viewModel_.services().currentVersion());
  setLabelText(*tagline_, taglineText());
  bool relabelled = false;
  for (int i = 0; i < tabs_->count(); ++i) {
    const QString label = QString::fromStdString(localized(kTabs[i].zh, kTabs[i].en));
    // Only a label that really differs is set, so fitTabs measures again after a change of
    // language, or on the first call, and not at each change in the model.
    if (tabs_->tabText(i) != label) {
      tabs_->setTabText(i, label);
      relabelled = true;
    }
  }
  if (relabelled) fitTabs(true);
  if (const auto& error = viewModel_.errorNotice()) {
    setLabelText(*errorText_, *error);
    errorBar_->show();
  } else {
    errorBar_->hide();
  }
  for (PreferencesTab* content : contents_) {
    // A null entry is a tab nobody has opened or asked for yet; ensureTab refreshes it when it is
    // built.
    if (content) content->refresh();
  }
}

}  // namespace quorvane
