/*
 * Builds the preferences tab for the AI engine and keeps it in step with the view model. The
 * constructor creates the widgets and connects the user's edits to the view model; refresh goes
 * the other way and writes state and localized texts into the same widgets. showCard swaps the API
 * card and the tool card, and shows neither while the engine is off. Both cards end in a test row,
 * and the two rows show one shared test state. Signals and comparisons are chosen so that a
 * refresh is not taken for an edit by the user.
 */
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Quorvane/ui/stable_segmented_control.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/preferences/preferences_home_view.h"
#include "Quorvane/preferences/preferences_style.h"
#include "shared/localization.h"
#include "shared/raw_enum.h"

namespace quorvane {

namespace {

// Position in these tables ties widgets to values: the combo box's index and the radio buttons'
// place in tools both refer to them.
constexpr auto& kProviders = RawEnumTraits<AIAPIProvider>::cases;
constexpr auto& kTools = RawEnumTraits<LocalCLIProvider>::cases;

std::string toolTitle(LocalCLIProvider provider) {
  switch (provider) {
    case LocalCLIProvider::agy: return "agy (Antigravity CLI)";
    case LocalCLIProvider::claude: return "claude (Claude Code)";
    case LocalCLIProvider::codex: return "codex (OpenAI Codex)";
    case LocalCLIProvider::gemini: return "gemini (Gemini CLI)";
  }
  return {};
}

// The field rows share one spacing, so their fields line up whatever holds them.
constexpr int kRowLabelWidth = 72;
constexpr int kFieldSpacing = 8;

// With an owner the line becomes that widget's layout, and its margins are dropped so its fields
// line up with lines added straight to a card. Without one the caller must add it to a layout,
// which then owns it.
QHBoxLayout* fieldLine(QWidget* owner = nullptr) {
  auto* line = new QHBoxLayout(owner);
  line->setSpacing(kFieldSpacing);
  if (owner) line->setContentsMargins(0, 0, 0, 0);
  return line;
}

QLabel* rowLabel(QWidget* parent) {
  auto* label = makeLabel(12.5, QFont::Normal, parent);
  label->setFixedWidth(kRowLabelWidth);
  return label;
}

// Adds the row at the end of the card, so it has to be called after the card's other lines. The
// card is the parent of the widgets; the returned TestRow just points at them for refreshTestRow.
AIEngineTab::TestRow makeTestRow(QWidget* card, QVBoxLayout& layout, PreferencesHomeView& home) {
  AIEngineTab::TestRow row;
  auto* line = new QHBoxLayout();
  line->setSpacing(10);
  row.button = new FixedWidthButton(5, 96, card);
  row.status = new QLabel(card);
  row.status->setWordWrap(true);
  // Keeps QLabel from rendering a message that looks like HTML as rich text.
  row.status->setTextFormat(Qt::PlainText);
  line->addWidget(row.button);
  line->addWidget(row.status, 1);
  layout.addWidget(makeDivider(card));
  layout.addLayout(line);
  // The card as context ends the connection when the card goes. home is captured by reference and
  // must outlive it.
  QObject::connect(row.button, &QPushButton::clicked, card, [&home] {
    home.performOnViewModel([](PreferencesViewModel& vm) { vm.testAIConfiguration(); });
  });
  return row;
}

}  // namespace

// Labels whose text depends on the language stay empty here until refresh fills them; fixed ones
// such as "Base URL" are set at once.
AIEngineTab::AIEngineTab(PreferencesHomeView& home) : PreferencesTab(home) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(12);

  engineCard = new SettingsSectionCard(this);
  column->addWidget(engineCard);
  engineSwitch = new SwitchRow(13, QFont::Medium, true, engineCard);
  engineSwitch->onToggle = [this](bool on) {
    // The preference is changed first and persisted after, the order the URL and model fields
    // follow too; the other way round the old value would be stored.
    viewModel().mutablePrefs().ai.enabled = on;
    viewModel().persist();
  };
  engineCard->content().addWidget(engineSwitch);
  modeRow = new QWidget(engineCard);
  auto* modeColumn = new QVBoxLayout(modeRow);
  modeColumn->setContentsMargins(0, 0, 0, 0);
  modeColumn->addWidget(makeDivider(modeRow));
  auto* modeLine = new QHBoxLayout();
  modeLabel = makeLabel(12.5, QFont::Normal, modeRow);
  modeLine->addWidget(modeLabel);
  modeLine->addStretch();
  modeColumn->addLayout(modeLine);
  engineCard->content().addWidget(modeRow);
  // Kept because the mode control is not built here: refresh puts it into this line, with labels
  // in the current language.
  modeLine_ = modeLine;

