/*
 * Turns text into a list of bilingual lines, has them translated a few at a time, and reports
 * progress through signals and a height estimate. Typed or given text and text recognised in an
 * image take the same path: startJob, then setLines, then translateAll. From there
 * startNextRequest and finishRequest call each other until the run's pending list is used up.
 * Results are matched to the current job by generation_ and to their line by id, so startJob has
 * to come before translateAll. Image recognition runs on a pool thread and posts its result back
 * to the GUI thread, where the state is changed. The free functions at the end work from their
 * arguments alone.
 */
#include "Quorvane/textrecognition/immersive_translate_view_model.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

#include "Quorvane/textrecognition/fast_translator.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {

// One translation run over a snapshot of the lines.
struct ImmersiveTranslateViewModel::Run {
  // Compared with generation_ before anything is changed; a mismatch means the run has been
  // superseded.
  std::uint64_t generation = 0;
  std::string target;
  // The ids of the snapshot, so a result lands only on the line it was asked for.
  std::vector<std::uint64_t> snapshotIds;
  std::vector<std::string> originals;
  // Indexes into the snapshot of the lines that had no translation when the run began; `next` is
  // the position in this list, not a line number.
  std::vector<std::size_t> pending;
  std::size_t next = 0;
  // Counts sentences, not requests: a long sentence sent in several pieces holds one slot until
  // its last piece is back.
  std::size_t inFlight = 0;
  // Keeps the end of the run from being reported twice, as both translateAll and finishRequest can
  // reach it.
  bool finished = false;
};

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Translates the pieces of one long sentence one after another and joins them.
void translatePieces(const ImmersiveTranslateViewModel::TranslateRequest& request,
                     std::shared_ptr<std::vector<std::string>> pieces, std::size_t index,
                     std::string joined, std::string target, QPointer<QObject> context,
                     std::function<void(std::optional<std::string>)> done) {
  // Past the last piece the joined text is the result. With no pieces at all that is an empty
  // string, which finishRequest counts as a failure.
  if (index == pieces->size()) {
    done(std::move(joined));
    return;
  }
  // The context goes when the job is cancelled, so dropping the chain without calling `done`
  // leaves only an abandoned run unanswered.
  if (!context) return;
  const std::string piece = (*pieces)[index];
  request(piece, target, context.data(),
          [request, pieces, index, joined = std::move(joined), target, context,
           done](std::optional<std::string> translation) mutable {
            // One missing piece fails the whole sentence, so a translation with a hole in it is
            // never shown as complete.
            if (!translation || translation->empty()) {
              done(std::nullopt);
              return;
            }
            // Chinese runs on without spaces; other targets take one between pieces.
            if (!joined.empty() && target != "zh-CN") joined += ' ';
            joined += *translation;
            translatePieces(request, pieces, index + 1, std::move(joined), std::move(target),
                            context, std::move(done));
          });
}

// Compares whole marks with the bytes just before `end`, so a cut made there falls after a
// multi-byte mark such as "。" and not inside it.
bool isSentenceEnd(std::string_view text, std::size_t end) {
  static constexpr std::array<std::string_view, 11> marks{".", "。", "!", "！", "?", "？", ";", "；",
                                                          "\n", "…", ":"};
  for (std::string_view mark : marks) {
    if (end >= mark.size() && text.substr(end - mark.size(), mark.size()) == mark) return true;
  }
  return false;
}

bool isUTF8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

ImmersiveTranslateViewModel::Services ImmersiveTranslateViewModel::defaultServices() {
  Services services;
  services.translate = [](const std::string& text, const std::string& target, QObject* context,
                          std::function<void(std::optional<std::string>)> done) {
    FastTranslator::shared().translate(text, target, context,
                                       [done = std::move(done)](TranslationResult result) {
                                         if (result) {
                                           done(std::move(*result));
                                         } else {
                                           done(std::nullopt);
                                         }
                                       });
  };
  services.recognize = [](const QImage& image) { return recognizeText(image, false); };
  services.copyToClipboard = [](const std::string& text) {
    QGuiApplication::clipboard()->setText(qs(text));
  };
  return services;
}

ImmersiveTranslateViewModel::ImmersiveTranslateViewModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

ImmersiveTranslateViewModel::~ImmersiveTranslateViewModel() { cancel(); }

std::size_t ImmersiveTranslateViewModel::failedCount() const {
  return std::size_t(std::count_if(lines_.begin(), lines_.end(), [](const auto& l) { return l.failed; }));
}

