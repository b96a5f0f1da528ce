/*
 * Shows the results of a file scan and keeps them in step with a model. The constructor builds a
 * lasting header and an empty body layout, then connects three model signals: a scan change
 * refreshes the header and replaces the whole body page, a hashing change refills only the
 * checksum area, and a badge change touches only the badge. Clicks go the other way, to the model
 * for copying and hashing or to the reveal handler for a list row. Body pages come and go, so
 * pointers into them are QPointers that turn null once their widget is destroyed.
 */
#include "Quorvane/filetools/file_inspector_view.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Quorvane/ui/reduce_motion.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/filetools/byte_count_format.h"
#include "Quorvane/filetools/file_inspector_view_model.h"
#include "Quorvane/filetools/file_walk.h"
#include "platform/desktop/reveal.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString tr2(const char* zh, const char* en) { return qs(localized(zh, en)); }
// Decodes the path with Qt's file name encoding, for display and copying; file operations keep
// using the original path.
QString displayPath(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

// Sizes are given in logical pixels, as the window's are.
QFont uiFont(double pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false) {
  QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
  // Converts at 96 pixels per inch, where a point is 1/72 inch: 12 pixels become 9 points.
  font.setPointSizeF(pixels * 72.0 / 96.0);
  font.setWeight(weight);
  return font;
}

QColor secondaryColor(const QPalette& palette) {
  QColor color = palette.color(QPalette::WindowText);
  // Transparency instead of a fixed grey lets the text blend with whatever background the palette
  // gives.
  color.setAlphaF(0.55);
  return color;
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  // QLabel draws plain text with WindowText; Text is set as well for widgets that draw with that
  // role.
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent,
                  bool secondary = false) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  if (secondary) setTextColor(label, secondaryColor(label->palette()));
  return label;
}

// A nearly critically damped spring (response 0.3 s, damping 0.9) over its settling time.
constexpr double kSpringSeconds = 0.5;
// Step response of the spring, from 0 at rest to 1 at the target. It has to be a plain function
// because QEasingCurve takes a function pointer. With these constants it passes the target by
// about 0.15% near 0.34 s and then settles.
qreal springCurve(qreal progress) {
  // At 0.5 s the formula is still off by about 0.0002, so the end is pinned to land exactly on the
  // target.
  if (progress >= 1) return 1;
  constexpr double kOmega = 2 * M_PI / 0.3;
  constexpr double kDamping = 0.9;
  const double damped = kOmega * std::sqrt(1 - kDamping * kDamping);
  const double t = progress * kSpringSeconds;
  return 1 - std::exp(-kDamping * kOmega * t) *
                 (std::cos(damped * t) + kDamping * kOmega / damped * std::sin(damped * t));
}

// A panel drawn on the control background with rounded corners.
class Card final : public QWidget {
 public:
  Card(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  double radius_;
};

QPushButton* smallButton(const QString& text, double fontPixels, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFont(uiFont(fontPixels));
  // Fixed in both directions, so a layout gives spare room to the neighbouring label and not to
  // the button.
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

constexpr int kButtonPaddingX = 12;
// The row constants below are shared by sizeHint, barRect and paintEvent, which must agree or the
// bar would overlap the text line.
constexpr int kRowPaddingX = 8;
constexpr int kRowPaddingY = 4;
constexpr int kRowSpacing = 4;
constexpr int kBarHeight = 6;
constexpr int kRowSymbol = 11;

}  // namespace

InspectorItemRow::InspectorItemRow(InspectorTopItem item, QColor color, double ratio,
                                   QWidget* parent)
    : QAbstractButton(parent),
      item_(std::move(item)),
      color_(std::move(color)),
      ratio_(ratio),
      shownRatio_(ratio) {
  setCursor(Qt::PointingHandCursor);
  setToolTip(displayPath(item_.url));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Each animation step stores the ratio and asks for a repaint; fillWidth then reads it while
  // painting.
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shownRatio_ = value.toDouble();
    update();
  });
}

