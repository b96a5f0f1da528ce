#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Quorvane/textrecognition/bilingual_text.h"
#include "Quorvane/textrecognition/fast_translator.h"
#include "Quorvane/textrecognition/ocr_table.h"

namespace quorvane {

class Scheduler;

enum class OCRViewMode { edit, bilingual };

// What the OCR result window shows and does, apart from its widgets. Lives on the GUI thread;
// every change calls onChange.
class OCRResultViewModel final : public QObject {
 public:
  using TranslateRequest = std::function<void(const std::string& text, const std::string& target,
                                              QObject* context, FastTranslator::Completion done)>;
  struct Services {
    TranslateRequest translate;
    // Whether the clipboard took the text.
    std::function<bool(const std::string&)> copyToClipboard;
    std::function<std::expected<void, std::error_code>(const std::filesystem::path&, const std::string&)> writeFile;
    Scheduler* scheduler = nullptr;
  };
  // The web translator, the system clipboard, atomic writes and the GUI thread's timers.
  static Services defaultServices();

  static constexpr std::chrono::milliseconds statusDuration{1800};

  struct Inputs {
    std::string text;
    std::optional<OCRTable> table;
    bool allowsTable = false;
    bool autoCopied = false;
  };
  OCRResultViewModel(Inputs inputs, Services services = defaultServices(), QObject* parent = nullptr);
  ~OCRResultViewModel() override;

  std::function<void()> onChange;

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const std::optional<OCRTable>& editableTable() const { return table_; }
  void setCell(std::size_t row, std::size_t column, std::string text);
  bool allowsTable() const { return allowsTable_; }
  bool autoCopied() const { return autoCopied_; }
  OCRViewMode mode() const { return mode_; }
  void setMode(OCRViewMode mode);
  const std::vector<BilingualLine>& bilingualLines() const { return lines_; }
  bool isTranslating() const { return isTranslating_; }
  const std::optional<std::string>& statusMessage() const { return status_; }
  // The status tells of something that did not happen (shown in orange, not green).
  bool statusWarns() const { return statusWarns_; }

  // While many images are still being read, the window shows how far the work has come; the
  // text arrives when it ends.
  void setProgress(std::size_t done, std::size_t total);
  void finishRecognition(std::string text, bool autoCopied);
  bool isRecognizing() const { return progress_.has_value(); }

  // Texts as shown, in the language of the moment.
  std::size_t characterCount() const;
  std::string countText() const;
  // The count text in phrases (each with the space after it) that a narrow header may put on
  // lines of their own, never breaking one.
  std::vector<std::string> countPhrases() const;
  // The "R×C Table Detected" badge; none when it is not shown.
  std::optional<std::string> tableBadge() const;
  bool hasTableButton() const { return allowsTable_; }
  // Prominent when a table was found.
  bool tableButtonProminent() const { return tableBadge().has_value(); }
  std::string tableButtonTitle() const;
  bool canAskCodex() const;
  bool canTranslate() const;
  bool canExport() const { return !text_.empty(); }

  // Cuts the text into sentences and translates them one at a time into one target.
  void translateBilingual();
  // Ends the running translation; its late answers change nothing.
  void cancelTranslation();

  // Each returns whether the text really left: only then is the status shown.
  bool copyText();
  enum class CopyTranslationResult { copied, nothingToCopy, refused };
  // Only real translations are copied: with none the clipboard is left as it is, and the
  // status says so.
  CopyTranslationResult copyTranslation();
  std::expected<void, std::error_code> exportTo(const std::filesystem::path& path);

  void flashStatus(std::string message, bool warns = false);
  // Puts `text` on the clipboard; whether it took it.
  bool writeClipboard(const std::string& text) const;

 private:
  void changed();
  void translateNext(std::uint64_t generation, std::size_t index, std::string target);

  std::string text_;
  std::optional<OCRTable> table_;
  bool allowsTable_ = false;
  bool autoCopied_ = false;
  OCRViewMode mode_ = OCRViewMode::edit;
  std::vector<BilingualLine> lines_;
  bool isTranslating_ = false;
  std::optional<std::string> status_;
  bool statusWarns_ = false;
  struct Progress {
    std::size_t done = 0;
    std::size_t total = 0;
  };
  std::optional<Progress> progress_;
  Services services_;
  std::uint64_t generation_ = 0;
  // The context of the running translation's requests: gone with the run.
  std::unique_ptr<QObject> runContext_;
};

// The content size of a result window for a text of `characters` characters.
struct OCRWindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const OCRWindowSize&) const = default;
};
OCRWindowSize ocrWindowSize(std::size_t characters);

// "Recognizing 1,234 of 10,000…", in the language of the moment.
std::string recognizingProgressText(std::size_t done, std::size_t total);

}  // namespace quorvane