// The two steps cover different cases: the new generation turns away results already on their way,
// such as a finished recognition, and deleting the context abandons open requests.
void ImmersiveTranslateViewModel::cancel() {
  ++generation_;
  jobContext_.reset();
}

// The new context must exist before any request is sent, since startNextRequest hands it to the
// translator.
void ImmersiveTranslateViewModel::startJob() {
  cancel();
  jobContext_ = std::make_unique<QObject>();
}

// Emits linesReset only. The truncation note may have changed too, so callers emit stateChanged
// and update the height themselves.
void ImmersiveTranslateViewModel::setLines(const std::vector<std::string>& sentences, bool animated) {
  auto bounded = boundSentences(sentences, maximumSentences, maximumCharacters);
  lines_.clear();
  lines_.reserve(bounded.sentences.size());
  for (auto& sentence : bounded.sentences) lines_.push_back(BilingualLine::make(std::move(sentence)));
  truncationNote_.reset();
  if (bounded.truncated) {
    // The limits are spelled out in both texts and do not follow maximumSentences and
    // maximumCharacters; change them together.
    truncationNote_ = localized("文字过长，仅翻译开头部分（最多 200 句、20000 字）。",
                                "This text is long: only its beginning is translated "
                                "(up to 200 sentences, 20,000 characters).");
  }
  emit linesReset(animated);
}

void ImmersiveTranslateViewModel::translate(std::string_view text) {
  startJob();
  isRecognizing_ = false;
  errorMessage_.reset();
  setLines(splitLines(text), false);
  emit stateChanged();
  updateContentHeight();
  translateAll(false);
}

void ImmersiveTranslateViewModel::submitInput() {
  const std::string_view text = trimWhitespaceAndNewlines(inputText_);
  // The trimmed view points into inputText_. Passing a copy keeps the text valid even if a slot
  // reacting to the signals replaces the input.
  if (!text.empty()) translate(std::string(text));
}

void ImmersiveTranslateViewModel::showInputMode() {
  showInputBar_ = true;
  lines_.clear();
  truncationNote_.reset();
  errorMessage_.reset();
  emit linesReset(false);
  emit stateChanged();
  updateContentHeight();
}

void ImmersiveTranslateViewModel::recognizeAndTranslate(const QImage& image) {
  startJob();
  isRecognizing_ = true;
  // A translation that was under way has just been cancelled and will not report its end, so its
  // flag is cleared here.
  isTranslating_ = false;
  errorMessage_.reset();
  lines_.clear();
  truncationNote_.reset();
  emit linesReset(false);
  emit stateChanged();

  // Read after startJob, so it is this job's own generation that the result is checked against.
  const std::uint64_t generation = generation_;
  QPointer<ImmersiveTranslateViewModel> self(this);
  // The worker gets its own copy of the recogniser and of the image, so it touches no member of
  // the view model.
  auto recognize = services_.recognize;
  QThreadPool::globalInstance()->start([self, generation, recognize, image] {
    OCRRecognition recognition = recognize(image);
    std::vector<std::string> sentences;
    if (recognition) {
      std::vector<std::string> texts;
      texts.reserve(recognition->blocks.size());
      for (const auto& block : recognition->blocks) texts.push_back(block.text);
      sentences = mergeIntoSentences(texts);
    }
    // Back on the GUI thread through the application object, which outlives us.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, recognition = std::move(recognition), sentences = std::move(sentences)] {
          // Checked on the GUI thread, where the view model lives: it may have been destroyed, or
          // a newer job begun, while the image was being read.
          if (!self || self->generation_ != generation) return;
          self->isRecognizing_ = false;
          if (!recognition) {
            self->errorMessage_ = recognition.error().localizedDescription();
          } else if (sentences.empty()) {
            self->errorMessage_ = localized("未识别到可翻译的文字。", "No text detected to translate.");
          } else {
            self->setLines(sentences, true);
          }
          emit self->stateChanged();
          self->updateContentHeight();
          if (recognition && !sentences.empty()) self->translateAll(false);
        },
        Qt::QueuedConnection);
  });
}

void ImmersiveTranslateViewModel::retryFailed() {
  // Starting a new job during a run would abandon the requests still open, so a retry waits until
  // the run has ended.
  if (isTranslating_ || failedCount() == 0) return;
  startJob();
  translateAll(true);
}