QSize InspectorItemRow::sizeHint() const {
  const int line = std::max(QFontMetrics(uiFont(12)).height(), kRowSymbol);
  // Padding, text line, gap, bar and padding: a 15 pixel line gives 4 + 15 + 4 + 6 + 4 = 33. The
  // width is only a preference, since the row expands with its layout.
  return {240, kRowPaddingY + line + kRowSpacing + kBarHeight + kRowPaddingY};
}

QRectF InspectorItemRow::barRect() const {
  // A row narrower than its padding yields an empty bar instead of a negative width. The bar is
  // placed from the bottom edge, so at height 33 it starts at 23, just below the text line and
  // gap.
  const double width = std::max(0, this->width() - 2 * kRowPaddingX);
  return {double(kRowPaddingX), double(height() - kRowPaddingY - kBarHeight), width,
          double(kBarHeight)};
}

// Follows the animated ratio, not the target. On a 200 pixel bar, 0.25 gives 50, while 0.01 gives
// 4 instead of 2 so that tiny items stay visible.
double InspectorItemRow::fillWidth() const { return std::max(barRect().width() * shownRatio_, 4.0); }

void InspectorItemRow::setRatio(double ratio) {
  // Compared with the target, not the shown value, so repeating a ratio during a move does not
  // restart the animation.
  if (ratio == ratio_) return;
  ratio_ = ratio;
  animation_.stop();
  // Starts from what is on screen. If a move from 0.2 to 0.8 is interrupted at 0.5 by a new ratio
  // of 0.3, the bar turns back from 0.5 without a jump.
  animation_.setStartValue(shownRatio_);
  animation_.setEndValue(ratio);
  // Asked on each change, so the choice is made afresh for every move. This branch has no
  // overshoot.
  if (reduceMotion()) {
    animation_.setDuration(160);
    animation_.setEasingCurve(QEasingCurve::InOutQuad);
  } else {
    // Must match kSpringSeconds, because springCurve turns progress back into seconds with the
    // same constant.
    animation_.setDuration(static_cast<int>(kSpringSeconds * 1000));
    QEasingCurve spring;
    spring.setCustomType(springCurve);
    animation_.setEasingCurve(spring);
  }
  animation_.start();
}

void InspectorItemRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Base));
  painter.drawRoundedRect(QRectF(rect()), 8, 8);

  const QFont nameFont = uiFont(12);
  const QFont sizeFont = uiFont(11, QFont::Normal, true);
  // The same line height as in sizeHint. It is at least kRowSymbol, so the centring offset of the
  // symbol cannot be negative.
  const int line = std::max(QFontMetrics(nameFont).height(), kRowSymbol);
  const QRect lineRect(kRowPaddingX, kRowPaddingY, width() - 2 * kRowPaddingX, line);

  const std::string_view symbol = item_.isDirectory ? "folder.fill" : "doc.fill";
  painter.drawPixmap(lineRect.left(), lineRect.top() + (line - kRowSymbol) / 2,
                     tintedSymbol(symbol, color_, kRowSymbol, devicePixelRatioF()));

  const QString size = qs(inspectorFormatBytes(item_.bytes));
  // The size is measured first because it is shown whole; the name is elided into what remains.
  const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size);
  painter.setFont(sizeFont);
  painter.setPen(secondaryColor(palette()));
  painter.drawText(lineRect, Qt::AlignRight | Qt::AlignVCenter, size);

  const int nameLeft = lineRect.left() + kRowSymbol + 6;
  // In a 240 pixel row with a 50 pixel size text, right() is 231 and the name starts at 25,
  // leaving 231 - 50 - 8 - 25 = 148. A very narrow row leaves 0.
  const int nameWidth = std::max(0, lineRect.right() - sizeWidth - 8 - nameLeft);
  painter.setFont(nameFont);
  painter.setPen(palette().color(QPalette::WindowText));
  const QString name = QFontMetrics(nameFont).elidedText(QString::fromStdString(item_.name),
                                                         Qt::ElideMiddle, nameWidth);
  painter.drawText(QRect(nameLeft, lineRect.top(), nameWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                   name);

  const QRectF bar = barRect();
  QColor track = palette().color(QPalette::WindowText);
  track.setAlphaF(0.07);
  painter.setPen(Qt::NoPen);
  painter.setBrush(track);
  // The track goes down first at full width and the fill is painted over its left part.
  painter.drawRoundedRect(bar, kBarHeight / 2.0, kBarHeight / 2.0);
  QColor fill = color_;
  fill.setAlphaF(0.82);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(bar.left(), bar.top(), fillWidth(), bar.height()),
                          kBarHeight / 2.0, kBarHeight / 2.0);
}

