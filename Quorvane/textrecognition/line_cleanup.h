#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Quorvane/textrecognition/ocr_types.h"
#include "platform/ocr/recognized_text.h"

namespace quorvane {

// What the engine reads on a screen but is not text, and what it reads in the wrong script.

// Whether a line is written in Latin letters: more of them than of CJK characters.
bool readsAsLatin(std::string_view text);

// Whether the line holds a word of CJK or Hangul characters that the engine is sure of: text
// of those scripts, not a Latin glyph read as one.
bool hasSureCJKWord(const ocr::RecognizedTextLine& line);

// Whether the text holds a Han character of the traditional script that the simplified one
// writes otherwise (會 beside 会; characters both scripts share do not count).
bool hasTraditionalHan(std::string_view text);

// The line without the words that are marks rather than text (a table's rule read as "|", a
// sidebar icon read as one unsure CJK character beside Latin words), and with CJK look-alikes
// in Latin text made Latin again ("一" between Latin words is a dash, "，" a comma). Symbols
// and words keep pointing at their text.
ocr::RecognizedTextLine cleanedLine(const ocr::RecognizedTextLine& line);

// Drops the icons standing in a column before the lines' labels (a sidebar, a file list):
// short first words without digits at one place on three or more lines, reading differently.
void dropIconColumns(std::vector<ocr::RecognizedTextLine>& lines);

// A box the layout gave for one line, cut where whole pixel rows are blank: two lines (or a
// line and the top of a cut-off one) read as one would wreck both.
std::vector<ocr::PixelBox> splitAtBlankRows(const ocr::GreyImage& page, const ocr::PixelBox& box);

// Whether a line box is a line the image's edge cut through: it touches the top or the bottom
// edge and is clearly lower than the page's usual line.
bool isCutByEdge(const ocr::PixelBox& box, int imageHeight, int usualLineHeight);

// The median height of the boxes; 0 when there are none.
int medianHeight(const std::vector<ocr::PixelBox>& boxes);

}  // namespace quorvane