// Both modes queue every line without a translation; the flag only decides whether failure marks
// are cleared first. Finished translations are kept and not requested again.
void ImmersiveTranslateViewModel::translateAll(bool retryFailedOnly) {
  isTranslating_ = true;
  if (retryFailedOnly) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!lines_[i].failed) continue;
      lines_[i].failed = false;
      emit lineChanged(i);
    }
  }
  emit stateChanged();

  auto run = std::make_shared<Run>();
  run->generation = generation_;
  std::string joined;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // The target is guessed once from the whole text, so all sentences of a run go to the same
    // language.
    if (i > 0) joined += '\n';
    joined += lines_[i].original;
    run->snapshotIds.push_back(lines_[i].id);
    run->originals.push_back(lines_[i].original);
    if (!lines_[i].translated) run->pending.push_back(i);
  }
  run->target = guessTargetLanguage(joined);

  const std::size_t first = std::min(maximumInFlight, run->pending.size());
  for (std::size_t k = 0; k < first; ++k) startNextRequest(run);
  // With nothing pending no result will ever arrive to end the run, so it ends here. If the
  // requests were all answered during the loop, `finished` is already set.
  if (run->inFlight == 0 && run->next == run->pending.size() && !run->finished) {
    run->finished = true;
    isTranslating_ = false;
    emit stateChanged();
    updateContentHeight();
  }
}

void ImmersiveTranslateViewModel::startNextRequest(const std::shared_ptr<Run>& run) {
  if (run->generation != generation_ || run->next >= run->pending.size()) return;
  // The position moves on before the request goes out, so an answer that arrives at once makes the
  // next call take the following line.
  const std::size_t index = run->pending[run->next++];
  ++run->inFlight;
  QPointer<ImmersiveTranslateViewModel> self(this);
  // Holding `run` keeps the snapshot alive until the last answer, while the guarded pointer does
  // not keep the view model alive.
  auto done = [self, run, index](std::optional<std::string> translation) {
    if (self) self->finishRequest(run, index, std::move(translation));
  };
  const std::string& original = run->originals[index];
  // The limit is in bytes: 1,500 bytes hold 1,500 ASCII letters but only 500 Chinese characters of
  // three bytes each.
  if (original.size() <= maximumRequestBytes) {
    services_.translate(original, run->target, jobContext_.get(), std::move(done));
    return;
  }
  auto pieces = std::make_shared<std::vector<std::string>>(splitForRequests(original, maximumRequestBytes));
  translatePieces(services_.translate, std::move(pieces), 0, {}, run->target,
                  QPointer<QObject>(jobContext_.get()), std::move(done));
}

void ImmersiveTranslateViewModel::finishRequest(const std::shared_ptr<Run>& run, std::size_t index,
                                                std::optional<std::string> translation) {
  if (run->generation != generation_ || run->finished) return;
  --run->inFlight;
  // showInputMode empties the lines without starting a new generation, so a late result can still
  // get this far; the index and id checks drop it while the run's counters stay right.
  if (index < lines_.size() && lines_[index].id == run->snapshotIds[index]) {
    if (translation && !translation->empty()) {
      lines_[index].translated = std::move(*translation);
      lines_[index].failed = false;
    } else {
      lines_[index].failed = true;
    }
    emit lineChanged(index);
    updateContentHeight();
  }
  // Refills the freed slot. With 5 pending lines, 3 start at first, the first two answers start
  // the other two, and the fifth brings inFlight to 0 and ends the run.
  startNextRequest(run);
  // The generation is tested again because slots connected to lineChanged may have started another
  // job in the meantime.
  if (run->generation == generation_ && run->inFlight == 0 && run->next == run->pending.size() &&
      !run->finished) {
    run->finished = true;
    isTranslating_ = false;
    emit stateChanged();
    updateContentHeight();
  }
}

// Lines still waiting or failed are left out, so the copy may have fewer lines than the overlay.
void ImmersiveTranslateViewModel::copyTranslation() {
  std::string text;
  for (const auto& line : lines_) {
    if (!line.translated) continue;
    if (!text.empty()) text += '\n';
    text += *line.translated;
  }
  if (text.empty()) return;
  services_.copyToClipboard(text);
  showCopied();
}

// Each translation goes directly under its original, with a blank line between pairs; an
// untranslated line contributes its original alone.
void ImmersiveTranslateViewModel::copyBoth() {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += "\n\n";
    text += lines_[i].original;
    if (lines_[i].translated) text += "\n" + *lines_[i].translated;
  }
  if (text.empty()) return;
  services_.copyToClipboard(text);
  showCopied();
}

