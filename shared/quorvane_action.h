#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/raw_enum.h"

namespace quorvane {

class IPCAuthToken;

enum class NewFileKind { markdown, text, word, excel, powerpoint, json, csv };
enum class MoreCopyMode { directoryTree, mergeForAI };
enum class CaptureLaunchMode { freeze, ocr, translate };
enum class WindowArrangeAction {
  leftHalf, rightHalf, topHalf, bottomHalf, leftTwoThirds, rightOneThird, topLeft, topRight,
  bottomLeft, bottomRight, maximize, center, nextDisplay, tileHorizontal, tileVertical, tileSmart,
  undo
};

template <>
struct RawEnumTraits<NewFileKind> {
  static constexpr std::array<std::pair<NewFileKind, std::string_view>, 7> cases{{
      {NewFileKind::markdown, "markdown"}, {NewFileKind::text, "text"},
      {NewFileKind::word, "word"},         {NewFileKind::excel, "excel"},
      {NewFileKind::powerpoint, "powerpoint"}, {NewFileKind::json, "json"},
      {NewFileKind::csv, "csv"},
  }};
};
template <>
struct RawEnumTraits<MoreCopyMode> {
  static constexpr std::array<std::pair<MoreCopyMode, std::string_view>, 2> cases{{
      {MoreCopyMode::directoryTree, "tree"}, {MoreCopyMode::mergeForAI, "merge-ai"},
  }};
};
template <>
struct RawEnumTraits<CaptureLaunchMode> {
  static constexpr std::array<std::pair<CaptureLaunchMode, std::string_view>, 3> cases{{
      {CaptureLaunchMode::freeze, "freeze"}, {CaptureLaunchMode::ocr, "ocr"},
      {CaptureLaunchMode::translate, "translate"},
  }};
};
template <>
struct RawEnumTraits<WindowArrangeAction> {
  using A = WindowArrangeAction;
  static constexpr std::array<std::pair<A, std::string_view>, 17> cases{{
      {A::leftHalf, "left"}, {A::rightHalf, "right"}, {A::topHalf, "top"},
      {A::bottomHalf, "bottom"}, {A::leftTwoThirds, "left-two-thirds"},
      {A::rightOneThird, "right-one-third"}, {A::topLeft, "top-left"},
      {A::topRight, "top-right"}, {A::bottomLeft, "bottom-left"},
      {A::bottomRight, "bottom-right"}, {A::maximize, "maximize"}, {A::center, "center"},
      {A::nextDisplay, "next-display"}, {A::tileHorizontal, "tile-h"},
      {A::tileVertical, "tile-v"}, {A::tileSmart, "tile-smart"}, {A::undo, "undo"},
  }};
};

// The file extension (without the dot) of the files a kind creates and of "blank." + extension.
std::string_view fileExtension(NewFileKind kind);
// The kind's title in the current language.
std::string displayName(NewFileKind kind);
// The same in a language the caller already chose (one menu build, one snapshot).
std::string displayName(NewFileKind kind, bool chinese);

// One request from the file-manager extension to the application. File locations are
// absolute paths, carried as bytes (a name that is not UTF-8 arrives unchanged).
struct QuorvaneAction {
  using Path = std::filesystem::path;
  using Paths = std::vector<std::filesystem::path>;

  struct NewFile { NewFileKind kind; Path directory; bool operator==(const NewFile&) const = default; };
  struct CustomNewFile { Path directory; bool operator==(const CustomNewFile&) const = default; };
  struct TemplateNewFile {
    std::string templateName;
    Path directory;
    bool operator==(const TemplateNewFile&) const = default;
  };
  struct PasteClipboardFile { Path directory; bool operator==(const PasteClipboardFile&) const = default; };
  struct OpenWith { std::string toolID; Path target; bool operator==(const OpenWith&) const = default; };
  struct MoreCopy { MoreCopyMode mode; Paths paths; bool operator==(const MoreCopy&) const = default; };
  struct Inspect { Paths paths; bool operator==(const Inspect&) const = default; };
  struct OcrImages { Paths paths; bool operator==(const OcrImages&) const = default; };
  struct AskCodex { Paths paths; bool operator==(const AskCodex&) const = default; };
  struct StartCapture { CaptureLaunchMode mode; bool operator==(const StartCapture&) const = default; };
  struct ArrangeWindows {
    WindowArrangeAction action;
    bool operator==(const ArrangeWindows&) const = default;
  };
  struct AiSummarize { Path path; bool operator==(const AiSummarize&) const = default; };
  struct AiBatchRename { Paths paths; bool operator==(const AiBatchRename&) const = default; };
  struct ToggleHiddenFiles { bool operator==(const ToggleHiddenFiles&) const = default; };
  struct OpenSettings { bool operator==(const OpenSettings&) const = default; };

  // Alternatives in case order (newFile = 0 ... openSettings = 14).
  using Case = std::variant<NewFile, CustomNewFile, TemplateNewFile, PasteClipboardFile, OpenWith,
                            MoreCopy, Inspect, OcrImages, AskCodex, StartCapture, ArrangeWindows,
                            AiSummarize, AiBatchRename, ToggleHiddenFiles, OpenSettings>;
  Case value;

  bool operator==(const QuorvaneAction&) const = default;

  // The action URL "quorvane://<host>?token=<token>&...", every value percent-encoded so that
  // it decodes back to the same bytes. Nothing when no URL can be built.
  std::optional<std::string> makeURL(std::string_view token) const;

  // Decodes and authenticates an action URL (token checked against the stored token in
  // constant time before the host is looked at). Nothing means rejected; no reason is given.
  static std::optional<QuorvaneAction> parse(std::string_view url);
  // The same against a given token store (IPCAuthToken::shared() above).
  static std::optional<QuorvaneAction> parse(std::string_view url, IPCAuthToken& tokens);
};

// One decoded query item; `value` is absent for an item written without "=".
struct QueryItem {
  std::string name;
  std::optional<std::string> value;
};

std::optional<std::string> singleQueryValue(std::string_view name, const std::vector<QueryItem>& items);
std::optional<std::vector<std::filesystem::path>> queryPaths(const std::vector<QueryItem>& items);

// The path rule: starts with "/" and holds no NUL.
bool passesPathRule(std::string_view value);

}  // namespace quorvane
