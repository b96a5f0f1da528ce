/*
 * Checks how the overlay's model runs translations and recognitions, with both services replaced
 * by the test. Starting a translation makes the model hand requests to a recording translator, and
 * the test then answers them by text in whatever order it likes, which makes overlaps and late
 * replies repeatable. Recognition runs on the thread pool and its result comes back through the
 * event loop, so those tests have to wait or spin. The last tests exercise the splitting of long
 * text into requests directly.
 */
#include "Quorvane/textrecognition/immersive_translate_view_model.h"

#include <gtest/gtest.h>

#include <random>

#include "shared/utf8.h"

#include <QPointer>

#include <condition_variable>
#include <mutex>

#include "shared/text.h"
#include "tests/support/qt_wait.h"

namespace quorvane {
namespace {

using Model = ImmersiveTranslateViewModel;

// A translator the test answers by hand, one request at a time.
struct HandTranslator {
  // Answered requests stay in the list, merely marked, so an index into requests gives the order
  // of sending throughout a test.
  struct Request {
    std::string text;
    std::string target;
    // Becomes null when the object is deleted, which is how answer() sees that a request was
    // cancelled.
    QPointer<QObject> context;
    std::function<void(std::optional<std::string>)> done;
    bool answered = false;
  };
  std::vector<Request> requests;

  // Counts requests not answered yet, including those whose context has gone.
  std::size_t inFlight() const {
    return std::size_t(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return !r.answered; }));
  }
  // Answers the request for `text` as a translator would: nothing once its context is gone.
  void answer(std::string_view text, std::optional<std::string> translation) {
    for (auto& r : requests) {
      // Takes the first open request with this text, so equal texts are answered in the order they
      // were sent.
      if (r.answered || r.text != text) continue;
      r.answered = true;
      if (r.context) r.done(std::move(translation));
      // Leaves the loop at once, because done may have started another request and so grown the
      // vector being walked.
      return;
    }
    ADD_FAILURE() << "no open request for " << text;
  }
  // Answers even when the context is gone, as a late reply would if nothing stopped it.
  void answerRegardless(std::string_view text, std::optional<std::string> translation) {
    for (auto& r : requests) {
      if (r.answered || r.text != text) continue;
      r.answered = true;
      r.done(std::move(translation));
      return;
    }
  }
};

// Builds models whose services record into the fixture. The services capture this, so a model must
// not outlive its fixture; the tests keep theirs in local variables.
struct Fixture : ::testing::Test {
  HandTranslator translator;
  std::vector<std::string> clipboard;
  // Finds no text unless a test puts its own function here.
  std::function<OCRRecognition(const QImage&)> recognizer = [](const QImage&) { return OCRResult{}; };
  std::vector<double> hints;

  std::unique_ptr<Model> make() {
    Model::Services services;
    services.translate = [this](const std::string& text, const std::string& target, QObject* context,
                                std::function<void(std::optional<std::string>)> done) {
      // Just stores the request. The model hears nothing until the test answers, so its state
      // between answers can be examined.
      translator.requests.push_back({text, target, context, std::move(done)});
    };
    // Goes through the member at the time of the call, so a test can replace recognizer after
    // make().
    services.recognize = [this](const QImage& image) { return recognizer(image); };
    services.copyToClipboard = [this](const std::string& text) { clipboard.push_back(text); };
    auto model = std::make_unique<Model>(std::move(services));
    model->onContentHeightHint = [this](double h) { hints.push_back(h); };
    return model;
  }

  // The source texts in display order, for comparing a model's lines in one expectation.
  static std::vector<std::string> originals(const Model& m) {
    std::vector<std::string> out;
    for (const auto& l : m.lines()) out.push_back(l.original);
    return out;
  }
};

