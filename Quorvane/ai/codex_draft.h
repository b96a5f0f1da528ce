#pragma once

#include <QImage>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvane {

// What a Codex draft is made from.
struct CodexDraftMaterial {
  struct Ocr { std::string text; };
  struct Table { std::string tabSeparated; };
  using Reading = std::variant<Ocr, Table>;

  std::vector<std::filesystem::path> files;
  std::optional<QImage> capture;
  std::optional<Reading> reading;
};

}  // namespace quorvane
