/*
 * Translates actions to URLs and back. Writing splits an action into a host and named items,
 * percent-encodes the values and puts the token first. Reading goes the other way in a fixed
 * order: check the URL's shape, decode the query, validate the token, and only then choose an
 * action by host and check its arguments. The host and item names in partsOf and actionFor form
 * one vocabulary, so a change to either must be made in both. Any failure yields an empty optional
 * without a reason.
 */
#include "shared/quorvane_action.h"

#include <uriparser/Uri.h>

#include <utility>

#include "shared/ipc_auth_token.h"
#include "shared/localization.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScheme = "quorvane";
// Accepted by parse alongside kScheme; makeURL does not write it.
constexpr std::string_view kLegacyScheme = "localzandrell";

// ---- writing -------------------------------------------------------------------------------

// Percent-encodes every byte outside the unreserved set, so any path (spaces, "&", "=", "+",
// "#", "%", newlines, bytes that are not UTF-8) decodes back unchanged. "/" is allowed in a
// query and kept readable. A NUL byte cannot be carried: no file path holds one.
std::optional<std::string> encodeComponent(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (text.empty()) return std::string();
  // In the worst case each byte becomes a three-character escape, and uriparser adds a terminator:
  // 3 bytes of input may need 10 characters.
  std::string escaped(text.size() * 3 + 1, '\0');
  // The two URI_FALSE flags write a space as "%20" rather than "+", and leave line breaks as they
  // are instead of normalizing them.
  const char* end =
      uriEscapeExA(text.data(), text.data() + text.size(), escaped.data(), URI_FALSE, URI_FALSE);
  if (end == nullptr) return std::nullopt;
  escaped.resize(static_cast<std::size_t>(end - escaped.data()));
  // Each "%" in the output starts an escape, so "%2F" is always an escaped "/".
  std::string out;
  // Turning "%2F" back into "/" can only shorten the text: "/a b" is escaped to "%2Fa%20b" and
  // ends as "/a%20b". A literal "%2F" in the input was escaped to "%252F", which holds no "%2F"
  // and so passes through unchanged.
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped.compare(i, 3, "%2F") == 0) {
      out += '/';
      i += 2;
    } else {
      out += escaped[i];
    }
  }
  return out;
}

using Items = std::vector<std::pair<std::string_view, std::string>>;

// The host and the item names are views of string literals and need no owner; the values are owned
// strings, so the parts do not depend on the action they came from.
struct ActionParts {
  std::string_view host;
  Items items;
};

// Each path becomes its own "path" item, in order, which is the repeated form queryPaths collects.
void addPaths(Items& items, const QuorvaneAction::Paths& paths) {
  for (const auto& path : paths) items.emplace_back("path", path.native());
}

ActionParts partsOf(const QuorvaneAction::Case& value) {
  using A = QuorvaneAction;
  // One overload per kind of action. std::visit does not compile if an alternative has no matching
  // overload, so a new action cannot be forgotten here; actionFor has no such check and needs its
  // branch added by hand.
  struct Visitor {
    ActionParts operator()(const A::NewFile& a) const {
      return {"new-file",
              {{"kind", std::string(rawValue(a.kind))}, {"directory", a.directory.native()}}};
    }
    ActionParts operator()(const A::CustomNewFile& a) const {
      return {"custom-new-file", {{"directory", a.directory.native()}}};
    }
    ActionParts operator()(const A::TemplateNewFile& a) const {
      return {"template-new-file", {{"name", a.templateName}, {"directory", a.directory.native()}}};
    }
    ActionParts operator()(const A::PasteClipboardFile& a) const {
      return {"paste-clipboard", {{"directory", a.directory.native()}}};
    }
    ActionParts operator()(const A::OpenWith& a) const {
      return {"open-with", {{"tool", a.toolID}, {"target", a.target.native()}}};
    }
    ActionParts operator()(const A::MoreCopy& a) const {
      ActionParts parts{"more-copy", {{"mode", std::string(rawValue(a.mode))}}};
      addPaths(parts.items, a.paths);
      return parts;
    }
    ActionParts operator()(const A::Inspect& a) const { return withPaths("inspect", a.paths); }
    ActionParts operator()(const A::OcrImages& a) const { return withPaths("ocr-images", a.paths); }
    ActionParts operator()(const A::AskCodex& a) const { return withPaths("codex-draft", a.paths); }
    ActionParts operator()(const A::StartCapture& a) const {
      return {"capture", {{"mode", std::string(rawValue(a.mode))}}};
    }
    ActionParts operator()(const A::ArrangeWindows& a) const {
      return {"window", {{"op", std::string(rawValue(a.action))}}};
    }
    ActionParts operator()(const A::AiSummarize& a) const {
      return {"ai-summarize", {{"path", a.path.native()}}};
    }
    ActionParts operator()(const A::AiBatchRename& a) const {
      return withPaths("ai-rename", a.paths);
    }
    ActionParts operator()(const A::ToggleHiddenFiles&) const { return {"toggle-hidden", {}}; }
    ActionParts operator()(const A::OpenSettings&) const { return {"open-settings", {}}; }

    static ActionParts withPaths(std::string_view host, const A::Paths& paths) {
      ActionParts parts{host, {}};
      addPaths(parts.items, paths);
      return parts;
    }
  };
  return std::visit(Visitor{}, value);
}

