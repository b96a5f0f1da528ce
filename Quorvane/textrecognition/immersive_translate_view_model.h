#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorvane/textrecognition/bilingual_text.h"
#include "Quorvane/textrecognition/text_recognition.h"

namespace quorvane {

// The state behind the translation overlay: a text (given, typed or recognised in an image)
// cut into sentences, each translated with at most three requests in flight. Lives on the GUI
// thread.
class ImmersiveTranslateViewModel final : public QObject {
  Q_OBJECT

 public:
  // Sends one request. `done` gets the translation, or nothing on any failure; it is never
  // called once `context` is gone, and the context's end abandons the request.
  using TranslateRequest = std::function<void(const std::string& text, const std::string& target,
                                              QObject* context,
                                              std::function<void(std::optional<std::string>)> done)>;
  // Recognises an image; runs off the GUI thread.
  using Recognizer = std::function<OCRRecognition(const QImage&)>;
  using ClipboardWriter = std::function<void(const std::string&)>;

  struct Services {
    TranslateRequest translate;
    Recognizer recognize;
    ClipboardWriter copyToClipboard;
  };
  // The web translator, the offline recogniser and the system clipboard.
  static Services defaultServices();

  static constexpr std::size_t maximumInFlight = 3;
  // Bounded work for huge texts: what is past these limits is not translated (and said so).
  static constexpr std::size_t maximumSentences = 200;
  static constexpr std::size_t maximumCharacters = 20'000;
  // The endpoint takes its text in the URL; longer sentences go in several requests.
  static constexpr std::size_t maximumRequestBytes = 1'500;
  static constexpr int copiedToastMs = 1'500;

  explicit ImmersiveTranslateViewModel(Services services = defaultServices(),
                                       QObject* parent = nullptr);
  ~ImmersiveTranslateViewModel() override;

  const std::vector<BilingualLine>& lines() const { return lines_; }
  const std::string& inputText() const { return inputText_; }
  void setInputText(std::string text) { inputText_ = std::move(text); }
  bool showInputBar() const { return showInputBar_; }
  bool isRecognizing() const { return isRecognizing_; }
  bool isTranslating() const { return isTranslating_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  // Set when the text was cut to the limits above.
  const std::optional<std::string>& truncationNote() const { return truncationNote_; }
  bool copiedToast() const { return copiedToast_; }
  std::size_t failedCount() const;

  // Receives every height estimate (the window turns it into a size).
  std::function<void(double)> onContentHeightHint;

  void recognizeAndTranslate(const QImage& image);
  void translate(std::string_view text);
  void showInputMode();
  void submitInput();
  void retryFailed();
  void copyTranslation();
  void copyBoth();
  // Stops the current job; nothing it started changes the state any more.
  void cancel();
  // Sends the estimate to onContentHeightHint and returns it.
  double updateContentHeight();

 signals:
  // `lines` was replaced as a whole.
  void linesReset(bool animated);
  // One line got its translation or failed (animated with the content curve).
  void lineChanged(std::size_t index);
  // Any of the flags, the messages or the copy confirmation changed.
  void stateChanged();

 private:
  struct Run;

  void startJob();
  void setLines(const std::vector<std::string>& sentences, bool animated);
  void translateAll(bool retryFailedOnly);
  void startNextRequest(const std::shared_ptr<Run>& run);
  void finishRequest(const std::shared_ptr<Run>& run, std::size_t index,
                     std::optional<std::string> translation);
  void showCopied();

  Services services_;
  std::vector<BilingualLine> lines_;
  std::string inputText_;
  bool showInputBar_ = false;
  bool isRecognizing_ = false;
  bool isTranslating_ = false;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> truncationNote_;
  bool copiedToast_ = false;

  // Every job carries the generation it started in; a job whose generation is no longer
  // current changes nothing, so a superseded job never touches a newer one's state.
  std::uint64_t generation_ = 0;
  // The context of the current job's requests; deleting it abandons them.
  std::unique_ptr<QObject> jobContext_;
};

// Texts cut to the overlay's limits: at most `maximumSentences` pieces and
// `maximumCharacters` characters; `truncated` says whether anything was left out.
struct BoundedSentences {
  std::vector<std::string> sentences;
  bool truncated = false;
};
BoundedSentences boundSentences(std::vector<std::string> sentences, std::size_t maximumSentences,
                                std::size_t maximumCharacters);

// Cuts a text into pieces of at most `maximumBytes` UTF-8 bytes, at sentence ends where it can,
// else at spaces, else between characters. Pieces are trimmed; joined they hold every word.
std::vector<std::string> splitForRequests(std::string_view text, std::size_t maximumBytes);

// The height the content would like for these lines, in points (at least 220).
double contentHeightHint(const std::vector<BilingualLine>& lines, bool showInputBar,
                         bool hasNote = false);

}  // namespace quorvane
