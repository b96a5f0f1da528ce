#pragma once

namespace quorvane {

// What a pinned image's menu and keys ask of the application.
enum class PinnedImageAction { copy, savePNG, ocr, translate, aiExplain };

}  // namespace quorvane