void ImmersiveTranslateViewModel::showCopied() {
  copiedToast_ = true;
  emit stateChanged();
  // Each copy schedules its own clearing, so the first one ends the confirmation.
  QTimer::singleShot(copiedToastMs, this, [this] {
    copiedToast_ = false;
    emit stateChanged();
  });
}

double ImmersiveTranslateViewModel::updateContentHeight() {
  const double hint = contentHeightHint(lines_, showInputBar_, truncationNote_.has_value());
  if (onContentHeightHint) onContentHeightHint(hint);
  return hint;
}

// Counts user-visible characters, not bytes. With a limit of 10, sentences of 6 and 7 characters
// give the first whole and the first 4 characters of the second, marked as truncated.
BoundedSentences boundSentences(std::vector<std::string> sentences, std::size_t maximumSentences,
                                std::size_t maximumCharacters) {
  BoundedSentences bounded;
  std::size_t characters = 0;
  for (auto& sentence : sentences) {
    // Tested only when another sentence is waiting, so a text of exactly the maximum number is not
    // marked as truncated.
    if (bounded.sentences.size() == maximumSentences) {
      bounded.truncated = true;
      break;
    }
    const std::size_t count = graphemeCount(sentence);
    if (characters + count > maximumCharacters) {
      bounded.truncated = true;
      // `characters` never exceeds the maximum, so the subtraction cannot wrap. When no room is
      // left the head is empty and is not added.
      std::string head = trimmed(graphemePrefix(sentence, maximumCharacters - characters));
      if (!head.empty()) bounded.sentences.push_back(std::move(head));
      break;
    }
    characters += count;
    bounded.sentences.push_back(std::move(sentence));
  }
  return bounded;
}

std::vector<std::string> splitForRequests(std::string_view text, std::size_t maximumBytes) {
  std::vector<std::string> pieces;
  std::string_view rest = trimWhitespaceAndNewlines(text);
  maximumBytes = std::max<std::size_t>(maximumBytes, 4);  // room for one character
  while (!rest.empty()) {
    std::size_t cut = rest.size();
    if (rest.size() > maximumBytes) {
      cut = 0;
      // Searches backwards from the limit for the longest piece that ends a sentence. With a limit
      // of 10, "One. Two three" is cut after byte 4, and the remaining 9 bytes fit in one piece.
      for (std::size_t end = maximumBytes; end > 0 && cut == 0; --end) {
        if (isSentenceEnd(rest, end)) cut = end;
      }
      for (std::size_t end = maximumBytes; end > 0 && cut == 0; --end) {
        if (rest[end - 1] == ' ') cut = end;
      }
      if (cut == 0) {
        // The text is longer than the limit here, so rest[cut] exists. Stepping back to the start
        // of a character keeps it whole: with three-byte characters and a limit of 4, the cut
        // moves from 4 to 3.
        cut = maximumBytes;
        while (cut > 0 && isUTF8Continuation(rest[cut])) --cut;
        // No character starts within the limit (bytes that are not UTF-8): the cut moves past
        // the first one instead, so every round takes something.
        if (cut == 0) {
          cut = 1;
          while (cut < rest.size() && isUTF8Continuation(rest[cut])) ++cut;
        }
      }
    }
    std::string piece = trimmed(rest.substr(0, cut));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    // Each cut is at least one byte, so the rest shrinks every round and the loop ends.
    rest = trimWhitespaceAndNewlines(rest.substr(cut));
  }
  return pieces;
}

// A single untranslated line of 50 characters takes 2 rows of 22 and 2 rows of 24 plus 34, which
// is 126; the fixed 32 and 52 make it 210, and the minimum raises that to 220.
double contentHeightHint(const std::vector<BilingualLine>& lines, bool showInputBar, bool hasNote) {
  auto rows = [](std::size_t characters, double perRow) {
    return std::max(1.0, std::ceil(double(characters) / perRow));
  };
  double height = 32;
  for (const auto& line : lines) {
    const std::size_t original = graphemeCount(line.original);
    // A waiting line reserves room as if its translation were as long as the original; a failed
    // one counts 0 characters, which still gives one row.
    const std::size_t shown = line.translated ? graphemeCount(*line.translated)
                              : line.failed   ? 0
                                              : original;
    height += 22 * rows(original, 42) + 24 * rows(shown, 26) + 34;
  }
  if (showInputBar) height += 54;
  if (hasNote) height += 24;
  height += 52;
  return std::max(height, 220.0);
}

}  // namespace quorvane
