#pragma once

#include <optional>

#include "platform/process/helper_process.h"

namespace quorvane::pdf {

// The recognition helper's side of PDFDocument: opens, reads and renders the documents asked
// for, each until it is closed. Answers every request but the closing one.
std::optional<HelperMessage> answerDocumentRequest(const HelperMessage& request);

}  // namespace quorvane::pdf
