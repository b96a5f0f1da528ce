// The AI flows of the delegate against a real local chat service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Quorvane/ai/ai_result_window_controller.h"
#include "Quorvane/ai/ai_secret_store.h"
#include "Quorvane/ai/codex_draft.h"
#include "shared/preferences_store.h"
#include "shared/quorvane_action.h"
#include "tests/app/delegate_harness.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/local_http_server.h"
#include "tests/support/recording_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/textrecognition/rendered_text.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Comes first among the bases of AIFlows, so the private directories and the English language are
// in place before the harness is constructed.
struct Home {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
};

// Bases are constructed from left to right, then the members in order. The server comes after the
// mutex and the list that its handler uses, so it is destroyed before them and a late request
// cannot reach dead members.
struct AIFlows : Home, testing::DelegateHarness, ::testing::Test {
  std::mutex lock;
  std::vector<std::string> bodies;
  testing::LocalHttpServer server{[this](httplib::Server& s, testing::LocalHttpServer&) {
    s.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // Requests arrive on the server's side while the test thread reads through seen(), so both
        // take the lock.
        std::lock_guard guard(lock);
        bodies.push_back(req.body);
      }
      auto piece = "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", "Summary."}}}}}}}).dump() + "\n\n";
      testing::LocalHttpServer::streamChunks(res, {piece, "data: [DONE]\n\n"}, 5ms);
    });
  }};
  testing::TempDir folder;

  void SetUp() override {
    // The settings are written to the shared store and then copied to `prefs`, since the flows and
    // the requests do not read the same one.
    QuorvanePreferences stored;
    stored.ai.enabled = true;
    stored.ai.apiProvider = AIAPIProvider::openai;
    stored.ai.baseURL = server.url("/v1");
    stored.ai.model = "m";
    ASSERT_TRUE(PreferencesStore::shared().save(stored).has_value());
    ASSERT_TRUE(AISecretStore::shared().setAPIKey("sk-test", AIAPIProvider::openai));
    prefs = stored;
  }

  std::vector<std::string> seen() {
    std::lock_guard guard(lock);
    return bodies;
  }

  // The model the flows and the requests see.
  void useModel(const std::string& model) {
    prefs.ai.model = model;
    ASSERT_TRUE(PreferencesStore::shared().save(prefs).has_value());
  }

  // Explains `image` and returns the window that opened, once its reply is in.
  AIResultWindowController* explained(const QImage& image) {
    delegate->explainCapturedImage(image);
    // The wait is for exactly one window. With an earlier one still listed it would succeed at
    // once and hand back the old controller, so close that one first. Recognition runs before the
    // window opens, hence the long limit.
    if (!testing::waitUntil([&] { return delegate->aiResultControllers.size() == 1; }, 30000)) return nullptr;
    auto* controller = delegate->aiResultControllers.at<AIResultWindowController>(0);
    if (!testing::waitUntil([&] { return !controller->viewModel().isStreaming(); })) return nullptr;
    return controller;
  }
};

// The messages of a request body.
nlohmann::json sentMessages(const std::string& body) { return nlohmann::json::parse(body).at("messages"); }

// With a picture, the content is an array with the text at 0 and the picture at 1; without one it
// is a plain string, and the first test stops before indexing into it.
bool carriesImage(const nlohmann::json& message) {
  return message.at("content").is_array() && message.at("content").at(1).at("type") == "image_url";
}

TEST_F(AIFlows, ASummaryURLOpensTheWindowAndSendsRedactedText) {
  const std::string key = "sk-" "proj-" "abcdefghijklmnopqrstuvwx";
  auto file = folder.write("notes.txt", "Budget for March.\ntoken = " + key + "\n");
  delegate->performAction(QuorvaneAction{QuorvaneAction::AiSummarize{file}});
  ASSERT_TRUE(testing::waitUntil([&] { return delegate->aiResultControllers.size() == 1; }));
  auto* controller = delegate->aiResultControllers.at<AIResultWindowController>(0);
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->window()->windowTitle(), "AI \u2014 notes.txt");
  ASSERT_TRUE(testing::waitUntil([&] { return !controller->viewModel().isStreaming(); }));
  EXPECT_EQ(controller->viewModel().messages().back().content, "Summary.");
  auto bodies = seen();
  ASSERT_EQ(bodies.size(), 1u);
  // The body is raw JSON, so a line break appears in it as a backslash and an n, hence the doubled
  // backslashes.
  EXPECT_NE(bodies[0].find("Please summarize this document (notes.txt):\\n\\nBudget for March."), std::string::npos);
  EXPECT_NE(bodies[0].find("[REDACTED]"), std::string::npos);
  // Looks for the first letters of the key's tail rather than the entire key, so a partly masked
  // key fails too.
  EXPECT_EQ(bodies[0].find("abcdefgh"), std::string::npos);
  controller->close();
}

