/*
 * Keeps the recognised text, an optional table, recognition progress, a sentence-by-sentence
 * translation and a short-lived status, and notifies through onChange. Translation is a chain:
 * translateBilingual fills lines_ and starts translateNext, whose completion stores one answer and
 * asks for the next. generation_ ties the chain to its run: cancelTranslation raises it, and a
 * step holding an older number stops. Clipboard, files, translator and timer are reached through
 * services_, and the shown phrases are built on each call, so they follow the language of the
 * moment.
 */
#include "Quorvane/textrecognition/ocr_result_view_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "Quorvane/ui/qt_scheduler.h"
#include "Quorvane/ui/scheduler.h"
#include "shared/atomic_write.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {

OCRWindowSize ocrWindowSize(std::size_t characters) {
  // The bounds are exclusive: 159 characters give 520×370, 160 give 600×460, and from 600 on only
  // the height grows, to 560.
  if (characters < 160) return {520, 370};
  if (characters < 600) return {600, 460};
  return {600, 560};
}

OCRResultViewModel::Services OCRResultViewModel::defaultServices() {
  Services services;
  services.translate = [](const std::string& text, const std::string& target, QObject* context,
                          FastTranslator::Completion done) {
    FastTranslator::shared().translate(text, target, context, std::move(done));
  };
  services.copyToClipboard = [](const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    const QString value = QString::fromStdString(text);
    clipboard->setText(value, QClipboard::Clipboard);
    // Qt reports no failure; what the clipboard hands back says whether it took the text.
    return clipboard->text(QClipboard::Clipboard) == value;
  };
  services.writeFile = [](const std::filesystem::path& path, const std::string& bytes) {
    return atomicWriteFile(path, bytes);
  };
  services.scheduler = &QtScheduler::main();
  return services;
}

OCRResultViewModel::OCRResultViewModel(Inputs inputs, Services services, QObject* parent)
    : QObject(parent),
      text_(std::move(inputs.text)),
      table_(std::move(inputs.table)),
      allowsTable_(inputs.allowsTable),
      autoCopied_(inputs.autoCopied),
      services_(std::move(services)) {}

// Cancelling a run that is still going calls onChange from here, so whatever onChange touches must
// outlive this object.
OCRResultViewModel::~OCRResultViewModel() { cancelTranslation(); }

void OCRResultViewModel::changed() {
  if (onChange) onChange();
}

void OCRResultViewModel::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  changed();
}

void OCRResultViewModel::setCell(std::size_t row, std::size_t column, std::string text) {
  // The column is checked against its own row, as rows may differ in length; a cell outside the
  // table is ignored without a notification.
  if (!table_ || row >= table_->rows.size() || column >= table_->rows[row].size()) return;
  if (table_->rows[row][column] == text) return;
  table_->rows[row][column] = std::move(text);
  changed();
}

void OCRResultViewModel::setMode(OCRViewMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  changed();
}

std::size_t OCRResultViewModel::characterCount() const { return graphemeCount(text_); }

namespace {

// A count with thousands grouped by commas, as both languages write it here.
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n);
  // Signed, because short numbers start at zero or below and must skip the loop. Working from the
  // right keeps the earlier positions valid: 1234567 gets a comma at 4, then at 1, giving
  // 1,234,567.
  for (std::ptrdiff_t at = std::ptrdiff_t(digits.size()) - 3; at > 0; at -= 3) digits.insert(std::size_t(at), ",");
  return digits;
}

}  // namespace

std::string recognizingProgressText(std::size_t done, std::size_t total) {
  return localized("正在识别第 " + grouped(done) + " 张，共 " + grouped(total) + " 张…",
                   "Recognizing " + grouped(done) + " of " + grouped(total) + "…");
}

void OCRResultViewModel::setProgress(std::size_t done, std::size_t total) {
  if (progress_ && progress_->done == done && progress_->total == total) return;
  progress_ = Progress{done, total};
  changed();
}

void OCRResultViewModel::finishRecognition(std::string text, bool autoCopied) {
  // Cleared before the notification, so a listener asking for the count text gets the character
  // count and no longer the progress.
  progress_.reset();
  autoCopied_ = autoCopied;
  text_ = std::move(text);
  changed();
}

std::vector<std::string> OCRResultViewModel::countPhrases() const {
  if (progress_) return {recognizingProgressText(progress_->done, progress_->total)};
  const std::string n = std::to_string(characterCount());
  if (!autoCopied_) return {localized("已识别 " + n + " 字", "Recognized " + n + " chars")};
  if (prefersChinese()) return {"已识别 " + n + " 字 ", "· 已自动复制到剪贴板，", "可直接 Ctrl+V 粘贴"};
  return {"Recognized " + n + " chars ", "· Auto-copied ", "(Ctrl+V ready)"};
}

std::string OCRResultViewModel::countText() const {
  std::string text;
  // No separator is added: the phrases carry their own trailing spaces.
  for (const std::string& phrase : countPhrases()) text += phrase;
  return text;
}

std::optional<std::string> OCRResultViewModel::tableBadge() const {
  if (!allowsTable_ || !table_ || table_->rows.empty() || table_->rows.front().empty()) return std::nullopt;
  const std::string size = std::to_string(table_->rowCount()) + "×" + std::to_string(table_->columnCount());
  return localized("检测到 " + size + " 表格", size + " Table Detected");
}

