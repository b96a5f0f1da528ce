/*
 * Translates text through a web endpoint and keeps recent results in memory. translate() trims the
 * text, picks a target language, looks in the cache, checks the endpoint and only then sends a
 * request; interpretReply() turns the finished reply into a text or an error. Completions run
 * later from the event loop, never inside the call to translate(). A guard object stands as
 * receiver for the reply handlers, so destroying it first cuts them off from a translator that is
 * going away.
 */
#include "Quorvane/textrecognition/fast_translator.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdlib>
#include <utility>
#include <nlohmann/json.hpp>

#include "Quorvane/textrecognition/bilingual_text.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {
namespace {

constexpr const char* kPublicBase = "https://translate.googleapis.com";

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// A request leaves the machine only over https; plain http is for a local endpoint.
bool isAllowedEndpoint(const QUrl& base) {
  if (!base.isValid() || base.host().isEmpty()) return false;
  if (base.scheme() == QLatin1String("https")) return true;
  return base.scheme() == QLatin1String("http") && isLoopbackHost(base.host());
}

QByteArray queryItem(std::string_view name, std::string_view value) {
  // Everything but the unreserved characters is escaped, "+" and "&" included, so the text
  // reaches the endpoint exactly.
  return QByteArray::fromStdString(std::string(name)).toPercentEncoding() + '=' +
         QByteArray(value.data(), qsizetype(value.size())).toPercentEncoding();
}

// The order of the tests decides which error the user sees. The size flag comes first, because an
// oversized reply is aborted and would otherwise look like a time-out.
TranslationResult interpretReply(QNetworkReply& reply, bool tooLarge) {
  using Kind = TranslationErrorKind;
  if (tooLarge) return std::unexpected(TranslationError{Kind::badServerResponse, {}});
  const auto error = reply.error();
  if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
    // The caller's end never gets here (its completion is dropped), so this is the time-out.
    return std::unexpected(TranslationError{Kind::timedOut, {}});
  }
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No HTTP status means no response headers arrived, as with a refused connection or a failed
  // name lookup.
  if (!status.isValid()) {
    if (error != QNetworkReply::NoError) {
      return std::unexpected(TranslationError{Kind::transport, reply.errorString().toStdString()});
    }
    return std::unexpected(TranslationError{Kind::badServerResponse, {}});
  }
  const int code = status.toInt();
  // Tested before the network error, because Qt reports a 404 as an error too; this way it becomes
  // badServerResponse and not transport. An error left after a 2xx status, such as a connection
  // lost midway, is transport.
  if (code < 200 || code > 299) return std::unexpected(TranslationError{Kind::badServerResponse, {}});
  if (error != QNetworkReply::NoError) {
    return std::unexpected(TranslationError{Kind::transport, reply.errorString().toStdString()});
  }
  const QByteArray body = reply.readAll();
  std::string text = FastTranslator::parseTranslation(std::string_view(body.constData(), size_t(body.size())));
  // parseTranslation() has no error of its own: an empty text stands for any reply it could not
  // use.
  if (text.empty()) return std::unexpected(TranslationError{Kind::cannotParseResponse, {}});
  return text;
}

}  // namespace

std::string TranslationError::localizedDescription() const {
  switch (kind) {
    case TranslationErrorKind::transport:
      return localized("无法连接翻译服务：", "Could not reach the translation service: ") + detail;
    case TranslationErrorKind::timedOut:
      return localized("翻译请求超时。", "The translation request timed out.");
    case TranslationErrorKind::cancelled:
      return localized("翻译已取消。", "The translation was cancelled.");
    case TranslationErrorKind::badServerResponse:
      return localized("翻译服务的响应无效。", "The translation service sent an invalid response.");
    case TranslationErrorKind::cannotParseResponse:
      return localized("无法读取翻译服务的响应。", "The translation service’s response could not be read.");
    case TranslationErrorKind::insecureEndpoint:
      return localized("翻译服务地址必须使用 https。", "The translation service address must use https.");
  }
  return {};
}

QUrl FastTranslator::publicBase() { return QUrl(QString::fromLatin1(kPublicBase)); }

// An unset or empty variable gives the public address. Strict parsing makes a malformed value an
// invalid URL, which translate() then refuses instead of quietly using the public one.
QUrl FastTranslator::configuredBase() {
  const char* value = std::getenv("QUORVANE_TRANSLATE_BASE");
  if (value && *value) return QUrl(QString::fromUtf8(value), QUrl::StrictMode);
  return publicBase();
}

// Created on first use, so the environment variable is read once and later changes to it have no
// effect on this instance.
FastTranslator& FastTranslator::shared() {
  static FastTranslator* instance = nullptr;
  if (!instance) {
    instance = new FastTranslator(Options{configuredBase(), defaultTimeout});
    // The network's thread ends with the application: left running into the exit, a reply
    // still in flight touched what the exit had already torn down.
    qAddPostRoutine([] { delete std::exchange(instance, nullptr); });
  }
  return *instance;
}