  // The API card
  apiCard = new SettingsSectionCard(this);
  column->addWidget(apiCard);
  auto& api = apiCard->content();
  auto* providerLine = fieldLine();
  providerLabel = rowLabel(apiCard);
  provider = new QComboBox(apiCard);
  for (const auto& [value, raw] : kProviders) {
    // raw is passed with its length, as a string view need not end in a null character.
    provider->addItem(QString::fromStdString(providerDisplayName(value)), QString::fromUtf8(raw.data(), int(raw.size())));
  }
  providerLine->addWidget(providerLabel);
  providerLine->addWidget(provider);
  providerLine->addStretch();
  api.addLayout(providerLine);
  // activated reports the user's choice and not a change made by code, so refresh cannot select a
  // provider through it. The index fits kProviders because the items were added in that order.
  QObject::connect(provider, &QComboBox::activated, this, [this](int index) {
    viewModel().selectProvider(kProviders[std::size_t(index)].first);
  });

  auto* urlLine = fieldLine();
  auto* urlLabel = rowLabel(apiCard);
  urlLabel->setText(QStringLiteral("Base URL"));
  baseURL = new QLineEdit(apiCard);
  baseURL->setPlaceholderText(QString::fromStdString(providerPreset(AIAPIProvider::deepseek).baseURL));
  urlLine->addWidget(urlLabel);
  urlLine->addWidget(baseURL, 1);
  api.addLayout(urlLine);
  // Its line is kept while there is nothing to say, so the rows below never move as one types.
  baseURLProblem = new ElidingLabel(apiCard);
  baseURLProblem->setFont(uiFont(11));
  setTextColor(*baseURLProblem, systemColor(SystemColor::red));
  auto* problemLine = fieldLine();
  problemLine->addSpacing(kRowLabelWidth + kFieldSpacing);  // under the field
  problemLine->addWidget(baseURLProblem, 1);
  api.addLayout(problemLine);
  // textEdited, unlike textChanged, stays silent on setText, so refresh can fill the field without
  // storing the text again. Each keystroke is persisted, even while the URL is still incomplete.
  QObject::connect(baseURL, &QLineEdit::textEdited, this, [this](const QString& text) {
    viewModel().mutablePrefs().ai.baseURL = text.toStdString();
    viewModel().persist();
  });

  auto* modelLine = fieldLine();
  modelLabel = rowLabel(apiCard);
  model = new QLineEdit(apiCard);
  model->setPlaceholderText(QStringLiteral("deepseek-chat"));
  modelLine->addWidget(modelLabel);
  modelLine->addWidget(model, 1);
  api.addLayout(modelLine);
  QObject::connect(model, &QLineEdit::textEdited, this, [this](const QString& text) {
    viewModel().mutablePrefs().ai.model = text.toStdString();
    viewModel().persist();
  });

  keyRow = new QWidget(apiCard);
  auto* keyLine = fieldLine(keyRow);
  auto* keyLabel = rowLabel(keyRow);
  keyLabel->setText(QStringLiteral("API Key"));
  apiKey = new QLineEdit(keyRow);
  apiKey->setEchoMode(QLineEdit::Password);
  apiKey->setPlaceholderText(QStringLiteral("sk-..."));
  // Asks the input method neither to predict the key nor to keep it in its own storage.
  apiKey->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  saveKey = new QPushButton(keyRow);
  saveKey->setFont(uiFont(11.5));
  keyLine->addWidget(keyLabel);
  keyLine->addWidget(apiKey, 1);
  keyLine->addWidget(saveKey);
  api.addWidget(keyRow);
  // Typing just passes the text to the view model; the key is saved on Return or with the button,
  // whereas URL and model are stored as they are typed.
  QObject::connect(apiKey, &QLineEdit::textEdited, this,
                   [this](const QString& text) { viewModel().setAPIKeyInput(text.toStdString()); });
  QObject::connect(apiKey, &QLineEdit::returnPressed, this, [this] { viewModel().saveAPIKey(); });
  QObject::connect(saveKey, &QPushButton::clicked, this, [this] { viewModel().saveAPIKey(); });
  apiTest = makeTestRow(apiCard, api, home_);