TEST_F(AIFlows, SensitiveAndUnreadableDocumentsNeverReachTheEngine) {
  auto secret = folder.write("id_rsa", "-----BEGIN KEY-----");
  // A harmless name that links to the key counts as the key.
  std::filesystem::create_symlink(secret, folder / "readme.txt");
  // The length is given because a string built from the bare literal would stop at the zero byte
  // and hold just "a".
  auto binary = folder.write("data.txt", std::string("a\0b", 3));
  for (const auto& file : {secret, folder / "readme.txt", binary}) {
    delegate->summarizeDocument(file, delegate->beginBackgroundJob());
    ASSERT_TRUE(testing::waitUntil([&] { return toast.isVisible(); })) << file;
    // The old notice must be gone before the next round, or that round's wait would be met by this
    // one.
    toast.dismiss();
    testing::spinEventLoop(20);
  }
  EXPECT_TRUE(delegate->aiResultControllers.empty());
  EXPECT_TRUE(seen().empty());
}

TEST_F(AIFlows, ExplainingATextOpensItsWindow) {
  delegate->explainText("what is this?");
  ASSERT_EQ(delegate->aiResultControllers.size(), 1u);
  auto* controller = delegate->aiResultControllers.at<AIResultWindowController>(0);
  EXPECT_EQ(controller->window()->windowTitle(), "AI Explanation");
  EXPECT_EQ(controller->viewModel().messages()[1].content, "Please explain the following text:\n\nwhat is this?");
  ASSERT_TRUE(testing::waitUntil([&] { return !controller->viewModel().isStreaming(); }));
  controller->close();
}

// A short text goes with the picture to a model that can see; from 20 characters the text
// alone. The picture rides on the first question only, also in the follow-ups' history.
TEST_F(AIFlows, AnExplainedCaptureSendsItsPictureOnlyWithShortTextToAModelThatSees) {
  useModel("GPT-4o-mini");
  auto* controller = explained(testing::renderLines({"Weekly report ready"}));  // 19 characters
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->window()->windowTitle(), "AI Image Explanation");
  auto first = sentMessages(seen().at(0));
  ASSERT_TRUE(carriesImage(first.at(1)));
  EXPECT_EQ(first.at(1).at("content").at(0).at("text"),
            "Here is the text extracted via offline OCR from a screenshot. Please explain its key points:\n\n"
            "Weekly report ready");
  // PNG data starts with the bytes 89 50 4E 47, which base64 writes as iVBOR, so this checks the
  // data and not just its label.
  EXPECT_TRUE(first.at(1).at("content").at(1).at("image_url").at("url").get<std::string>().starts_with(
      "data:image/png;base64,iVBOR"));

  controller->viewModel().setFollowUpInput("And the totals?");
  controller->viewModel().sendFollowUp();
  // The count alone turns true as soon as the request arrives; the second half waits for the reply
  // as well.
  ASSERT_TRUE(testing::waitUntil([&] { return seen().size() == 2 && !controller->viewModel().isStreaming(); }));
  auto second = sentMessages(seen().at(1));
  // Four messages: the one ahead of the question, the question with its picture, the first reply
  // and the follow-up.
  ASSERT_EQ(second.size(), 4u);
  EXPECT_TRUE(carriesImage(second.at(1)));
  EXPECT_EQ(second.at(2).at("content"), "Summary.");
  EXPECT_EQ(second.at(3).at("content"), "And the totals?");
  controller->close();
  testing::spinEventLoop(20);

  auto* longer = explained(testing::renderLines({"Monthly report ready"}));  // 20 characters
  ASSERT_TRUE(longer);
  auto third = sentMessages(seen().at(2));
  EXPECT_EQ(third.at(1).at("content"),
            "Here is the text extracted via offline OCR from a screenshot. Please explain its key points:\n\n"
            "Monthly report ready");
  longer->close();
}

