#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "platform/ocr/recognized_text.h"

namespace quorvane {

// The recognition helper's work, on its engine pools.

// The text lines of a page, in the order the layout found them, boxes in page pixels; marks
// and junk left out. Each line is read in English first, and in all five languages when
// English is unsure of it.
std::expected<std::vector<ocr::RecognizedTextLine>, ocr::EngineError> readLines(const ocr::GreyImage& page);

// Starts engines in the background for work about to come.
void warmEngines(std::size_t english, std::size_t allLanguages);

}  // namespace quorvane