  // The tool card
  toolCard = new SettingsSectionCard(this);
  column->addWidget(toolCard);
  auto& tool = toolCard->content();
  toolLabel = makeLabel(12.5, QFont::Normal, toolCard);
  tool.addWidget(toolLabel);
  for (const auto& [value, raw] : kTools) {
    auto* radio = new QRadioButton(toolCard);
    radio->setFont(uiFont(12.5));
    tool.addWidget(radio);
    // Pushed in the order of kTools, since refresh pairs tools[i] with kTools[i].
    tools.push_back(radio);
    // toggled also fires for the button that loses its check, which the test of on ignores. The
    // comparison keeps a tool that is already stored from being set again. value = value gives the
    // handler its own copy, independent of the loop.
    QObject::connect(radio, &QRadioButton::toggled, this, [this, value = value](bool on) {
      if (on && viewModel().prefs().ai.cliProvider != value) viewModel().setCLIProvider(value);
    });
  }
  toolTest = makeTestRow(toolCard, tool, home_);
  column->addStretch();
  // Hidden until refresh has read the settings, so the wrong card does not show first.
  modeRow->hide();
  apiCard->hide();
  toolCard->hide();
}

// Makes the given card the visible one; null hides the card shown now and puts nothing in its
// place.
void AIEngineTab::showCard(SettingsSectionCard* card) {
  // The tab's first showing is not animated, only later changes.
  const bool animate = animatesChanges();
  if (card == shownCard_) return;
  // Recorded before any animation runs, so a further call compares with the card that is wanted,
  // not with what is still on screen.
  SettingsSectionCard* previous = std::exchange(shownCard_, card);
  auto insert = [this, card, animate] {
    // This can run after the old card has gone, when the choice may have changed again. Going from
    // API to tool and back makes shownCard_ the API card, so the tool card's late turn does
    // nothing. card and animate are captured by value for the same reason.
    if (card && shownCard_ == card) setShownAnimated(*card, true, animate);
  };
  // A mode swap lets the old card go before the new one comes into its place.
  if (previous) {
    setShownAnimated(*previous, false, animate, false, insert);
  } else {
    insert();
  }
}

// Called for both rows at each refresh, so the row on the hidden card is already right when its
// card is swapped in.
void AIEngineTab::refreshTestRow(TestRow& row) {
  const AITestState& state = viewModel().aiTestState();
  const bool testing = state.kind == AITestState::Kind::testing;
  // Disabled during a test, so the button cannot start a second one.
  row.button->setEnabled(!testing);
  row.button->setContent(testing ? localized("测试中…", "Testing…") : localized("测试连接", "Test Connection"),
                         testing, testing ? QIcon() : preferencesSymbolIcon("bolt.horizontal.circle"));
  std::string text;
  // From the card: the label's own colour is the last result's.
  QColor color = secondaryTextColor(*row.status->parentWidget());
  QFont font = uiFont(11);
  switch (state.kind) {
    case AITestState::Kind::idle: text = localized("点击验证当前配置是否可用", "Click to verify your AI configuration"); break;
    case AITestState::Kind::testing: text = localized("正在发送轻量测试请求…", "Sending lightweight probe…"); break;
    case AITestState::Kind::success:
      text = "✓ " + localized("连接成功（" + std::to_string(state.ms) + " ms）",
                              "Connected (" + std::to_string(state.ms) + " ms)");
      color = systemColor(SystemColor::green);
      font = uiFont(11.5, QFont::Medium);
      break;
    case AITestState::Kind::failure: {
      // At most two lines.
      text = "✕ " + state.message;
      color = systemColor(SystemColor::red);
      // Measures with the font the label is given below; with another the line breaks would fall
      // in the wrong places.
      const QFontMetrics metrics(font);
      // A label not laid out yet can be very narrow; the minimum keeps the message from being cut
      // into single characters.
      const int width = std::max(120, row.status->width());
      QString shown;
      QString rest = QString::fromStdString(text);
      for (int line = 0; line < 2 && !rest.isEmpty(); ++line) {
        // Shortened one character at a time until the line fits, but not below 1, so each round
        // uses up some text. If 20 characters fit and the message has 50, the first line takes 20
        // and the second shows the other 30 elided to the same width.
        int fit = rest.size();
        while (fit > 1 && metrics.horizontalAdvance(rest.left(fit)) > width) --fit;
        if (line == 1 && fit < rest.size()) {
          shown += metrics.elidedText(rest, Qt::ElideRight, width);
          rest.clear();
        } else {
          shown += rest.left(fit) + (fit < rest.size() ? QStringLiteral("\n") : QString());
          rest = rest.mid(fit);
        }
      }
      text = shown.toStdString();
      // The shown text may be cut, so the tooltip carries the full message.
      row.status->setToolTip(QString::fromStdString(state.message));
      break;
    }
  }
  // Otherwise the last failure's tooltip would stay on after a later success.
  if (state.kind != AITestState::Kind::failure) row.status->setToolTip({});
  row.status->setFont(font);
  setTextColor(*row.status, color);
  setLabelText(*row.status, text);
}