const std::array<QColor, 8>& FileInspectorView::barColors() {
  using C = SystemColor;
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::array<QColor, 8> colors{
      systemColor(C::blue),  systemColor(C::teal),   systemColor(C::indigo), systemColor(C::orange),
      systemColor(C::green), systemColor(C::purple), systemColor(C::pink),   systemColor(C::cyan)};
  return colors;
}

// The model is neither owned nor checked: it must not be null and must outlive the view. The title
// is set only here, from the targets present at construction.
FileInspectorView::FileInspectorView(FileInspectorViewModel* model, RevealHandler reveal,
                                     QWidget* parent)
    : QWidget(parent), model_(model), reveal_(std::move(reveal)) {
  // Filling in a default here lets the row clicks call reveal_ unchecked; calling an empty
  // std::function would throw.
  if (!reveal_) reveal_ = [](const std::filesystem::path& item) { revealInFileManager(item); };
  auto* root = new QVBoxLayout(this);
  root->setSpacing(14);
  root->setContentsMargins(18, 18, 18, 18);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  symbol_ = new QLabel(this);
  symbol_->setFixedSize(26, 26);
  header->addWidget(symbol_, 0, Qt::AlignVCenter);

  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  const auto& targets = model_->targets();
  const std::string n = std::to_string(targets.size());
  // Only a single target is named; no target or several show the count, so front() is reached only
  // when there is an element.
  const QString title = targets.size() == 1
                            ? qs(lastPathComponent(targets.front()))
                            : qs(localized("已选中 " + n + " 个项目", n + " Items Selected"));
  title_ = new ElidedLabel(title, 1, this);
  title_->setFont(uiFont(15, QFont::DemiBold));
  titles->addWidget(title_);
  auto* info = new QHBoxLayout;
  info->setSpacing(10);
  total_ = makeLabel({}, uiFont(12, QFont::DemiBold, true), this);
  counts_ = makeLabel({}, uiFont(11), this, true);
  pixelSize_ = makeLabel({}, uiFont(11, QFont::Normal, true), this, true);
  info->addWidget(total_);
  info->addWidget(counts_);
  info->addWidget(pixelSize_);
  info->addStretch(1);
  titles->addLayout(info);
  header->addLayout(titles, 1);

  badge_ = new QLabel(this);
  badge_->setFont(uiFont(11, QFont::Medium));
  const QColor green = systemColor(SystemColor::green);
  badge_->setStyleSheet(QString("QLabel { color: %1; background: rgba(%2, %3, %4, 0.15); "
                                "border-radius: 9px; padding: 4px 8px; }")
                            .arg(green.name())
                            .arg(green.red())
                            .arg(green.green())
                            .arg(green.blue()));
  header->addWidget(badge_, 0, Qt::AlignVCenter);
  root->addLayout(header);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  root->addWidget(divider);

  // Holds one page at a time, which updateBody swaps; the stretch gives it all height left below
  // the header.
  bodyLayout_ = new QVBoxLayout;
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  root->addLayout(bodyLayout_, 1);

  // Passing this as the context object ends the connection when the view is destroyed, so the
  // lambda cannot run on a dead view.
  connect(model_, &FileInspectorViewModel::scanChanged, this, [this] {
    updateHeader();
    updateBody();
  });
  connect(model_, &FileInspectorViewModel::hashingChanged, this, [this] { updateChecksums(); });
  connect(model_, &FileInspectorViewModel::copiedBadgeChanged, this, [this] { updateBadge(); });
  // The signals report later changes only, so the state the model already has is drawn once here.
  // The header labels and the body layout must exist by now.
  updateHeader();
  updateBadge();
  updateBody();
}