std::string OCRResultViewModel::tableButtonTitle() const {
  if (tableBadge()) {
    // A badge exists only when table_ holds a value, so it can be dereferenced here without
    // another check.
    const std::string size = std::to_string(table_->rowCount()) + "×" + std::to_string(table_->columnCount());
    return localized("转为表格 (" + size + ")…", "Convert to Table (" + size + ")…");
  }
  return localized("转为表格…", "Convert to Table…");
}

bool OCRResultViewModel::canAskCodex() const { return !progress_ && !trimWhitespaceAndNewlines(text_).empty(); }

bool OCRResultViewModel::canTranslate() const { return !isTranslating_ && canAskCodex(); }

void OCRResultViewModel::translateBilingual() {
  if (!canTranslate()) return;
  const std::vector<std::string> sentences = mergeIntoSentences(splitLines(text_));
  if (sentences.empty()) return;
  // canTranslate has ruled out a running translation, so this only raises generation_ and notifies
  // nobody; the new run then starts under a number no earlier completion holds.
  cancelTranslation();
  lines_.clear();
  for (const std::string& sentence : sentences) lines_.push_back(BilingualLine::make(sentence));
  mode_ = OCRViewMode::bilingual;
  isTranslating_ = true;
  runContext_ = std::make_unique<QObject>();
  changed();
  // The target is guessed from the whole text, so a single sentence in another language does not
  // switch it midway.
  translateNext(generation_, 0, guessTargetLanguage(text_));
}

// Sends one request at a time. With three sentences the indexes run 0, 1, 2, and the call with 3
// ends the run.
void OCRResultViewModel::translateNext(std::uint64_t generation, std::size_t index, std::string target) {
  if (generation != generation_) return;
  if (index >= lines_.size()) {
    isTranslating_ = false;
    runContext_.reset();
    changed();
    return;
  }
  const std::string original = lines_[index].original;
  const std::uint64_t id = lines_[index].id;
  // The completion holds a bare `this` and reads generation_ first, so it must not run after the
  // view model is gone. The context passed along is destroyed on cancelling, which lets the
  // service tie the request to it.
  services_.translate(original, target, runContext_.get(),
                      [this, generation, index, id, target](TranslationResult result) {
                        if (generation != generation_) return;
                        if (index < lines_.size() && lines_[index].id == id) {
                          // A failure is shown as one, never as if the source were its translation.
                          if (result && !result->empty()) {
                            lines_[index].translated = std::move(*result);
                            lines_[index].failed = false;
                          } else {
                            lines_[index].failed = true;
                          }
                          changed();
                        }
                        // A failed sentence does not stop the run. onChange may have cancelled it
                        // just above; the generation check at the top of the next call catches
                        // that.
                        translateNext(generation, index + 1, target);
                      });
}

void OCRResultViewModel::cancelTranslation() {
  // Raised before anything else, so a completion arriving during the notification below is already
  // stale. Lines translated so far stay in lines_.
  ++generation_;
  runContext_.reset();
  if (isTranslating_) {
    isTranslating_ = false;
    changed();
  }
}

bool OCRResultViewModel::writeClipboard(const std::string& text) const {
  return services_.copyToClipboard && services_.copyToClipboard(text);
}

bool OCRResultViewModel::copyText() {
  if (!writeClipboard(text_)) return false;
  flashStatus(localized("已复制", "Copied"));
  return true;
}

OCRResultViewModel::CopyTranslationResult OCRResultViewModel::copyTranslation() {
  std::string joined;
  bool any = false;
  for (const BilingualLine& line : lines_) {
    // Untranslated lines leave no gap: with the second of three failed, the result is the first
    // and third joined by one newline.
    if (!line.translated) continue;
    if (any) joined += '\n';
    joined += *line.translated;
    any = true;
  }
  if (!any) {
    flashStatus(localized("暂无译文可复制", "No translation yet"), true);
    return CopyTranslationResult::nothingToCopy;
  }
  if (!writeClipboard(joined)) return CopyTranslationResult::refused;
  flashStatus(localized("已复制译文", "Copied"));
  return CopyTranslationResult::copied;
}

std::expected<void, std::error_code> OCRResultViewModel::exportTo(const std::filesystem::path& path) {
  if (!services_.writeFile) return std::unexpected(std::make_error_code(std::errc::not_supported));
  // Writes the text itself whatever the mode; translations are not exported. An error goes back to
  // the caller without a status.
  auto written = services_.writeFile(path, text_);
  if (!written) return written;
  flashStatus(localized("已导出", "Exported"));
  return {};
}

void OCRResultViewModel::flashStatus(std::string message, bool warns) {
  status_ = message;
  statusWarns_ = warns;
  changed();
  // Without a scheduler the status stays until another replaces it.
  if (!services_.scheduler) return;
  QPointer<OCRResultViewModel> self(this);
  services_.scheduler->after(statusDuration, [self, message = std::move(message)] {
    // A timer clears only the message it was set for. "Copied" at 0 ms and "Exported" at 1000 ms:
    // the first timer, at 1800, finds another message and leaves it; the second clears it at 2800.
    // The QPointer is null once the view model is destroyed.
    if (!self || self->status_ != message) return;
    self->status_.reset();
    self->changed();
  });
}

}  // namespace quorvane