// Can be repeated at will: texts are set afresh, which also picks up a changed language, while
// combo box and input fields are touched just where they differ from the stored state.
void AIEngineTab::refresh() {
  auto& vm = viewModel();
  const AIConfig& ai = vm.prefs().ai;
  engineCard->setTitle(localized("可选双模式 AI 引擎（默认关闭零打扰）", "Optional Dual-Mode AI Engine"));
  engineSwitch->setTexts(localized("开启 AI 能力（截图 AI 解释 / PDF 文档速览 / 批量智能重命名）",
                                   "Enable AI Features (Capture Explain / Doc Summary / Batch Rename)"),
                         localized("敏感密钥文件（.env/.key/id_rsa 等）均会被本地强制拦截，绝不上传。",
                                   "Sensitive secret files (.env/.key/id_rsa) are always blocked locally."));
  engineSwitch->setChecked(ai.enabled);
  setLabelText(*modeLabel, localized("引擎模式", "Mode"));
  // The returned control has to be kept in mode, as the next refresh hands it back in here.
  mode = relabeledSegmentedControl(
      *modeLine_, mode,
      {{QVariant(int(AIEngineMode::api)), QString::fromStdString(localized("API 接口（推荐流式）", "API Mode"))},
       {QVariant(int(AIEngineMode::localCLI)), QString::fromStdString(localized("本机 CLI（免 Key）", "Local CLI"))}},
      300,
      [this](const QVariant& value) {
        // Acts just on a mode that differs from the stored one, so showing the current mode does
        // not set it again.
        if (viewModel().prefs().ai.mode != AIEngineMode(value.toInt())) viewModel().setEngineMode(AIEngineMode(value.toInt()));
      },
      QVariant(int(ai.mode)));
  setShownAnimated(*modeRow, ai.enabled, animatesChanges(), true);

  // Also decides below whether the tools are looked up at all.
  const bool toolShown = ai.enabled && ai.mode == AIEngineMode::localCLI;
  showCard(!ai.enabled ? nullptr : toolShown ? toolCard : apiCard);

  apiCard->setTitle(localized("API 服务商配置（API Key 独立存于 0600 私有目录）",
                              "API Provider (Keys stored in 0600 private dir)"));
  setLabelText(*providerLabel, localized("服务商", "Provider"));
  const int providerIndex = int(std::find_if(kProviders.begin(), kProviders.end(),
                                             [&](const auto& row) { return row.first == ai.apiProvider; }) -
                                kProviders.begin());
  if (provider->currentIndex() != providerIndex) {
    // The earlier blocking state is put back rather than simply switched off, so a block set by a
    // caller would survive.
    const bool blocked = provider->blockSignals(true);
    provider->setCurrentIndex(providerIndex);
    provider->blockSignals(blocked);
  }
  // A field being typed in already shows what it stores: leave its text and cursor alone.
  if (baseURL->text().toStdString() != ai.baseURL) baseURL->setText(QString::fromStdString(ai.baseURL));
  const auto problem = vm.baseURLProblem();
  // An empty field shows its placeholder, not an error.
  baseURLProblem->setFullText(problem && !ai.baseURL.empty() ? *problem : std::string());
  setLabelText(*modelLabel, localized("模型名称", "Model"));
  if (model->text().toStdString() != ai.model) model->setText(QString::fromStdString(ai.model));
  // The key row is hidden for Ollama alone; the text in its field is kept.
  keyRow->setVisible(ai.apiProvider != AIAPIProvider::ollama);
  // Follows the view model's pending input, so a change made to that text there reaches the field
  // as well.
  if (apiKey->text().toStdString() != vm.apiKeyInput()) apiKey->setText(QString::fromStdString(vm.apiKeyInput()));
  setButtonText(*saveKey, localized("保存 Key", "Save Key"));

  toolCard->setTitle(localized("本机官方 CLI（复用本机已登录订阅额度）", "Local Official CLI"));
  setLabelText(*toolLabel, localized("选择本机 CLI", "CLI Tool"));
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    const LocalCLIProvider value = kTools[i].first;
    // While another card is shown the buttons keep the text they had; their checks are updated
    // either way.
    if (toolShown) {
      // Looked up as the picker is shown, where the tools are searched, never waiting on a shell.
      setButtonText(*tools[i], toolTitle(value) + "  " + (vm.isToolInstalled(value) ? "✅" : "⚠️"));
    }
    setCheckedQuietly(*tools[i], ai.cliProvider == value);
  }
  refreshTestRow(apiTest);
  refreshTestRow(toolTest);
}

}  // namespace quorvane