TEST_F(AIFlows, APictureWithoutTextNeedsAModelThatSees) {
  QImage blank(320, 200, QImage::Format_RGB32);
  blank.fill(Qt::white);
  useModel("deepseek-chat");
  delegate->explainCapturedImage(blank);
  // A progress notice comes first in the same toast, so visibility is not enough; the wait goes on
  // until the title has changed.
  ASSERT_TRUE(testing::waitUntil([&] { return toast.isVisible() && toast.panel()->titleText() != "Extracting text for AI…"; }, 30000));
  EXPECT_EQ(toast.panel()->titleText(), "No text found and model is text-only");
  EXPECT_EQ(toast.panel()->shownSubtitle(), "Switch to a vision model or capture text");
  EXPECT_TRUE(delegate->aiResultControllers.empty());
  EXPECT_EQ(delegate->lifecycle().activeBackgroundJobs(), 0);
  toast.dismiss();

  useModel("qwen-vl-max");
  auto* controller = explained(blank);
  ASSERT_TRUE(controller);
  // Index 0 also shows that the refused attempt sent nothing, as this is the first request the
  // server saw.
  auto messages = sentMessages(seen().at(0));
  ASSERT_TRUE(carriesImage(messages.at(1)));
  EXPECT_EQ(messages.at(1).at("content").at(0).at("text"), "Please explain the key points in this screenshot.");
  controller->close();
}

// A 10 MB text from the Services door: its first 20,000 characters are sent and the window
// says so.
TEST_F(AIFlows, AHugeAIChatTextIsCutAndTheWindowSaysSo) {
  std::string huge;
  // The sentence has 57 characters, so the loop stops after 175,439 rounds at 10,000,023, within
  // the reserved size.
  huge.reserve(10'500'000);
  while (huge.size() < 10'000'000) huge += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
  delegate->handleAIChatService(huge);
  ASSERT_EQ(delegate->aiResultControllers.size(), 1u);
  auto* controller = delegate->aiResultControllers.at<AIResultWindowController>(0);
  // The text is ASCII, so 20,000 bytes are 20,000 characters: 350 whole sentences (19,950) and 50
  // more, up to the word "adipiscing".
  const std::string expected = "Please explain the following text:\n\n" + huge.substr(0, 20000);
  EXPECT_EQ(controller->viewModel().messages().at(1).content, expected);
  EXPECT_EQ(controller->viewModel().notice(),
            "This text is long: only its beginning was sent (up to 20,000 characters).");
  ASSERT_TRUE(testing::waitUntil([&] { return !controller->viewModel().isStreaming(); }));
  EXPECT_EQ(sentMessages(seen().at(0)).at(1).at("content"), expected);
  auto* notice = controller->window()->findChild<QLabel*>("notice");
  ASSERT_TRUE(notice);
  // isVisibleTo() asks whether the label would show within its window, so the result does not hang
  // on the window itself being on screen.
  EXPECT_TRUE(notice->isVisibleTo(controller->window()));

  delegate->handleAIChatService("short");
  ASSERT_EQ(delegate->aiResultControllers.size(), 2u);
  EXPECT_FALSE(delegate->aiResultControllers.at<AIResultWindowController>(1)->viewModel().notice());
}

// Every call opens a window; past eight the oldest close, so a burst cannot pile them up.
TEST_F(AIFlows, BurstsOfTranslationAndAIChatCallsKeepTheNewestEightWindows) {
  // A QPointer turns null when its object is destroyed, so these record which windows survive
  // without keeping them alive.
  std::vector<QPointer<QObject>> translations, chats;
  for (int i = 0; i < 20; ++i) {
    delegate->handleTranslateService("Sentence number " + std::to_string(i) + ".");
    translations.emplace_back(delegate->translateControllers.at<QObject>(delegate->translateControllers.size() - 1));
    delegate->handleAIChatService("question " + std::to_string(i));
    chats.emplace_back(delegate->aiResultControllers.at<QObject>(delegate->aiResultControllers.size() - 1));
  }
  EXPECT_EQ(delegate->translateControllers.size(), kMaximumTextWindows);
  EXPECT_EQ(delegate->aiResultControllers.size(), kMaximumTextWindows);
  // Windows past the limit have left the list already; the loop has to run for their objects to be
  // deleted.
  testing::spinEventLoop(50);
  // Twenty calls less eight kept leaves twelve closed: 0 to 11 must be null, 12 to 19 still alive.
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(translations[i].isNull(), i < 12) << i;
    EXPECT_EQ(chats[i].isNull(), i < 12) << i;
  }
  EXPECT_EQ(delegate->aiResultControllers.at<AIResultWindowController>(kMaximumTextWindows - 1)
                ->viewModel().messages().at(1).content,
            "Please explain the following text:\n\nquestion 19");
}