TEST_F(Fixture, KeepsThreeRequestsInFlightAndAppliesResultsWhereTheyBelong) {
  auto model = make();
  model->translate("one\ntwo\nthree\nfour\nfive");
  EXPECT_TRUE(model->isTranslating());
  ASSERT_EQ(translator.requests.size(), 3u);
  EXPECT_EQ(translator.inFlight(), 3u);
  // The second finishes first: the fourth starts, still three in flight.
  translator.answer("two", "2");
  ASSERT_EQ(translator.requests.size(), 4u);
  EXPECT_EQ(translator.requests[3].text, "four");
  EXPECT_EQ(translator.inFlight(), 3u);
  // Answering "four" starts "five", the last line. "one" then has no successor to start, and its
  // result still lands in lines[0] although it arrived third.
  translator.answer("four", "4");
  translator.answer("one", "1");
  translator.answer("five", std::nullopt);
  translator.answer("three", "");  // an empty reply is a failure
  EXPECT_FALSE(model->isTranslating());
  const auto& lines = model->lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].translated, "1");
  EXPECT_EQ(lines[1].translated, "2");
  EXPECT_TRUE(lines[2].failed);
  EXPECT_EQ(lines[3].translated, "4");
  EXPECT_TRUE(lines[4].failed);
  EXPECT_EQ(model->failedCount(), 2u);
  // One target for the whole run.
  for (const auto& r : translator.requests) EXPECT_EQ(r.target, "zh-CN");
}

TEST_F(Fixture, RetrySendsOnlyTheFailedLines) {
  auto model = make();
  model->translate("a\nb\nc");
  translator.answer("a", "A");
  translator.answer("b", std::nullopt);
  translator.answer("c", std::nullopt);
  ASSERT_EQ(model->failedCount(), 2u);
  model->retryFailed();
  // The failure marks go when the retry starts, not when its answers arrive.
  EXPECT_EQ(model->failedCount(), 0u);
  ASSERT_EQ(translator.requests.size(), 5u);
  // The first run used requests 0 to 2, so the retried lines follow as 3 and 4, in line order.
  EXPECT_EQ(translator.requests[3].text, "b");
  EXPECT_EQ(translator.requests[4].text, "c");
  // While it runs, another retry does nothing.
  model->retryFailed();
  EXPECT_EQ(translator.requests.size(), 5u);
  translator.answer("b", "B");
  translator.answer("c", "C");
  EXPECT_EQ(model->lines()[0].translated, "A");
  EXPECT_EQ(model->lines()[2].translated, "C");
  EXPECT_FALSE(model->isTranslating());
}

// The second translate() takes over while both requests of the first are open. Their callbacks are
// then called on purpose, to show that the model itself ignores them and does not rely on the
// translator staying silent.
TEST_F(Fixture, ACancelledRunNeverTouchesTheNewOne) {
  auto model = make();
  model->translate("old one\nold two");
  model->translate("new one\nnew two");
  // Late answers of the first run, even ones that get through, change nothing.
  translator.answerRegardless("old one", "stale");
  // Were this failure counted, failedCount() would be 1, or the new run would look finished too
  // early.
  translator.answerRegardless("old two", std::nullopt);
  EXPECT_TRUE(model->isTranslating());
  EXPECT_EQ(originals(*model), (std::vector<std::string>{"new one", "new two"}));
  EXPECT_EQ(model->failedCount(), 0u);
  translator.answer("new one", "N1");
  translator.answer("new two", "N2");
  EXPECT_FALSE(model->isTranslating());
  EXPECT_EQ(model->lines()[0].translated, "N1");
}

TEST_F(Fixture, AResultForALineThatIsGoneIsDropped) {
  auto model = make();
  model->translate("first\nsecond");
  // Input mode empties the lines but cancels nothing.
  model->showInputMode();
  // The request is still live, so the answer does reach the model, where there is no longer a line
  // to put it in.
  translator.answer("first", "1");
  EXPECT_TRUE(model->lines().empty());
  EXPECT_TRUE(model->showInputBar());
}

TEST_F(Fixture, ASupersededRecognitionChangesNothing) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  // Blocks the worker until the test lets it go, so that translate() below certainly comes before
  // the recognition's end. It refers to locals of the test, so the worker has to finish before the
  // test returns.
  recognizer = [&](const QImage&) -> OCRRecognition {
    std::unique_lock lock(mutex);
    // The predicate covers a release that happens before the worker starts to wait, and also
    // spurious wake-ups.
    released.wait(lock, [&] { return release; });
    // An error is used because it would leave a visible message if the outdated result were
    // applied.
    return std::unexpected(OCRError{OCRErrorKind::engineFailed, "late"});
  };
  auto model = make();
  QImage image(10, 10, QImage::Format_RGB32);
  model->recognizeAndTranslate(image);
  EXPECT_TRUE(model->isRecognizing());
  model->translate("typed");
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  // First the worker finishes, then the event loop delivers whatever it posted. The other way
  // round, the result could arrive after the checks.
  testing::drainThreadPool();
  testing::spinEventLoop(20);
  EXPECT_FALSE(model->errorMessage());
  EXPECT_EQ(originals(*model), std::vector<std::string>{"typed"});
  // The request for "typed" is still open, and the outdated recognition must not have ended that
  // run.
  EXPECT_TRUE(model->isTranslating());
}

