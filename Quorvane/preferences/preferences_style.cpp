/*
 * Supplies what the preferences tabs are built from: fonts and palette colours, tinted symbols,
 * setters that change a widget only when its value differs, animated showing and hiding, and a few
 * composite widgets. The setters and widgets can be called again on every refresh, because
 * unchanged values return early or leave the widget alone. Showing and hiding goes through a
 * dynamic property holding the wanted state, which differs from the real visibility while a widget
 * fades out. The composite widgets create their children once in the constructor and afterwards
 * change only texts, icons and state.
 */
#include "Quorvane/preferences/preferences_style.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "Quorvane/ui/card_transition.h"
#include "Quorvane/ui/motion_curves.h"
#include "Quorvane/ui/stable_segmented_control.h"
#include "Quorvane/ui/system_symbols.h"

namespace quorvane {

QFont uiFont(double points, QFont::Weight weight) {
  QFont font = QFont();
  // Converts logical pixels to typographic points at 96 per inch: uiFont(12) asks for 9 pt, which
  // comes out 12 pixels high at that density.
  font.setPointSizeF(points * 72.0 / 96.0);
  font.setWeight(weight);
  return font;
}

QFont monospacedUIFont(double points, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(points * 72.0 / 96.0);
  font.setWeight(weight);
  return font;
}

QColor secondaryTextColor(const QWidget& widget) {
  QColor color = widget.palette().color(QPalette::WindowText);
  color.setAlphaF(0.6);
  return color;
}

QColor tertiaryTextColor(const QWidget& widget) {
  QColor color = widget.palette().color(QPalette::WindowText);
  color.setAlphaF(0.35);
  return color;
}

// Sets three roles because labels draw with WindowText, entry fields with Text and buttons with
// ButtonText. The colour is fixed from then on and does not follow a later palette change.
void setTextColor(QWidget& widget, const QColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::ButtonText, color);
  widget.setPalette(palette);
}

QLabel* makeLabel(double points, QFont::Weight weight, QWidget* parent, bool secondary) {
  auto* label = new QLabel(parent);
  label->setFont(uiFont(points, weight));
  // The colour is read from the parent's palette, so a secondary label needs a non-null parent.
  if (secondary) setTextColor(*label, secondaryTextColor(*parent));
  return label;
}

QWidget* makeDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette palette = line->palette();
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(0.12);
  // A plain horizontal frame line is painted in WindowText, so the faint colour has to go into
  // that role.
  palette.setColor(QPalette::WindowText, color);
  line->setPalette(palette);
  line->setFixedHeight(1);
  return line;
}

namespace {
// Symbols the shared table does not know yet, by their theme names.
const char* themeNameFor(std::string_view symbol) {
  if (symbol == "list.bullet.rectangle") return "view-list";
  if (symbol == "command") return "input-keyboard";
  if (symbol == "terminal") return "utilities-terminal";
  if (symbol == "gearshape") return "preferences-system";
  // Only preferencesSymbolIcon gets this far with "circle"; preferencesSymbol draws its own ring
  // before it looks here.
  if (symbol == "circle") return "radio";
  if (symbol == "exclamationmark.circle") return "dialog-warning";
  if (symbol == "app.fill") return "application-x-executable";
  if (symbol == "bolt.horizontal.circle") return "network-transmit-receive";
  if (symbol == "xmark.circle.fill") return "dialog-error";
  if (symbol == "doc.text") return "text-x-generic";
  return nullptr;
}
}  // namespace

// Tries three sources in order: the hand-drawn ring, then the desktop theme, then the shared
// symbol table. A theme that lacks the icon falls through to the table.
QPixmap preferencesSymbol(std::string_view symbol, const QColor& tint, int size, qreal dpr) {
  if (symbol == "circle") {
    // An empty ring: the "not granted" mark.
    QPixmap pixmap(int(size * dpr), int(size * dpr));
    // The pixmap is allocated in device pixels, but once the ratio is set the painter works in
    // logical ones. Size 16 at ratio 2 gives 32 by 32 pixels, and the ring is still drawn in a 13
    // by 13 box at 1.5.
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tint, 1.4));
    painter.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    return pixmap;
  }
  if (const char* theme = themeNameFor(symbol)) {
    // Prefers the theme's single-colour variant and falls back to its ordinary icon.
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(theme) + "-symbolic", QIcon::fromTheme(theme));
    if (!icon.isNull()) {
      QPixmap pixmap = icon.pixmap(QSize(size, size), dpr);
      QPainter painter(&pixmap);
      // SourceIn keeps the icon's transparency and replaces its colour with the tint, so even a
      // full-colour theme icon ends up as a flat silhouette.
      painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      painter.fillRect(pixmap.rect(), tint);
      return pixmap;
    }
  }
  // A document drawing stands in for a document or an application without its own.
  if (symbol == "doc.text" || symbol == "app.fill") return tintedSymbol("doc.fill", tint, size, dpr);
  return tintedSymbol(symbol, tint, size, dpr);
}

QIcon preferencesSymbolIcon(std::string_view symbol) {
  // Without a theme icon for these, none is better than a placeholder dot.
  if (const char* theme = themeNameFor(symbol)) return themeIcon(theme);
  return symbolIcon(symbol);
}