std::string FileInspectorView::headerSymbol() const {
  return model_->targets().size() == 1 ? "doc.text.magnifyingglass" : "square.stack.3d.up";
}

void FileInspectorView::updateHeader() {
  symbol_->setPixmap(tintedSymbol(headerSymbol(), systemColor(SystemColor::teal), 26, devicePixelRatioF()));
  const auto& summary = model_->summary();
  // Visibility is settled before the early return: without a summary all three labels are hidden
  // and merely keep their old text.
  total_->setVisible(summary.has_value());
  counts_->setVisible(summary && !summary->isSingleFile);
  pixelSize_->setVisible(summary && summary->imagePixelSize);
  if (!summary) return;
  total_->setText(qs(inspectorFormatBytes(summary->totalBytes)));
  const QString files = QString::number(summary->fileCount);
  const QString folders = QString::number(summary->directoryCount);
  counts_->setText(prefersChinese()
                       ? files + QString(" 个文件 · ") + folders + QString(" 个文件夹")
                       : files + " files · " + folders + " folders");
  if (summary->imagePixelSize) {
    pixelSize_->setText(QString("%1 × %2 px")
                            .arg(summary->imagePixelSize->width)
                            .arg(summary->imagePixelSize->height));
  }
}

void FileInspectorView::updateBadge() {
  const auto& badge = model_->copiedBadge();
  badge_->setVisible(badge.has_value());
  if (badge) badge_->setText(tr2("已复制 ", "Copied ") + *badge);
}

// Replaces the page even when its kind stays the same, since the data behind it may differ. Scroll
// position and text selection in the old page are lost.
void FileInspectorView::updateBody() {
  Body next = Body::nothing;
  const auto& summary = model_->summary();
  // Scanning wins over a summary, so a result the model may still hold is not shown as current
  // during a new scan.
  if (model_->isScanning()) {
    next = Body::scanning;
  } else if (summary) {
    next = summary->isSingleFile ? Body::singleFile : Body::list;
  }
  if (bodyWidget_) {
    bodyLayout_->removeWidget(bodyWidget_);
    // Hidden at once because deleteLater waits for the event loop. Deleting directly could destroy
    // a button whose click handler is still running further up the stack.
    bodyWidget_->hide();
    bodyWidget_->deleteLater();
  }
  body_ = next;
  switch (next) {
    case Body::scanning:
      bodyWidget_ = buildScanning();
      break;
    case Body::singleFile:
      bodyWidget_ = buildSingleFile();
      break;
    case Body::list:
      bodyWidget_ = buildList(*summary);
      break;
    case Body::nothing:
      // An empty page keeps the layout filled, so the header stays at the top and the next swap
      // works as usual.
      bodyWidget_ = new QWidget(this);
      break;
  }
  bodyLayout_->addWidget(bodyWidget_, 1);
  // A new single-file page has a button without text and no details yet; this call fills both.
  updateChecksums();
}

QWidget* FileInspectorView::buildScanning() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setSpacing(10);
  layout->addStretch(1);
  auto* progress = new QProgressBar(page);
  // An empty range makes QProgressBar show a busy indicator, as the total is unknown during a
  // scan.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedWidth(160);
  layout->addWidget(progress, 0, Qt::AlignHCenter);
  layout->addWidget(makeLabel(tr2("正在异步统计空间占用…", "Scanning directory sizes…"),
                              uiFont(12), page, true),
                    0, Qt::AlignHCenter);
  layout->addStretch(1);
  return page;
}