TEST_F(Fixture, RecognitionEndings) {
  auto model = make();
  QImage image(10, 10, QImage::Format_RGB32);

  // A recognition that succeeds without any text ends in a message, and nothing is sent to the
  // translator.
  recognizer = [](const QImage&) -> OCRRecognition { return OCRResult{}; };
  model->recognizeAndTranslate(image);
  ASSERT_TRUE(testing::waitUntil([&] { return !model->isRecognizing(); }));
  EXPECT_EQ(model->errorMessage(), "No text detected to translate.");
  EXPECT_TRUE(translator.requests.empty());

  recognizer = [](const QImage&) -> OCRRecognition {
    OCRResult result;
    // The blocks are merged like lines of text: "Hello" runs on to "world.", whose full stop
    // closes the sentence, and "Next" stands alone. Three blocks therefore make two requests.
    result.blocks = {{"Hello", {}}, {"world.", {}}, {"Next", {}}};
    return result;
  };
  model->recognizeAndTranslate(image);
  ASSERT_TRUE(testing::waitUntil([&] { return !model->isRecognizing(); }));
  // The message left by the previous recognition is cleared by the next one.
  EXPECT_FALSE(model->errorMessage());
  EXPECT_EQ(originals(*model), (std::vector<std::string>{"Hello world.", "Next"}));
  EXPECT_EQ(translator.requests.size(), 2u);
}

TEST_F(Fixture, HeightHints) {
  // Without lines the hint is 220, whatever the flag says.
  EXPECT_EQ(contentHeightHint({}, false), 220);
  EXPECT_EQ(contentHeightHint({}, true), 220);
  std::vector<BilingualLine> one{BilingualLine::make(std::string(84, 'x'))};
  // Two rows of original and four of translation: 32 + 22 × 2 + 24 × 4 + 34 + 52 = 258. A line
  // still waiting for its answer is given the room its translation may need.
  EXPECT_EQ(contentHeightHint(one, false), 258);
  std::vector<BilingualLine> long_{BilingualLine::make(std::string(200, 'x'))};
  // Five rows of original and eight of translation. The 54 is there because the flag is true; the
  // sum is 474.
  EXPECT_EQ(contentHeightHint(long_, true), 32 + 22 * 5 + 24 * 8 + 34 + 54 + 52);
  long_[0].failed = true;  // a failed line shows no translation text: one row
  EXPECT_EQ(contentHeightHint(long_, false), 32 + 22 * 5 + 24 + 34 + 52);

  auto model = make();
  // Blank input starts no run but still reports a height, so the overlay can shrink back.
  model->translate("\n \n");
  EXPECT_TRUE(model->lines().empty());
  EXPECT_FALSE(model->isTranslating());
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back(), 220);
}

TEST_F(Fixture, CopiesAndTheirConfirmation) {
  auto model = make();
  // With no lines there is nothing to copy, so the clipboard is left alone and no confirmation
  // appears.
  model->copyTranslation();
  model->copyBoth();
  EXPECT_TRUE(clipboard.empty());
  EXPECT_FALSE(model->copiedToast());

  model->translate("pending\ntranslated");
  translator.answer("translated", "done");
  model->copyBoth();
  model->copyTranslation();
  // Copying both puts a blank line between pairs and gives just the original where the translation
  // is missing. Copying translations skips the pending line.
  EXPECT_EQ(clipboard, (std::vector<std::string>{"pending\n\ntranslated\ndone", "done"}));
  EXPECT_TRUE(model->copiedToast());
  // The confirmation goes away on a real timer, hence the wait.
  EXPECT_TRUE(testing::waitUntil([&] { return !model->copiedToast(); }, 3000));
}

