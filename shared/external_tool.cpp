/*
 * Converts the list of installed tools to and from JSON, and decides which tool ids may name an
 * icon file. Encoding and decoding use the same six keys, and the kind travels as its raw string.
 * Decoding is all or nothing: the caller gets the complete list or no list, and the built-in
 * fallback is a separate function the caller has to choose.
 */
#include "shared/external_tool.h"

#include <nlohmann/json.hpp>

namespace quorvane {

using nlohmann::json;

bool isValidToolID(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (const char c : id) {
    // Explicit ASCII ranges keep the result independent of the locale. A slash fails, so an id
    // such as "a/b" cannot name another folder, and so do the bytes of non-ASCII letters.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::filesystem::path> toolIconPath(const std::filesystem::path& iconsDir,
                                                  std::string_view id) {
  if (!isValidToolID(id)) return std::nullopt;
  return iconsDir / (std::string(id) + ".png");
}

std::vector<InstalledExternalTool> fallbackExternalTools() {
  return {InstalledExternalTool{
      .id = "terminal",
      .displayName = "Terminal",
      .bundleID = "x-terminal-emulator",
      .appPath = "/usr/bin/x-terminal-emulator",
      .kind = ExternalToolKind::terminal,
      .isCustom = false,
  }};
}

std::optional<std::string> encodeInstalledTools(const std::vector<InstalledExternalTool>& tools) {
  json array = json::array();
  for (const auto& t : tools) {
    // json objects keep their keys sorted.
    array.push_back(json{{"id", t.id},
                         {"displayName", t.displayName},
                         {"bundleID", t.bundleID},
                         {"appPath", t.appPath},
                         {"kind", std::string(rawValue(t.kind))},
                         {"isCustom", t.isCustom}});
  }
  // dump throws on a string that is not valid UTF-8, which turns into an empty result here.
  try {
    return array.dump(2) + "\n";
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<InstalledExternalTool>> decodeInstalledTools(std::string_view text) {
  const json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // A failed parse gives a discarded value, which is not an array either, so this one check covers
  // bad syntax and a wrong top level.
  if (!parsed.is_array()) return std::nullopt;
  std::vector<InstalledExternalTool> tools;
  tools.reserve(parsed.size());
  // Gives null both for a missing key and for a value that is not a string. The pointer looks into
  // the parsed document, so it is good only while that lives; the strings are copied into the
  // result below.
  const auto stringAt = [](const json& object, const char* key) -> const std::string* {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  for (const auto& element : parsed) {
    if (!element.is_object()) return std::nullopt;
    const std::string* id = stringAt(element, "id");
    const std::string* displayName = stringAt(element, "displayName");
    const std::string* bundleID = stringAt(element, "bundleID");
    const std::string* appPath = stringAt(element, "appPath");
    const std::string* kindRaw = stringAt(element, "kind");
    const auto isCustom = element.find("isCustom");
    // The end test must come before is_boolean, which dereferences the iterator.
    if (!id || !displayName || !bundleID || !appPath || !kindRaw || isCustom == element.end() ||
        !isCustom->is_boolean())
      return std::nullopt;
    // A kind string that matches no enumerator refuses the whole list, like a missing key.
    const auto kind = fromRawValue<ExternalToolKind>(*kindRaw);
    if (!kind) return std::nullopt;
    tools.push_back({*id, *displayName, *bundleID, *appPath, *kind, isCustom->get<bool>()});
  }
  // An empty array ends here as an empty list, which differs from the nothing returned for bad
  // input.
  return tools;
}

}  // namespace quorvane