// ---- reading -------------------------------------------------------------------------------

struct ParsedUri {
  // Holds ranges that point into the parsed text, so that text must outlive this object. The flag
  // is set after a successful parse, and only then are there members for the destructor to free.
  UriUriA uri{};
  bool valid = false;
  ~ParsedUri() {
    if (valid) uriFreeUriMembersA(&uri);
  }
};

// An absent part and an empty one both come out as an empty view, so parse tests `first` itself
// where the difference matters. afterLast is one past the end.
std::string_view rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr) return {};
  return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

std::string percentDecoded(const char* text) {
  std::string out(text);
  if (out.empty()) return out;
  // Decoding never lengthens the text, so it can happen in place. The returned end gives the
  // length, which keeps bytes after a decoded NUL that a strlen would lose. "+" and line breaks
  // are left alone.
  const char* end = uriUnescapeInPlaceExA(out.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

// Splits a query into decoded items; "+" stays a plus. uriparser's own decoding hands back
// C strings, which would silently cut a value at an escaped NUL ("/a%00/b" would become "/a").
// So the split runs on the query with every "%" escaped once more, which yields the raw item
// texts, and each is then decoded with its true length.
std::optional<std::vector<QueryItem>> queryItems(std::string_view query) {
  // For "path=/a%00/b" the shielded text is "path=/a%2500/b". Dissecting it yields the value
  // "/a%00/b", and percentDecoded turns that into five bytes with the NUL in the middle, where the
  // check below can see it.
  std::string shielded;
  shielded.reserve(query.size() + query.size() / 2);
  for (char c : query) {
    if (c == '%') {
      shielded += "%25";
    } else {
      shielded += c;
    }
  }
  UriQueryListA* list = nullptr;
  int count = 0;
  if (uriDissectQueryMallocExA(&list, &count, shielded.data(), shielded.data() + shielded.size(),
                               URI_FALSE, URI_BR_DONT_TOUCH) != URI_SUCCESS) {
    return std::nullopt;
  }
  std::vector<QueryItem> items;
  bool carriesNUL = false;
  for (const UriQueryListA* item = list; item != nullptr; item = item->next) {
    QueryItem decoded{percentDecoded(item->key), std::nullopt};
    // An item without "=" has a null value and stays distinct from "name=", whose value is an
    // empty string.
    if (item->value != nullptr) decoded.value = percentDecoded(item->value);
    // No item can carry a NUL: makeURL could not write such an action back.
    carriesNUL = carriesNUL || decoded.name.find('\0') != std::string::npos ||
                 (decoded.value && decoded.value->find('\0') != std::string::npos);
    items.push_back(std::move(decoded));
  }
  // The list is freed before either return, which is why a NUL sets a flag in the loop instead of
  // returning from there.
  uriFreeQueryListA(list);
  if (carriesNUL) return std::nullopt;
  return items;
}

// Needs exactly one "directory" item holding an absolute path.
std::optional<fs::path> directoryValue(const std::vector<QueryItem>& items) {
  auto value = singleQueryValue("directory", items);
  if (!value || !passesPathRule(*value)) return std::nullopt;
  return fs::path(std::move(*value));
}

// A missing or repeated item fails before the text is matched against the raw values of E.
template <typename E>
std::optional<E> enumValue(std::string_view name, const std::vector<QueryItem>& items) {
  auto value = singleQueryValue(name, items);
  if (!value) return std::nullopt;
  return fromRawValue<E>(*value);
}

bool isAcceptableTemplateName(std::string_view name) {
  // The name must be a single path component, so "a/b", "." and ".." are refused. The explicit
  // length 2 is needed because a view built from the bare literal would end at its NUL and look
  // for "/" alone.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Expects items whose token has already been validated. Each branch looks up just the names it
// needs, so the token item and unknown names are ignored, while a missing or malformed argument
// rejects the whole URL. Hosts are compared exactly, including case.
std::optional<QuorvaneAction> actionFor(std::string_view host,
                                        const std::vector<QueryItem>& items) {
  using A = QuorvaneAction;
  auto make = [](auto value) { return std::optional<QuorvaneAction>(QuorvaneAction{value}); };

  if (host == "new-file") {
    auto kind = enumValue<NewFileKind>("kind", items);
    if (!kind) return std::nullopt;
    auto directory = directoryValue(items);
    if (!directory) return std::nullopt;
    return make(A::NewFile{*kind, std::move(*directory)});
  }
  // These two actions take the same single argument, so they share its checks and part only when
  // the action is built.
  if (host == "custom-new-file" || host == "paste-clipboard") {
    auto directory = directoryValue(items);
    if (!directory) return std::nullopt;
    if (host == "custom-new-file") return make(A::CustomNewFile{std::move(*directory)});
    return make(A::PasteClipboardFile{std::move(*directory)});
  }
  if (host == "template-new-file") {
    auto name = singleQueryValue("name", items);
    if (!name || !isAcceptableTemplateName(*name)) return std::nullopt;
    auto directory = directoryValue(items);
    if (!directory) return std::nullopt;
    return make(A::TemplateNewFile{std::move(*name), std::move(*directory)});
  }
  if (host == "open-with") {
    auto tool = singleQueryValue("tool", items);
    if (!tool || tool->empty()) return std::nullopt;
    auto target = singleQueryValue("target", items);
    if (!target || !passesPathRule(*target)) return std::nullopt;
    return make(A::OpenWith{std::move(*tool), fs::path(std::move(*target))});
  }
  if (host == "more-copy") {
    auto mode = enumValue<MoreCopyMode>("mode", items);
    if (!mode) return std::nullopt;
    auto paths = queryPaths(items);
    if (!paths) return std::nullopt;
    return make(A::MoreCopy{*mode, std::move(*paths)});
  }
  // The four hosts share one argument shape, a list of one or more paths; the last return stands
  // for "ai-rename".
  if (host == "inspect" || host == "ocr-images" || host == "codex-draft" || host == "ai-rename") {
    auto paths = queryPaths(items);
    if (!paths) return std::nullopt;
    if (host == "inspect") return make(A::Inspect{std::move(*paths)});
    if (host == "ocr-images") return make(A::OcrImages{std::move(*paths)});
    if (host == "codex-draft") return make(A::AskCodex{std::move(*paths)});
    return make(A::AiBatchRename{std::move(*paths)});
  }
  if (host == "capture") {
    auto mode = enumValue<CaptureLaunchMode>("mode", items);
    if (!mode) return std::nullopt;
    return make(A::StartCapture{*mode});
  }
  if (host == "window") {
    auto op = enumValue<WindowArrangeAction>("op", items);
    if (!op) return std::nullopt;
    return make(A::ArrangeWindows{*op});
  }
  if (host == "ai-summarize") {
    // Unlike the list actions above, this one takes a single path: two "path" items make
    // singleQueryValue fail instead of the first being picked.
    auto path = singleQueryValue("path", items);
    if (!path || !passesPathRule(*path)) return std::nullopt;
    return make(A::AiSummarize{fs::path(std::move(*path))});
  }
  if (host == "toggle-hidden") return make(A::ToggleHiddenFiles{});
  if (host == "open-settings") return make(A::OpenSettings{});
  return std::nullopt;
}

}  // namespace

// The extension comes without its dot, so a caller building a file name has to add it.
std::string_view fileExtension(NewFileKind kind) {
  switch (kind) {
    case NewFileKind::markdown:
      return "md";
    case NewFileKind::text:
      return "txt";
    case NewFileKind::word:
      return "docx";
    case NewFileKind::excel:
      return "xlsx";
    case NewFileKind::powerpoint:
      return "pptx";
    case NewFileKind::json:
      return "json";
    case NewFileKind::csv:
      return "csv";
  }
  return {};
}

// Takes the language as an argument, so a caller naming several kinds can settle it once; the
// one-argument overload consults the preferences at each call.
std::string displayName(NewFileKind kind, bool chinese) {
  auto pick = [chinese](std::string_view zh, std::string_view en) {
    return std::string(chinese ? zh : en);
  };
  switch (kind) {
    case NewFileKind::markdown:
      return pick("Markdown 文档 (.md)", "Markdown (.md)");
    case NewFileKind::text:
      return pick("纯文本文档 (.txt)", "Plain Text (.txt)");
    case NewFileKind::word:
      return pick("Word 文档 (.docx)", "Word Document (.docx)");
    case NewFileKind::excel:
      return pick("Excel 表格 (.xlsx)", "Excel Workbook (.xlsx)");
    case NewFileKind::powerpoint:
      return pick("PowerPoint 演示文稿 (.pptx)", "PowerPoint (.pptx)");
    case NewFileKind::json:
      return pick("JSON 文件 (.json)", "JSON File (.json)");
    case NewFileKind::csv:
      return pick("CSV 表格 (.csv)", "CSV Table (.csv)");
  }
  return {};
}

std::string displayName(NewFileKind kind) { return displayName(kind, prefersChinese()); }

std::optional<std::string> QuorvaneAction::makeURL(std::string_view token) const {
  const ActionParts parts = partsOf(value);
  auto encodedToken = encodeComponent(token);
  if (!encodedToken) return std::nullopt;
  std::string url;
  // Only an estimate to save reallocations; longer paths still fit because the string grows.
  url.reserve(64 + kIPCTokenLength + parts.items.size() * 64);
  url.append(kScheme).append("://").append(parts.host).append("?token=").append(*encodedToken);
  for (const auto& [name, value] : parts.items) {
    auto encoded = encodeComponent(value);
    if (!encoded) return std::nullopt;
    url.append("&").append(name).append("=").append(*encoded);
  }
  return url;
}

std::optional<QuorvaneAction> QuorvaneAction::parse(std::string_view url) {
  // Uses the process-wide token; the other overload lets the caller supply the token source.
  return parse(url, IPCAuthToken::shared());
}

std::optional<QuorvaneAction> QuorvaneAction::parse(std::string_view url, IPCAuthToken& tokens) {
  if (url.empty()) return std::nullopt;
  ParsedUri parsed;
  const char* error = nullptr;
  if (uriParseSingleUriExA(&parsed.uri, url.data(), url.data() + url.size(), &error) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  // Set only now, because uriparser releases its own partial results when a parse fails.
  parsed.valid = true;
  const UriUriA& uri = parsed.uri;

  const std::string_view scheme = rangeText(uri.scheme);
  if (uri.scheme.first == nullptr || (scheme != kScheme && scheme != kLegacyScheme)) {
    return std::nullopt;
  }
  if (uri.pathHead != nullptr || uri.absolutePath) return std::nullopt;
  if (uri.fragment.first != nullptr) return std::nullopt;
  if (uri.hostText.first == nullptr) return std::nullopt;
  // Even actions without arguments need a query, since the token travels in it.
  if (uri.query.first == nullptr) return std::nullopt;

  auto items = queryItems(rangeText(uri.query));
  if (!items || items->empty()) return std::nullopt;

  // Authenticate before the host is even looked at.
  std::size_t tokenItems = 0;
  // Points into *items, which must stay unchanged until the token has been validated.
  const QueryItem* tokenItem = nullptr;
  for (const auto& item : *items) {
    if (item.name == "token") {
      ++tokenItems;
      tokenItem = &item;
    }
  }
  // Every item is counted rather than stopping at the first match, so a URL with two tokens is
  // refused even if one of them is right. A bare "token" without "=" fails too.
  if (tokenItems != 1 || !tokenItem->value) return std::nullopt;
  if (!tokens.validate(*tokenItem->value)) return std::nullopt;

  return actionFor(rangeText(uri.hostText), *items);
}

// Absent, repeated and valueless items all give nullopt, so a caller cannot tell them apart. An
// item written as "name=" succeeds with an empty string, which callers must refuse themselves if
// they need text.
std::optional<std::string> singleQueryValue(std::string_view name,
                                            const std::vector<QueryItem>& items) {
  const QueryItem* match = nullptr;
  for (const auto& item : items) {
    if (item.name != name) continue;
    if (match != nullptr) return std::nullopt;
    match = &item;
  }
  if (match == nullptr) return std::nullopt;
  return match->value;
}

// Keeps the order and any duplicates. A "path" item without "=" is skipped, but one with a bad
// value fails the whole list: "path=/a&path=b" gives nullopt, not just "/a". An empty result also
// counts as failure, so a returned list has at least one path.
std::optional<std::vector<fs::path>> queryPaths(const std::vector<QueryItem>& items) {
  std::vector<fs::path> paths;
  for (const auto& item : items) {
    if (item.name != "path" || !item.value) continue;
    if (!passesPathRule(*item.value)) return std::nullopt;
    paths.emplace_back(*item.value);
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

// A check of the text alone: it must start with "/" and hold no NUL. The file need not exist, and
// the path is not normalized. The emptiness test comes first because front() on an empty view is
// undefined.
bool passesPathRule(std::string_view value) {
  return !value.empty() && value.front() == '/' && value.find('\0') == std::string_view::npos;
}

}  // namespace quorvane