QWidget* FileInspectorView::buildSingleFile() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  // With no target there is no path to show, and this page gets no buttons.
  if (model_->targets().empty()) return page;
  const QString path = displayPath(model_->targets().front());

  auto* pathCard = new Card(10, page);
  auto* pathLayout = new QVBoxLayout(pathCard);
  pathLayout->setContentsMargins(12, 12, 12, 12);
  pathLayout->setSpacing(6);
  pathLayout->addWidget(makeLabel(tr2("完整路径", "Full Path"), uiFont(11, QFont::DemiBold), pathCard, true));
  auto* pathRow = new QHBoxLayout;
  auto* pathLabel = new ElidedLabel(path, 2, pathCard);
  pathLabel->setFont(uiFont(11, QFont::Normal, true));
  pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pathRow->addWidget(pathLabel, 1);
  copyPathButton_ = smallButton(tr2("复制", "Copy"), 11, pathCard);
  connect(copyPathButton_, &QPushButton::clicked, this,
          [this, path] { model_->copyValue(path, tr2("路径", "Path")); });
  pathRow->addWidget(copyPathButton_, 0, Qt::AlignVCenter);
  pathLayout->addLayout(pathRow);
  layout->addWidget(pathCard);

  auto* hashCard = new Card(10, page);
  auto* hashLayout = new QVBoxLayout(hashCard);
  hashLayout->setContentsMargins(12, 12, 12, 12);
  hashLayout->setSpacing(8);
  auto* hashHeader = new QHBoxLayout;
  hashHeader->addWidget(makeLabel(tr2("文件哈希校验（流式计算）", "File Checksums (Streaming)"),
                                  uiFont(12, QFont::DemiBold), hashCard));
  hashHeader->addStretch(1);
  checksumButton_ = smallButton({}, 11, hashCard);
  // Room for the longer of its two labels with ordinary padding: the styles pad long labels
  // by a few pixels only, and the row keeps still when the label changes.
  const QFontMetrics metrics(checksumButton_->font());
  // If the two labels measure 60 and 150 pixels, the button is at least 2 * 12 + 150 = 174 wide in
  // both states.
  checksumButton_->setMinimumWidth(
      2 * kButtonPaddingX +
      std::max(metrics.horizontalAdvance(tr2("计算中…", "Computing…")),
               metrics.horizontalAdvance(tr2("计算 SHA-256 / MD5", "Compute SHA-256 / MD5"))));
  connect(checksumButton_, &QPushButton::clicked, this, [this] { model_->startHashing(); });
  hashHeader->addWidget(checksumButton_);
  hashLayout->addLayout(hashHeader);
  checksumDetails_ = new QVBoxLayout;
  checksumDetails_->setSpacing(8);
  hashLayout->addLayout(checksumDetails_);
  layout->addWidget(hashCard);
  layout->addStretch(1);
  return page;
}