void setLabelText(QLabel& label, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (label.text() != value) label.setText(value);
}

void setButtonText(QAbstractButton& button, const std::string& text) {
  // A button reads "&" as a mnemonic: "Size & Details" must show its ampersand.
  QString value = QString::fromStdString(text);
  value.replace(QLatin1Char('&'), QLatin1String("&&"));
  // text() returns the doubled ampersands too, so the comparison has to follow the replacement;
  // otherwise such a title would be set again on every refresh.
  if (button.text() != value) button.setText(value);
}

void setCheckedQuietly(QAbstractButton& box, bool checked) {
  if (box.isChecked() == checked) return;
  // The earlier blocking state is kept and restored, so a caller that had already blocked the
  // signals still has them blocked afterwards.
  const bool blocked = box.blockSignals(true);
  box.setChecked(checked);
  box.blockSignals(blocked);
}

namespace {
constexpr const char* kWantedShown = "quorvaneWantedShown";

// Lays out everything pending now, so a transition starts from where the widget will stand.
void settleLayouts() {
  // Settling one layout can post a request for the one around it, so the queue is delivered
  // several times. The null receiver means all widgets, not just the one about to move.
  for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}
}  // namespace

bool isWantedShown(const QWidget& widget) {
  const QVariant wanted = widget.property(kWantedShown);
  // Once the property is set it alone decides, and a direct show() or hide() no longer changes the
  // answer. Before that isHidden() is used rather than isVisible(), since a child of a window not
  // yet on screen is not visible but is still meant to be shown.
  return wanted.isValid() ? wanted.toBool() : !widget.isHidden();
}

void setShownAnimated(QWidget& widget, bool shown, bool animate, bool fadeOnly, std::function<void()> hidden) {
  if (isWantedShown(widget) == shown) {
    // A repeated hide request during a fade does nothing, and its callback is dropped; the
    // callback given with the first request is still the one to run.
    if (!shown && widget.isHidden() && hidden) hidden();
    return;
  }
  // Recorded before any transition starts, because the removal callback below reads it to learn
  // whether the widget was asked for again.
  widget.setProperty(kWantedShown, shown);
  if (!animate) {
    stopCardTransition(widget);
    widget.setVisible(shown);
    if (!shown && hidden) hidden();
    return;
  }
  const MotionCurve curve = contentCurve();
  if (shown) {
    widget.show();
    // A hidden widget takes no room in its layout, so its final place is known only after show()
    // and a layout pass.
    settleLayouts();
    CardTransition transition = cardTransition();
    transition.fadeOnly = transition.fadeOnly || fadeOnly;
    animateCardInsertion(widget, transition, curve);
    return;
  }
  animateCardRemoval(
      widget,
      [guard = QPointer<QWidget>(&widget), hidden = std::move(hidden)] {
        // Shown again meanwhile: it stays, and what was to follow its going does not happen.
        if (!guard || isWantedShown(*guard)) return;
        guard->hide();
        // Removes any effect left on the widget, so that it starts without one the next time it is
        // shown.
        guard->setGraphicsEffect(nullptr);
        if (hidden) hidden();
      },
      curve);
}

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // With the Ignored policy the text's width never pushes the layout wider; the label takes the
  // room it is given and cuts the text to it.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidingLabel::setFullText(const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (value == fullText_) return;
  fullText_ = value;
  setToolTip(fullText_);
  elide();
}

QSize ElidingLabel::sizeHint() const { return {QLabel::sizeHint().width(), lineHeight()}; }

QSize ElidingLabel::minimumSizeHint() const { return {0, lineHeight()}; }

int ElidingLabel::lineHeight() const {
  // The same with text or without, in either language (a fallback font may be taller).
  return fontMetrics().size(Qt::TextSingleLine, QStringLiteral("Ag国")).height() + contentsMargins().top() +
         contentsMargins().bottom();
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidingLabel::elide() {
  const int room = contentsRect().width();
  const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideRight, std::max(room, 0));
  // Setting a label's text asks for a new layout, which can resize the label and lead back here;
  // skipping an equal text ends that circle.
  if (text() != shown) setText(shown);
}

// The labels are kept in a property on the control for the next comparison. While they stay the
// same, the new option values, width and onSelect are ignored and the first callback stays in use,
// so it must not capture anything that changes between calls.
StableSegmentedControl* relabeledSegmentedControl(QBoxLayout& row, StableSegmentedControl* control,
                                                  std::vector<std::pair<QVariant, QString>> options,
                                                  int width, std::function<void(const QVariant&)> onSelect,
                                                  const QVariant& selection) {
  // Copied out first, because the options are moved into the new control below.
  QStringList labels;
  for (const auto& option : options) labels << option.second;
  if (!control || control->property("labels").toStringList() != labels) {
    auto* made = new StableSegmentedControl(std::move(options), row.parentWidget());
    made->setProperty("labels", labels);
    made->setFixedWidth(width);
    made->onSelect = std::move(onSelect);
    made->setSelection(selection);
    if (control) {
      // replaceWidget hands back the old layout item, which the caller then owns; the old control
      // itself is not deleted with it.
      delete row.replaceWidget(control, made);
      control->hide();
      // The old one may be the sender of the click that got us here.
      control->deleteLater();
    } else {
      row.addWidget(made);
    }
    control = made;
  }
  control->setSelection(selection);
  return control;
}