FastTranslator::FastTranslator(Options options)
    : options_(std::move(options)),
      network_(std::make_unique<QNetworkAccessManager>()),
      guard_(std::make_unique<QObject>()) {}

FastTranslator::~FastTranslator() {
  // The guard goes first, so replies aborted by the network's end call nothing of ours.
  guard_.reset();
}

// Replaces any path and query of the configured base; only its scheme, host, port and the like
// remain.
QUrl FastTranslator::requestURL(std::string_view trimmedText, std::string_view target) const {
  QUrl url = options_.base;
  url.setPath(QStringLiteral("/translate_a/single"));
  const QByteArray query = queryItem("client", "gtx") + '&' + queryItem("sl", "auto") + '&' +
                           queryItem("tl", target) + '&' + queryItem("dt", "t") + '&' +
                           queryItem("q", trimmedText);
  // The query is already percent-encoded, and strict mode takes it as it stands.
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return url;
}

// Expects an array whose first element is an array of segments, each with its translated piece
// first: [[["Hello ","x"],["world","y"]]] gives "Hello world". Parsing runs without exceptions,
// and segments of another shape are skipped.
std::string FastTranslator::parseTranslation(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_array() || json.empty() || !json[0].is_array()) return {};
  std::string text;
  for (const auto& segment : json[0]) {
    if (segment.is_array() && !segment.empty() && segment[0].is_string()) {
      text += segment[0].get_ref<const std::string&>();
    }
  }
  return text;
}

// cache_ and cacheOrder_ hold the same keys and must change together. The oldest key added goes
// first when the cache is full; neither a hit nor a new value for a known key moves it back.
void FastTranslator::storeTranslation(const std::string& key, const std::string& value) {
  if (auto it = cache_.find(key); it != cache_.end()) {
    it->second = value;
    return;
  }
  if (cacheOrder_.size() >= maxCacheEntries) {
    cache_.erase(cacheOrder_.front());
    cacheOrder_.pop_front();
  }
  cacheOrder_.push_back(key);
  cache_.emplace(key, value);
}

// With a context, the completion is dropped once that object is gone; without one, it depends on
// the translator's own life.
void FastTranslator::translate(std::string_view text, std::optional<std::string> target,
                               QObject* context, Completion completion) {
  // Remembered apart from the pointer, because a null `caller` alone cannot tell a context that
  // has died from one that was never given.
  const bool hasContext = context != nullptr;
  QPointer<QObject> caller(context);
  QObject* receiver = hasContext ? context : guard_.get();
  // Answers known at once still arrive later, as every other answer does.
  auto answerSoon = [receiver, completion](TranslationResult result) {
    QMetaObject::invokeMethod(
        receiver, [completion, result = std::move(result)] { completion(result); },
        Qt::QueuedConnection);
  };

  const std::string source(trimWhitespaceAndNewlines(text));
  if (source.empty()) return answerSoon(std::string());
  const std::string language = target ? *target : guessTargetLanguage(source);
  // The language is part of the key, so one text can be cached for several targets.
  std::string key = language + "|" + source;
  // A cached answer needs no request, so it comes before the endpoint check.
  if (auto it = cache_.find(key); it != cache_.end()) return answerSoon(it->second);
  if (!isAllowedEndpoint(options_.base)) {
    return answerSoon(std::unexpected(TranslationError{TranslationErrorKind::insecureEndpoint, {}}));
  }

  QNetworkRequest request(requestURL(source, language));
  request.setTransferTimeout(int(options_.timeout.count()));
  request.setRawHeader("User-Agent", "Mozilla/5.0");
  QNetworkReply* reply = network_->get(request);
  // Ends the transfer early when the caller goes away, as nobody is left to take the answer.
  if (hasContext) QObject::connect(context, &QObject::destroyed, reply, &QNetworkReply::abort);

  auto tooLarge = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply, tooLarge](qint64 received, qint64 total) {
                     // The total is -1 while the size is unknown, so the received count has to be
                     // watched as well. A known size that is too large stops the transfer early.
                     if (received > maximumReplySize || total > maximumReplySize) {
                       *tooLarge = true;
                       // The flag must be set before this call, since abort() emits finished and
                       // the handler below reads the flag.
                       reply->abort();
                     }
                   });
  QObject::connect(reply, &QNetworkReply::finished, guard_.get(),
                   [this, reply, tooLarge, hasContext, caller, key = std::move(key),
                    completion = std::move(completion)] {
                     // The reply is still emitting its signal here, so it may not be deleted
                     // directly.
                     reply->deleteLater();
                     // Leaves before the result is read, so an abandoned request adds nothing to
                     // the cache.
                     if (hasContext && !caller) return;
                     TranslationResult result = interpretReply(*reply, *tooLarge);
                     // Only successes are kept, so a failed text is requested again the next time.
                     if (result) storeTranslation(key, *result);
                     completion(std::move(result));
                   });
}

}  // namespace quorvane
