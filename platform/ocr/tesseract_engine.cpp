/*
 * Wraps one Tesseract instance: it checks the language packs, loads them, and turns grey images
 * into line boxes or into text with the position of its symbols and words. For text, the engine's
 * line strings are cleaned of unwanted spaces first, and the symbols are then searched for in the
 * cleaned string, so offsets are bytes of the text returned. Both ways of reading set the page
 * mode, image and resolution on the same instance, so an engine can serve only one call at a time.
 */
#include "platform/ocr/tesseract_engine.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <memory>
#include <sstream>

namespace quorvane::ocr {
namespace {

// Screens carry no resolution. At a nominal 96 the layout breaks single large glyphs into lines
// of their own; 150 keeps lines whole at every text size we read.
constexpr int kResolution = 150;

// Tesseract allocates the text it returns with new[], so the default deleter would not match.
struct TextDeleter {
  void operator()(char* text) const { delete[] text; }
};
using OwnedText = std::unique_ptr<char, TextDeleter>;

// Empty names are skipped: "eng++jpn" gives "eng" and "jpn".
std::vector<std::string> splitLanguages(const std::string& languages) {
  std::vector<std::string> names;
  std::stringstream stream(languages);
  for (std::string name; std::getline(stream, name, '+');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// The first scalar of UTF-8 `s`, and the last.
char32_t firstScalar(std::string_view s) {
  // The 0 for empty text lies in none of the unspaced ranges, so it never causes a space to be
  // dropped.
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  // Keeps the payload bits of the lead byte, then adds six per following byte. For E4 B8 AD, extra
  // is 2 and the mask 0x0F: 4, then 0x138, then 0x4E2D. The loop also stops at the end of a
  // sequence cut short.
  char32_t c = b & (0x3F >> extra);
  for (int k = 1; k <= extra && std::size_t(k) < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[std::size_t(k)]) & 0x3F);
  return c;
}

char32_t lastScalar(std::string_view s) {
  // Steps back over continuation bytes (10xxxxxx), so that i ends just past the lead byte.
  std::size_t i = s.size();
  while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
  return i > 0 ? firstScalar(s.substr(i - 1)) : 0;
}

PixelBox boxAt(const tesseract::PageIterator& it, tesseract::PageIteratorLevel level) {
  PixelBox box;
  it.BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom);
  return box;
}

// Drops the spaces the engine puts between two characters of scripts written without them,
// and the line's final line break.
std::string withoutSpacesInUnspacedScripts(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != ' ') {
      // Copying byte by byte is enough, as a space byte never occurs inside a multi-byte UTF-8
      // character.
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] == ' ') ++end;
    // Both neighbours must be unspaced: "中 文 AB" becomes "中文 AB". Spaces at the start or end of
    // the text have only one neighbour and stay.
    const bool between = !out.empty() && end < text.size() && isUnspacedScript(lastScalar(out)) &&
                         isUnspacedScript(firstScalar(text.substr(end)));
    if (!between) out.append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace

// The variable may name the data folder itself or its parent. The result may not exist; start()
// finds that out when it looks for the packs.
std::filesystem::path tessdataFolder() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
    const std::filesystem::path base(prefix);
    std::error_code error;
    if (std::filesystem::is_directory(base / "tessdata", error)) return base / "tessdata";
    return base;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

// Must be complete where the engine's destructor is compiled, so that destructor stays below it.
struct TesseractEngine::Api {
  tesseract::TessBaseAPI base;
};

TesseractEngine::TesseractEngine(std::unique_ptr<Api> api) : api_(std::move(api)) {}

TesseractEngine::~TesseractEngine() {
  if (api_) api_->base.End();
}

std::expected<std::unique_ptr<TesseractEngine>, EngineError> TesseractEngine::start(
    const std::string& languages, const std::optional<std::filesystem::path>& tessdata) {
  const std::filesystem::path folder = tessdata.value_or(tessdataFolder());
  // The engine only says that something failed; a missing pack is named here.
  for (const std::string& name : splitLanguages(languages)) {
    std::error_code error;
    // Only the first missing pack is reported. A folder that cannot be read counts as a missing
    // pack rather than throwing.
    if (!std::filesystem::is_regular_file(folder / (name + ".traineddata"), error)) {
      return std::unexpected(EngineError{EngineErrorKind::languagePackMissing, name});
    }
  }
  auto api = std::make_unique<Api>();
  // Quiet: the engine's notes would go to our stderr on every recognition.
  api->base.SetVariable("debug_file", "/dev/null");
  if (api->base.Init(folder.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    return std::unexpected(EngineError{EngineErrorKind::startFailed, "Tesseract could not load " + languages});
  }
  // Set before Init for the notes of loading, and again here so that it holds for recognition
  // whatever loading did to the variables.
  api->base.SetVariable("debug_file", "/dev/null");
  return std::unique_ptr<TesseractEngine>(new TesseractEngine(std::move(api)));
}

// The dictionary cache is shared by all engines of the process and outlives each one. Dictionaries
// still used by a living engine stay, so this frees the most after engines are destroyed.
void TesseractEngine::releaseUnusedDictionaries() { tesseract::TessBaseAPI::ClearPersistentCache(); }

std::expected<std::vector<PixelBox>, EngineError> TesseractEngine::findLines(const GreyImage& image) {
  if (image.width <= 0 || image.height <= 0) return std::vector<PixelBox>{};
  auto& api = api_->base;
  // The automatic layout breaks Hangul lines into pieces; one block of lines reads every script
  // (lines that run across columns are cut by the caller).
  api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  // One byte per pixel and `width` bytes per row: the rows must be packed without padding. The
  // resolution applies to the current image, so it is set after this call.
  api.SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
  api.SetSourceResolution(kResolution);
  std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
  std::vector<PixelBox> lines;
  if (!it) return lines;  // an empty page
  it->Begin();
  do {
    // In a do-while, `continue` jumps to the condition, so the iterator still advances.
    if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
    const PixelBox box = boxAt(*it, tesseract::RIL_TEXTLINE);
    if (box.width() > 0 && box.height() > 0) lines.push_back(box);
  } while (it->Next(tesseract::RIL_TEXTLINE));
  // The iterator reads data held by the instance, so clearing waits until the boxes are copied.
  api.Clear();
  return lines;
}

std::expected<std::vector<RecognizedTextLine>, EngineError> TesseractEngine::recognize(const GreyImage& image,
                                                                                      Layout layout) {
  std::vector<RecognizedTextLine> lines;
  if (image.width <= 0 || image.height <= 0) return lines;
  auto& api = api_->base;
  api.SetPageSegMode(layout == Layout::singleLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_AUTO);
  api.SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
  api.SetSourceResolution(kResolution);
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    return std::unexpected(EngineError{EngineErrorKind::recognitionFailed, "Tesseract could not recognise the image"});
  }
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  // A picture without text is a success with no lines, not an error.
  if (!it || it->Empty(tesseract::RIL_SYMBOL)) {
    api.Clear();
    return lines;
  }
  // The engine's own line text holds its spacing; symbols are then found in it, in order.
  struct PendingSymbol {
    std::string text;
    PixelBox box;
    // An index into Pending::words rather than a pointer, because that vector may reallocate as it
    // grows.
    std::size_t word = 0;
  };
  struct Pending {
    RecognizedTextLine line;
    std::vector<PendingSymbol> symbols;
    std::vector<RecognizedWord> words;
  };
  std::vector<Pending> pending;
  do {
    // The empty() test makes sure back() has a line even if the first symbol is not marked as a
    // line start; words are guarded alike below.
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || pending.empty()) {
      pending.push_back({});
      Pending& p = pending.back();
      p.line.box = boxAt(*it, tesseract::RIL_TEXTLINE);
      p.line.confidence = it->Confidence(tesseract::RIL_TEXTLINE);
      const OwnedText text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      p.line.text = withoutSpacesInUnspacedScripts(text ? text.get() : "");
    }
    Pending& p = pending.back();
    if (it->IsAtBeginningOf(tesseract::RIL_WORD) || p.words.empty()) {
      // The range stays 0, 0 until the word's symbols are found in the line's text.
      p.words.push_back({0, 0, it->Confidence(tesseract::RIL_WORD), boxAt(*it, tesseract::RIL_WORD)});
    }
    const OwnedText symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
    if (symbol && *symbol) p.symbols.push_back({symbol.get(), boxAt(*it, tesseract::RIL_SYMBOL), p.words.size() - 1});
  } while (it->Next(tesseract::RIL_SYMBOL));
  for (Pending& p : pending) {
    std::size_t at = 0;
    std::vector<bool> placed(p.words.size(), false);
    for (auto& [text, box, word] : p.symbols) {
      // Searching from the end of the previous match gives repeated characters their own places.
      // In "hi all" the two l's land at 4 and 5, and the second word becomes [3, 6). A symbol that
      // is not found is skipped without moving `at`, so later ones can still match.
      const std::size_t found = p.line.text.find(text, at);
      if (found == std::string::npos) continue;
      p.line.symbols.push_back({found, box});
      at = found + text.size();
      RecognizedWord& w = p.words[word];
      if (!placed[word]) w.begin = found;
      placed[word] = true;
      w.end = at;
    }
    for (std::size_t w = 0; w < p.words.size(); ++w) {
      // A word with no symbol found has no valid range, so it is left out.
      if (placed[w]) p.line.words.push_back(p.words[w]);
    }
    lines.push_back(std::move(p.line));
  }
  api.Clear();
  // Each line returned therefore has at least one symbol, with offsets in ascending order.
  std::erase_if(lines, [](const RecognizedTextLine& l) { return l.symbols.empty(); });
  return lines;
}

}  // namespace quorvane::ocr