void FileInspectorView::updateChecksums() {
  // Both stay null until a single-file page has been built and turn null again when it is
  // destroyed, so the call does nothing for a view that has only shown other pages.
  if (!checksumButton_ || !checksumDetails_) return;
  checksumButton_->setEnabled(!model_->isHashing());
  checksumButton_->setText(model_->isHashing() ? tr2("计算中…", "Computing…")
                                               : tr2("计算 SHA-256 / MD5", "Compute SHA-256 / MD5"));
  QWidget* card = checksumButton_->parentWidget();
  // takeAt hands over the layout item but not its widget, so each is disposed of separately: the
  // item now, the widget later, since the click of its own copy button may have led here.
  while (QLayoutItem* item = checksumDetails_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // The old note lives until the event loop runs; clearing the pointer keeps noteText from
  // returning its text in the meantime.
  note_ = nullptr;

  // Hashes take precedence over an error, and an error over the general hint. With hashes shown,
  // note_ stays null.
  if (const auto& hashes = model_->hashes()) {
    for (const auto& [label, value] :
         {std::pair<QString, QString>{"SHA-256", qs(hashes->sha256)}, {"MD5", qs(hashes->md5)}}) {
      auto* row = new QWidget(card);
      auto* rowLayout = new QHBoxLayout(row);
      rowLayout->setContentsMargins(0, 0, 0, 0);
      rowLayout->setSpacing(8);
      auto* name = makeLabel(label, uiFont(11, QFont::DemiBold, true), row, true);
      // A common width lines up the two values although their labels differ in length.
      name->setFixedWidth(56);
      rowLayout->addWidget(name);
      auto* text = new ElidedLabel(value, 1, row);
      // Named after its digest, so the value label can be looked up with findChild.
      text->setObjectName(label);
      text->setFont(uiFont(10.5, QFont::Normal, true));
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      rowLayout->addWidget(text, 1);
      auto* copy = smallButton(tr2("复制", "Copy"), 10, row);
      connect(copy, &QPushButton::clicked, this,
              [this, value = value, label = label] { model_->copyValue(value, label); });
      rowLayout->addWidget(copy);
      checksumDetails_->addWidget(row);
    }
    return;
  }
  if (const auto& error = model_->hashError()) {
    note_ = makeLabel(qs(*error), uiFont(11), card);
    setTextColor(note_, systemColor(SystemColor::red));
  } else {
    note_ = makeLabel(tr2("按 64KB 分块流式计算，大文件也不占用多余内存。",
                          "Computed in 64KB chunks with constant memory usage."),
                      uiFont(11), card, true);
  }
  note_->setWordWrap(true);
  checksumDetails_->addWidget(note_);
}

QWidget* FileInspectorView::buildList(const FileInspectionSummary& summary) {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* heading = new QHBoxLayout;
  heading->addWidget(makeLabel(tr2("Top 空间占用（点击定位到文件管理器）", "Top Space Usage (Click to Reveal)"),
                               uiFont(12, QFont::DemiBold), page));
  heading->addStretch(1);
  // Counts the rows listed here, which need not equal the file and folder counts in the header.
  const QString count = QString::number(summary.topItems.size());
  heading->addWidget(makeLabel(prefersChinese() ? "共 " + count + " 项" : count + " items",
                               uiFont(11), page, true));
  layout->addLayout(heading);

  // Must come before the bar scale below, since front() needs at least one item.
  if (summary.topItems.empty()) {
    note_ = makeLabel(tr2("目录为空。", "Directory is empty."), uiFont(12), page, true);
    note_->setAlignment(Qt::AlignCenter);
    layout->addWidget(note_, 1);
    return page;
  }

  auto* scroll = new QScrollArea(page);
  // The rows follow the viewport's width, so long names are elided and no horizontal scrolling is
  // needed.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* holder = new QWidget(scroll);
  auto* rows = new QVBoxLayout(holder);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  // The first item sets the scale and is taken to be the largest: sizes of 800 and 200 give ratios
  // of 1 and 0.25. The lower limit of 1 avoids dividing by zero when every item is empty, which
  // gives ratio 0.
  const double maxBytes = std::max<std::int64_t>(summary.topItems.front().bytes, 1);
  for (std::size_t i = 0; i < summary.topItems.size(); ++i) {
    const auto& item = summary.topItems[i];
    auto* row = new InspectorItemRow(item, barColors()[i % barColors().size()],
                                     static_cast<double>(item.bytes) / maxBytes, holder);
    connect(row, &QAbstractButton::clicked, this, [this, url = item.url] { reveal_(url); });
    rows->addWidget(row);
  }
  // Takes up spare height, so a short list stays at the top instead of spreading out.
  rows->addStretch(1);
  scroll->setWidget(holder);
  rowsHolder_ = holder;
  layout->addWidget(scroll, 1);
  return page;
}

std::vector<InspectorItemRow*> FileInspectorView::rows() const {
  std::vector<InspectorItemRow*> out;
  if (!rowsHolder_) return out;
  // InspectorItemRow has no Q_OBJECT, so the search matches by QAbstractButton's meta-object. The
  // holder's direct children must therefore include no other kind of button. Rows come back in
  // creation order, which is the order of topItems.
  for (auto* row : rowsHolder_->findChildren<InspectorItemRow*>(Qt::FindDirectChildrenOnly)) {
    out.push_back(row);
  }
  return out;
}

QString FileInspectorView::noteText() const { return note_ ? note_->text() : QString(); }

}  // namespace quorvane