// Clicks OK on the next alert and keeps its text.
void readNextAlert(QString* text) {
  // Arm this before the call that opens the alert: that call blocks in the alert's own event loop,
  // where the timer fires. With no message box up yet it tries again after 20 ms, so `text` must
  // stay valid until one has been answered.
  QTimer::singleShot(20, [text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return readNextAlert(text);
    *text = box->text() + "|" + box->informativeText();
    box->buttons().front()->click();
  });
}

TEST_F(AIFlows, CodexWithoutAHandlerSaysSo) {
  QString alert;
  readNextAlert(&alert);
  delegate->askCodex(CodexDraftMaterial{.files = {folder.write("a.txt", "a")}});
  EXPECT_TRUE(alert.contains("Install and open the desktop app with Codex, then try again.")) << alert.toStdString();
}

// Cancels the next folder chooser and keeps its title.
void cancelNextFolderChooser(QString* title) {
  // Works like readNextAlert(): armed first, retried after 20 ms. The cast to QFileDialog passes
  // over other modal widgets, and reject() ends the chooser as a cancel.
  QTimer::singleShot(20, [title] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return cancelNextFolderChooser(title);
    *title = dialog->windowTitle();
    dialog->reject();
  });
}

// Registers `program` for the codex scheme with two files: a desktop entry that declares the
// scheme, with %u standing for the URL as one argument, and a mimeapps.list that makes it the
// default. Both lie in the isolated directories, so the user's own associations stay as they are.
void installFakeCodexHandler(const testing::IsolatedEnvironment& env, const std::filesystem::path& program) {
  auto apps = env.dataHome() / "applications";
  std::filesystem::create_directories(apps);
  std::ofstream(apps / "fake-codex.desktop") << "[Desktop Entry]\nType=Application\nName=Fake Codex\nExec="
                                             << program.string() << " %u\nMimeType=x-scheme-handler/codex;\n";
  std::filesystem::create_directories(env.configHome());
  std::ofstream(env.configHome() / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/codex=fake-codex.desktop\n";
}

TEST_F(AIFlows, TheCodexFolderChooserCarriesItsMessageInItsTitle) {
  auto program = folder.path() / "fake-codex";
  testing::writeRecordingProgram(program, folder.path() / "run.txt");
  installFakeCodexHandler(env, program);
  QString title;
  cancelNextFolderChooser(&title);
  // Recognised text always asks for the folder.
  delegate->askCodex(CodexDraftMaterial{.reading = CodexDraftMaterial::Ocr{"text"}});
  EXPECT_EQ(title, "Choose a Codex Project Folder — Choose the working directory for the draft.");
  EXPECT_FALSE(delegate->lastCodexWorkspace);
}

TEST_F(AIFlows, CodexDraftsGoToTheSchemeHandler) {
  auto program = folder.path() / "fake-codex";
  auto record = folder.path() / "run.txt";
  testing::writeRecordingProgram(program, record);
  installFakeCodexHandler(env, program);
  // The .git directory marks the project's root, which lets the workspace be found from the file:
  // repo/src/main.cpp gives repo, without asking for a folder.
  std::filesystem::create_directories(folder.path() / "repo/.git");
  auto file = folder.write("repo/src/main.cpp", "int main() {}");
  delegate->askCodex(CodexDraftMaterial{.files = {file}});
  // The draft is made on a worker; the URL is opened back on this thread.
  ASSERT_TRUE(testing::waitUntil([&] { return delegate->lastCodexWorkspace.has_value(); }));
  EXPECT_EQ(*delegate->lastCodexWorkspace, folder.path() / "repo");
  auto run = testing::waitForRun(record);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->arguments.size(), 1u);
  EXPECT_TRUE(run->arguments[0].starts_with("codex://new?prompt=")) << run->arguments[0];
  // The path in the prompt is relative to the workspace, with its slash percent-encoded as %2F.
  EXPECT_NE(run->arguments[0].find("src%2Fmain.cpp"), std::string::npos) << run->arguments[0];
}

}  // namespace
}  // namespace quorvane
