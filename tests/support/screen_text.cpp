/*
 * Reads text off screenshots and plays mouse and keyboard input through outside commands. A shot
 * is written as an enlarged image to a temporary folder, tesseract turns it into a table of words
 * with boxes, and findText() looks for the phrase as a run of neighbouring words on one line.
 * waitForTextInChange() grabs the screen again and again, cuts out the part that changed and hands
 * it to findText(). Boxes are in enlarged pixels, so results are divided by kScale and shifted by
 * the shot's origin.
 */
#include "tests/support/screen_text.h"

#include <cctype>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/program_output.h"
#include "tests/support/temp_dir.h"

namespace quorvane::testing {

namespace {

using namespace std::chrono_literals;

// Menu text is small; read at twice its size it is read reliably.
constexpr int kScale = 2;

// Enlarges by plain repetition: each pixel is added `scale` times to the row and each row is
// written `scale` times. A 2 x 1 shot at scale 2 becomes 4 x 2, with 12 bytes a row. The file is
// closed on return, before another program opens it.
bool writePPM(const Screenshot& shot, const std::filesystem::path& file, int scale) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << shot.width * scale << " " << shot.height * scale << "\n255\n";
  std::string row;
  for (int y = 0; y < shot.height; ++y) {
    row.clear();
    for (int x = 0; x < shot.width; ++x) {
      const std::uint32_t p = shot.pixels[std::size_t(y) * shot.width + x];
      // Red, green and blue sit in the low 24 bits; the casts drop whatever lies above.
      for (int i = 0; i < scale; ++i) row += {char(p >> 16), char(p >> 8), char(p)};
    }
    for (int i = 0; i < scale; ++i) out << row;
  }
  return bool(out);
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Letters that reading mixes up in a screen font (S and 5, O and 0, l, I and 1) count as one.
std::string folded(const std::string& word) {
  std::string out;
  for (char c : word) {
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c == '5') c = 's';
    if (c == '0') c = 'o';
    if (c == '1' || c == 'i') c = 'l';
    out += c;
  }
  return out;
}

// A word as read, also with what a menu puts after it ("Files…" read as "Files...").
bool sameWord(const std::string& read, const std::string& wanted) {
  const std::string a = folded(read), b = folded(wanted);
  // Both "..." and a UTF-8 "…" take three bytes, hence the limit: "Files..." is 8 bytes against 5
  // and passes.
  return a == b || (a.starts_with(b) && a.size() - b.size() <= 3);
}

struct Word {
  std::string line;  // block, paragraph and line
  int left, top, width, height;
  std::string text;
};

}  // namespace

std::optional<ScreenPoint> findText(const Screenshot& shot, std::string_view phrase) {
  if (shot.empty()) return std::nullopt;
  TempDir dir;
  const auto image = dir / "screen.ppm";
  if (!writePPM(shot, image, kScale)) return std::nullopt;
  const std::string tsv = programOutput({"tesseract", image.string(), "stdout", "--psm", "11", "-l", "eng", "tsv"});
  std::vector<Word> read;
  std::istringstream lines(tsv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    // Rows for pages, blocks and lines have no text. Their trailing tab yields no twelfth field,
    // so the size check drops them before field 11 is touched.
    if (fields.size() < 12 || fields[11].empty()) continue;
    read.push_back({fields[2] + "." + fields[3] + "." + fields[4], std::stoi(fields[6]), std::stoi(fields[7]),
                    std::stoi(fields[8]), std::stoi(fields[9]), fields[11]});
  }
  const auto wanted = words(phrase);
  if (wanted.empty()) return std::nullopt;
  // Written as a sum because the sizes are unsigned: with fewer words read than wanted, a
  // subtraction would wrap around. The first match in reading order wins.
  for (std::size_t i = 0; i + wanted.size() <= read.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < wanted.size() && match; ++k) {
      match = read[i + k].line == read[i].line && sameWord(read[i + k].text, wanted[k]);
    }
    if (!match) continue;
    const Word& first = read[i];
    const Word& last = read[i + wanted.size() - 1];
    const int left = first.left, right = last.left + last.width;
    const int top = first.top, bottom = first.top + first.height;
    // The height comes from the first word alone. With left 200, right 300 and shot.x 50, x is 50
    // + 500 / 2 / 2 = 175.
    return ScreenPoint{shot.x + (left + right) / 2 / kScale, shot.y + (top + bottom) / 2 / kScale};
  }
  return std::nullopt;
}

std::optional<ScreenPoint> waitForTextInChange(const Screenshot& before, std::string_view phrase,
                                               int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const Screenshot now = grabScreen(before.x, before.y, before.width, before.height);
    int left = now.width, top = now.height, right = -1, bottom = -1;
    // An empty shot on either side skips the comparison, so it counts as no change and the wait
    // goes on.
    for (int y = 0; y < now.height && !now.empty() && !before.empty(); ++y) {
      for (int x = 0; x < now.width; ++x) {
        const std::size_t i = std::size_t(y) * now.width + x;
        if (now.pixels[i] == before.pixels[i]) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    if (right >= 0) {
      constexpr int margin = 8;
      // The margin leaves some background around the text, clamped so that the cut stays inside
      // the shot.
      left = std::max(0, left - margin), top = std::max(0, top - margin);
      right = std::min(now.width - 1, right + margin), bottom = std::min(now.height - 1, bottom + margin);
      // The part carries its own screen origin, so findText() returns screen coordinates without
      // further correction. Right and bottom are inclusive, hence the + 1.
      Screenshot part{now.x + left, now.y + top, right - left + 1, bottom - top + 1, {}};
      for (int y = top; y <= bottom; ++y) {
        const auto row = now.pixels.begin() + std::ptrdiff_t(std::size_t(y) * now.width);
        part.pixels.insert(part.pixels.end(), row + left, row + right + 1);
      }
      if (auto found = findText(part, phrase)) return found;
    }
    // Checked only after a full grab and read, so there is at least one attempt, and a slow one
    // can run past the deadline.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(200ms);
  }
}

void clickAt(ScreenPoint point, int button) {
  programOutput({"xdotool", "mousemove", std::to_string(point.x), std::to_string(point.y)});
  std::this_thread::sleep_for(200ms);
  programOutput({"xdotool", "mousedown", std::to_string(button)});
  std::this_thread::sleep_for(90ms);
  programOutput({"xdotool", "mouseup", std::to_string(button)});
}

void pressKeys(std::string_view combination) {
  std::vector<std::string> keys;
  std::string key;
  for (char c : combination) {
    // A plus with no key collected before it is itself the key: "ctrl++" gives "ctrl" and "+".
    if (c == '+' && !key.empty()) {
      keys.push_back(key);
      key.clear();
    } else {
      key += c;
    }
  }
  keys.push_back(key);
  for (const auto& k : keys) {
    programOutput({"xdotool", "keydown", k});
    std::this_thread::sleep_for(60ms);
  }
  // Released in reverse order, so a modifier stays down until the key it modifies is up.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    programOutput({"xdotool", "keyup", *it});
    std::this_thread::sleep_for(40ms);
  }
}

bool saveScreenshot(const Screenshot& shot, const std::string& path) {
  if (shot.empty()) return false;
  TempDir dir;
  const auto image = dir / "screen.ppm";
  if (!writePPM(shot, image, 1)) return false;
  programOutput({"convert", image.string(), path});
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace quorvane::testing