SettingsSectionCard::SettingsSectionCard(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(11, 11, 11, 11);
  column->setSpacing(8);
  title_ = makeLabel(11.5, QFont::DemiBold, this, true);
  column->addWidget(title_);
  content_ = new QVBoxLayout();
  content_->setSpacing(8);
  content_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(content_);
  // The Maximum height policy keeps a card from growing past its content, so spare room in a tab
  // goes elsewhere.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void SettingsSectionCard::setTitle(const std::string& title) { setLabelText(*title_, title); }
QString SettingsSectionCard::title() const { return title_->text(); }

void SettingsSectionCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-pixel border on whole pixels: a card 100 wide gets a box
  // from 0.5 to 99.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, 10, 10);
  painter.fillPath(path, palette().color(QPalette::Base));
  QColor border = palette().color(QPalette::WindowText);
  border.setAlphaF(0.06);
  painter.setPen(QPen(border, 1));
  painter.drawPath(path);
}

BusyIndicator::BusyIndicator(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  timer_.setInterval(50);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    // Steps of 30 degrees every 50 ms make a full turn in 12 ticks, or 600 ms.
    angle_ = (angle_ + 30) % 360;
    update();
  });
  hide();
}

void BusyIndicator::setSpinning(bool spinning) {
  // The running timer is the state itself. Returning early lets a repeated refresh leave the arc
  // where it is in its turn.
  if (spinning == timer_.isActive()) return;
  if (spinning) {
    timer_.start();
    show();
  } else {
    timer_.stop();
    hide();
  }
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor color = palette().color(QPalette::WindowText);
  color.setAlphaF(0.7);
  painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns the
  // arc clockwise. The span of 270 degrees leaves a quarter open.
  painter.drawArc(QRectF(1.5, 1.5, size_ - 3, size_ - 3), -angle_ * 16, 270 * 16);
}

FixedWidthButton::FixedWidthButton(int spacing, int minimumWidth, QWidget* parent)
    : QPushButton(parent), minimumWidth_(minimumWidth) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(spacing);
  row->addStretch();
  spinner_ = new BusyIndicator(11, this);
  icon_ = new QLabel(this);
  icon_->hide();
  text_ = new QLabel(this);
  text_->setFont(uiFont(12));
  // The children lie on top of the button, so they must let the mouse through for clicks on them
  // to press it.
  text_->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(spinner_);
  row->addWidget(icon_);
  row->addWidget(text_);
  row->addStretch();
}

void FixedWidthButton::setContent(const std::string& text, bool busy, const QIcon& icon) {
  setLabelText(*text_, text);
  // The button's own text stays empty, so its name for assistive tools has to be set separately.
  setAccessibleName(QString::fromStdString(text));
  spinner_->setSpinning(busy);
  // The spinner takes the icon's place, so the two are never shown together.
  if (!busy && !icon.isNull()) {
    icon_->setPixmap(icon.pixmap(QSize(13, 13), devicePixelRatioF()));
    icon_->show();
  } else {
    icon_->hide();
  }
  updateGeometry();
}

QString FixedWidthButton::contentText() const { return text_->text(); }

QSize FixedWidthButton::sizeHint() const {
  const QSize content = layout()->sizeHint();
  QSize base = QPushButton::sizeHint();
  // The minimum holds until the content needs more: with a minimum of 120, content of 90 gives 120
  // and content of 140 gives 140.
  return {std::max({minimumWidth_, content.width(), 0}), std::max(base.height(), content.height())};
}

SwitchRow::SwitchRow(double titlePoints, QFont::Weight titleWeight, bool withSubtitle, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  box_ = new QCheckBox(this);
  row->addWidget(box_, 0, withSubtitle ? Qt::AlignTop : Qt::AlignVCenter);
  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  title_ = makeLabel(titlePoints, titleWeight, this);
  title_->setWordWrap(true);
  column->addWidget(title_);
  // Without a subtitle the pointer stays null, and the methods that use it check for that.
  if (withSubtitle) {
    subtitle_ = makeLabel(11, QFont::Normal, this, true);
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);
  }
  row->addLayout(column, 1);
  // Runs for clicks and for toggle(), but not for setChecked(), which blocks the box's signals; a
  // refresh therefore does not report back as a user's change.
  QObject::connect(box_, &QCheckBox::toggled, this, [this](bool on) {
    if (onToggle) onToggle(on);
  });
}

void SwitchRow::setTexts(const std::string& title, const std::string& subtitle) {
  setLabelText(*title_, title);
  box_->setAccessibleName(QString::fromStdString(title));
  if (subtitle_) setLabelText(*subtitle_, subtitle);
}

void SwitchRow::mouseReleaseEvent(QMouseEvent* event) {
  // The labels belong to the switch: a click on them flips it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) box_->toggle();
}

}  // namespace quorvane
