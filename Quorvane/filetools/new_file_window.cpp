#include "Quorvane/filetools/new_file_window.h"

#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/filetools/elided_label.h"
#include "Quorvane/filetools/new_file.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {

namespace {
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

std::string applyExtension(std::string_view filename, std::string_view ext) {
  const std::string_view t = trimWhitespaceAndNewlines(filename);
  if (t.empty()) return "untitled." + std::string(ext);
  std::string stem(deletingPathExtension(t));
  if (stem.empty()) stem = "untitled";
  return stem + "." + std::string(ext);
}

NewFileWindowController::NewFileWindowController(
    std::filesystem::path directory, std::optional<std::filesystem::path> templatesDirectory,
    std::function<void(const std::filesystem::path&)> onCreated, std::function<void()> onClose,
    QWidget* parent)
    : QDialog(parent),
      directory_(std::move(directory)),
      templatesDirectory_(std::move(templatesDirectory)),
      onCreated_(std::move(onCreated)),
      onClose_(std::move(onClose)) {
  setWindowTitle(qs(localized("新建文件", "New File")));
  // Without the customize hint the window manager is left its default buttons, maximise
  // included, on a window that cannot be resized.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);

  auto* header = new QVBoxLayout;
  header->setSpacing(4);
  auto* heading = new QLabel(
      qs(localized("输入文件名（支持 sub/a.md 自动建目录）", "Enter file name (supports sub/a.md)")),
      this);
  QFont headingFont = heading->font();
  headingFont.setPixelSize(13);
  headingFont.setWeight(QFont::DemiBold);
  heading->setFont(headingFont);
  header->addWidget(heading);
  auto* path = new ElidedLabel(QString::fromLocal8Bit(directory_.c_str()), 1, this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  path->setFont(mono);
  path->setForegroundRole(QPalette::PlaceholderText);
  header->addWidget(path);
  layout->addLayout(header);

  field_ = new QLineEdit(QStringLiteral("notes.md"), this);
  field_->setPlaceholderText(
      qs(localized("例如：README.md 或 docs/spec.json", "e.g. README.md or docs/spec.json")));
  layout->addWidget(field_);

  auto* chipRow = new QHBoxLayout;
  chipRow->setSpacing(6);
  for (std::size_t i = 0; i < quickExtensions.size(); ++i) {
    const std::string_view ext = quickExtensions[i];
    auto* chip = new QToolButton(this);
    chip->setText(qs("." + std::string(ext)));
    chip->setFocusPolicy(Qt::TabFocus);
    connect(chip, &QToolButton::clicked, this, [this, ext] { applyExtension(ext); });
    chipRow->addWidget(chip);
    chips_[i] = chip;
  }
  chipRow->addStretch();
  layout->addLayout(chipRow);

  error_ = new QLabel(this);
  QFont errorFont = error_->font();
  errorFont.setPixelSize(11);
  error_->setFont(errorFont);
  // A palette colour rather than a style sheet, so the label keeps the desktop's style.
  QPalette errorPalette = error_->palette();
  errorPalette.setColor(QPalette::WindowText, systemColor(SystemColor::red));
  error_->setPalette(errorPalette);
  error_->setWordWrap(true);
  error_->hide();
  layout->addWidget(error_);
  layout->addStretch();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancelButton_ = new QPushButton(qs(localized("取消", "Cancel")), this);
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancelButton_);
  createButton_ = new QPushButton(qs(localized("创建", "Create")), this);
  createButton_->setDefault(true);
  connect(createButton_, &QPushButton::clicked, this, &NewFileWindowController::create);
  buttons->addWidget(createButton_);
  layout->addLayout(buttons);

  fitHeight();
}

void NewFileWindowController::fitHeight() {
  // 440 x 220 and not resizable; taller only when the content needs it (a long error).
  const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth)
                                                   : layout()->totalSizeHint().height();
  setFixedSize(kWidth, std::max(kHeight, needed));
}

QToolButton* NewFileWindowController::extensionButton(std::string_view ext) const {
  for (std::size_t i = 0; i < quickExtensions.size(); ++i) {
    if (quickExtensions[i] == ext) return chips_[i];
  }
  return nullptr;
}

void NewFileWindowController::create() {
  if (closed_) return;
  const std::string typed = field_->text().toStdString();
  auto created = createCustomFile(typed, directory_, templatesDirectory_);
  if (!created) {
    error_->setText(qs(localizedDescription(created.error())));
    error_->show();
    fitHeight();
    return;
  }
  if (onCreated_) onCreated_(*created);
  accept();
}

void NewFileWindowController::applyExtension(std::string_view ext) {
  field_->setText(qs(quorvane::applyExtension(field_->text().toStdString(), ext)));
  field_->setFocus(Qt::OtherFocusReason);
}

void NewFileWindowController::done(int result) {
  QDialog::done(result);
  if (closed_) return;
  closed_ = true;
  if (onClose_) onClose_();
}

void NewFileWindowController::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  field_->setFocus(Qt::ActiveWindowFocusReason);
  field_->selectAll();
}

}  // namespace quorvane
