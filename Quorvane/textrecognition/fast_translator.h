#pragma once

#include <QPointer>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class QNetworkAccessManager;

namespace quorvane {

enum class TranslationErrorKind {
  // No connection, unknown host, refused, TLS failure...: the network's own message.
  transport,
  timedOut,
  // The caller's window went away, or the request was abandoned.
  cancelled,
  // Not HTTP, or a status outside 200...299.
  badServerResponse,
  // Not JSON, not the translation array, or no translated piece in it.
  cannotParseResponse,
  // The endpoint is neither https nor a loopback address.
  insecureEndpoint,
};

struct TranslationError {
  TranslationErrorKind kind = TranslationErrorKind::badServerResponse;
  std::string detail;
  std::string localizedDescription() const;
  bool operator==(const TranslationError&) const = default;
};

using TranslationResult = std::expected<std::string, TranslationError>;

// The web translator: one GET per text to the endpoint, the last 200 results kept in memory
// (first in, first out). It lives on the GUI thread, which serialises its cache; requests
// overlap while they wait for the network.
class FastTranslator {
 public:
  static constexpr std::size_t maxCacheEntries = 200;
  static constexpr std::chrono::milliseconds defaultTimeout{10'000};
  // A translated sentence is small; a reply past this is not one.
  static constexpr std::int64_t maximumReplySize = 4 << 20;

  struct Options {
    // Scheme, host and port of the endpoint; the path is always /translate_a/single.
    QUrl base;
    std::chrono::milliseconds timeout = defaultTimeout;
  };

  // The application's instance, made on first use on the GUI thread and ended with the
  // application. Its base is the public endpoint, or QUORVANE_TRANSLATE_BASE when that is set.
  static FastTranslator& shared();
  static QUrl publicBase();
  // QUORVANE_TRANSLATE_BASE when set, else the public endpoint.
  static QUrl configuredBase();

  explicit FastTranslator(Options options);
  ~FastTranslator();
  FastTranslator(const FastTranslator&) = delete;
  FastTranslator& operator=(const FastTranslator&) = delete;

  using Completion = std::function<void(TranslationResult)>;

  // Translates `text` (trimmed first; an empty text gives "" at once, with no request) into
  // `target`, or into guessTargetLanguage(text) when none is given. `completion` runs once
  // on the GUI thread, never once `context` is gone; the context's end also abandons the
  // request. Call on the GUI thread.
  void translate(std::string_view text, std::optional<std::string> target, QObject* context,
                 Completion completion);

  // The request for one trimmed text, as sent.
  QUrl requestURL(std::string_view trimmedText, std::string_view target) const;

  // The reply body's translated text; "" when it is not the translation array.
  static std::string parseTranslation(std::string_view body);

  std::size_t cacheSize() const { return cache_.size(); }

 private:
  void storeTranslation(const std::string& key, const std::string& value);

  Options options_;
  std::unique_ptr<QNetworkAccessManager> network_;
  // The context of our reply handlers; ends before the network does.
  std::unique_ptr<QObject> guard_;
  std::unordered_map<std::string, std::string> cache_;
  std::deque<std::string> cacheOrder_;
};

}  // namespace quorvane