TEST_F(Fixture, LongTextsAreBoundedAndLongSentencesGoInPieces) {
  auto model = make();
  // 100,000 characters on one line: the beginning is translated, and the overlay says so.
  std::string huge;
  while (huge.size() < 100'000) huge += "Sentence number ten. ";
  model->translate(huge);
  ASSERT_TRUE(model->truncationNote());
  ASSERT_EQ(model->lines().size(), 1u);
  EXPECT_LE(graphemeCount(model->lines()[0].original), Model::maximumCharacters);
  // One line, several requests, one at a time, each within the endpoint's limit.
  std::string joined;
  // The count of 100 stops the loop should the model keep sending. The loop also ends as soon as
  // anything but one request is open, which is what shows that the pieces go one at a time.
  for (int i = 0; i < 100 && translator.inFlight() == 1; ++i) {
    auto& r = translator.requests.back();
    EXPECT_LE(r.text.size(), Model::maximumRequestBytes);
    // The text is copied because answer() compares against it while the next request may be
    // appended, which can move the stored one.
    translator.answer(std::string(r.text), "T");
  }
  EXPECT_FALSE(model->isTranslating());
  // Guards the check below against passing with a text that was not split at all.
  ASSERT_GT(translator.requests.size(), 5u);
  // Pieces translated into Chinese run on without spaces.
  EXPECT_EQ(model->lines()[0].translated, std::string(translator.requests.size(), 'T'));

  std::vector<std::string> many;
  for (int i = 0; i < 500; ++i) many.push_back("line");
  // 500 sentences of four characters: here it is the number of sentences that reaches its limit.
  const auto bounded = boundSentences(many, Model::maximumSentences, Model::maximumCharacters);
  EXPECT_TRUE(bounded.truncated);
  EXPECT_EQ(bounded.sentences.size(), Model::maximumSentences);
}

// The limit is in bytes. In "你好世界" each character takes three, so a limit of 7 holds two of them
// (6 bytes) and a third would need 9. "Three four." is 11 bytes and fits into 12, but "One two.
// Three four." does not. Blanks at a cut are dropped, and blank text gives no pieces.
TEST(SplitForRequests, CutsAtSentencesThenSpacesThenCharacters) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"short", 100, {"short"}},
      {"One two. Three four. Five", 12, {"One two.", "Three four.", "Five"}},
      {"alpha beta gamma", 11, {"alpha beta", "gamma"}},
      {"abcdefgh", 4, {"abcd", "efgh"}},
      {"你好世界", 7, {"你好", "世界"}},  // never inside a character
      {"  \n ", 10, {}},
  };
  for (const auto& c : cases) {
    const auto pieces = splitForRequests(c.text, c.limit);
    EXPECT_EQ(pieces, c.pieces) << c.text;
    for (const auto& p : pieces) EXPECT_TRUE(isValidUTF8(p)) << c.text;
  }
}

// Bytes that are not UTF-8 (what a careless program may put in a selection): every round takes
// something, nothing is lost, and a piece never ends inside a character.
TEST(SplitForRequests, AlwaysMakesProgressAndLosesNoByte) {
  // Continuation bytes with no lead byte. A cut that steps back to the start of a character would
  // walk all the way to the beginning and take nothing, so the loop would not end.
  const std::string continuation(1600, '\x80');
  struct Case {
    std::string text;
    std::size_t limit;
  };
  const Case cases[] = {
      {"a" + continuation, 1000},
      {continuation, 4},
      {"\xF0\x9F\x98" + std::string(20, 'x'), 4},
      {"你好世界你好世界", 5},
  };
  for (const auto& c : cases) {
    const auto pieces = splitForRequests(c.text, c.limit);
    std::string joined;
    // The cases contain no blanks, so nothing may be trimmed at a cut and the joined pieces must
    // equal the input exactly.
    for (const auto& p : pieces) joined += p;
    EXPECT_EQ(joined, c.text) << "bytes lost";
  }
  // Made valid first, as text from outside is where it enters: every piece is whole characters.
  std::mt19937 random(7);
  // The generator has a fixed seed, so each run of the test sees the same 200 inputs. Limits go
  // from 4 to 43 bytes; 4 is the longest UTF-8 character, so a whole one fits even at the smallest
  // limit.
  for (int round = 0; round < 200; ++round) {
    std::string bytes(1 + random() % 300, '\0');
    // Mixes stray continuation bytes (0x80 to 0xBF) with small letters, roughly half and half.
    for (auto& b : bytes) b = char(random() % 2 ? 0x80 + random() % 64 : 'a' + random() % 26);
    const std::string text = decodeUTF8Replacing(bytes);
    for (const auto& p : splitForRequests(text, 4 + random() % 40)) EXPECT_TRUE(isValidUTF8(p));
  }
}

}  // namespace
}  // namespace quorvane
