#include "Quorvane/ai/ai_client.h"

#include <QBuffer>
#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Quorvane/ai/ai_secret_store.h"
#include "Quorvane/ai/utf8_decoding.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {

namespace {

using nlohmann::json;

constexpr int kMaximumRedirects = 10;
// Whole lines of a failing reply are collected until the text holds this many characters.
constexpr std::size_t kErrorTextCharacters = 301;

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// A key travels only encrypted, or to this machine (a local Ollama).
bool mayCarryKey(const QUrl& url) {
  return url.scheme() == QLatin1String("https") || isLoopbackHost(url.host());
}

// A header value holding a line break could add headers of its own.
bool isSafeHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
             b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The text piece a stream line carries, or none for every other line. Bytes that are not UTF-8
// become U+FFFD, so one bad byte costs a character, not the whole piece.
std::optional<std::string> pieceOfPayload(std::string_view payload) {
  const json value = isValidUTF8(payload)
                         ? json::parse(payload, nullptr, false)
                         : json::parse(decodeUTF8Replacing(payload), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  const auto choices = value.find("choices");
  if (choices == value.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  if (!std::all_of(choices->begin(), choices->end(), [](const json& c) { return c.is_object(); })) {
    return std::nullopt;
  }
  const json& first = choices->front();
  const auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return std::nullopt;
  const auto content = delta->find("content");
  if (content == delta->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

// The desktop's proxy settings (http_proxy, https_proxy, no_proxy), as the system's own URL
// loading would use them; a service on this machine is always reached directly.
class SystemProxies final : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    if (isLoopbackHost(query.peerHostName())) return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return systemProxyForQuery(query);
  }
};

// One streamed request on the calling thread: sends, follows redirects (the key only to the
// first origin), splits the body into lines as it arrives and interprets them.
class StreamSession {
 public:
  StreamSession(QByteArray body, std::string key, const AIChunkHandler& onChunk,
                const ChatCompletionsOptions& options)
      : body_(std::move(body)), key_(std::move(key)), onChunk_(onChunk), options_(options) {
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_.setProxyFactory(new SystemProxies);  // the manager owns it
    idle_.setSingleShot(true);
    idle_.setInterval(std::max<std::chrono::milliseconds::rep>(1, options.idleTimeout.count()));
    QObject::connect(&idle_, &QTimer::timeout, &context_, [this] {
      finish(std::unexpected(AIError::transport(localized("请求超时。", "The request timed out."))));
    });
  }

  AIResult<std::string> run(const QUrl& endpoint, std::stop_token stop) {
    origin_ = endpoint;
    // Queued into this thread's loop: the stop may be requested from any thread.
    std::stop_callback onStop(stop, [this] {
      QMetaObject::invokeMethod(
          &context_, [this] { finish(std::unexpected(AIError::cancelled())); },
          Qt::QueuedConnection);
    });
    send(endpoint);
    if (!outcome_) loop_.exec();
    return std::move(*outcome_);
  }

 private:
  void send(const QUrl& url) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (!key_.empty() && sameOrigin(url, origin_)) {
      request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + key_));
    }
    status_ = 0;
    line_.clear();
    afterCR_ = false;
    reply_ = manager_.post(request, body_);
    QObject::connect(reply_, &QNetworkReply::readyRead, &context_, [this] { onData(); });
    QObject::connect(reply_, &QNetworkReply::finished, &context_, [this] { onFinished(); });
    QObject::connect(reply_, &QNetworkReply::uploadProgress, &context_, [this] { idle_.start(); });
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, &context_,
                     [this] { idle_.start(); });
    idle_.start();
  }

  void finish(AIResult<std::string> outcome) {
    if (outcome_) return;
    outcome_ = std::move(outcome);
    idle_.stop();
    if (reply_) {
      QObject::disconnect(reply_, nullptr, &context_, nullptr);
      reply_->abort();
    }
    loop_.quit();
  }

  bool readStatus() {
    if (status_ != 0) return true;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return false;
    status_ = status.toInt();
    return true;
  }

  bool isRedirect() const {
    return status_ >= 300 && status_ < 400 &&
           reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
  }

  bool succeeded() const { return status_ == 0 || (status_ >= 200 && status_ <= 299); }

  void onData() {
    idle_.start();
    const bool haveStatus = readStatus();
    const QByteArray bytes = reply_->readAll();
    received_ += static_cast<std::size_t>(bytes.size());
    if (received_ > options_.maxReplyBytes) {
      return finish(std::unexpected(AIError(AIClientError::replyTooLarge())));
    }
    if (haveStatus && isRedirect()) return;  // the body of a redirect is not the reply
    splitLines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }

  void splitLines(std::string_view bytes) {
    while (!bytes.empty() && !outcome_) {
      if (afterCR_ && bytes.front() == '\n') bytes.remove_prefix(1);  // the rest of a CRLF
      afterCR_ = false;
      const auto end = bytes.find_first_of("\r\n");
      if (end == std::string_view::npos) {
        line_.append(bytes);
        if (line_.size() > options_.maxLineBytes) overlongLine();
        return;
      }
      line_.append(bytes.substr(0, end));
      afterCR_ = bytes[end] == '\r';
      bytes.remove_prefix(end + 1);
      if (line_.size() > options_.maxLineBytes) return overlongLine();
      std::string line = std::move(line_);
      line_.clear();
      handleLine(line);
    }
  }

  void overlongLine() {
    if (succeeded()) return finish(std::unexpected(AIError(AIClientError::replyTooLarge())));
    line_.resize(options_.maxLineBytes);
    std::string line = std::move(line_);
    line_.clear();
    handleLine(line);
    finishWithStatus();
  }

  void handleLine(std::string_view line) {
    if (!succeeded()) {
      errorText_.append(line);
      if (graphemeCount(errorText_) >= kErrorTextCharacters) finishWithStatus();
      return;
    }
    line = trimSpacesAndTabs(line);
    if (!line.starts_with("data:")) return;
    const std::string_view payload = trimSpacesAndTabs(line.substr(5));
    if (payload == "[DONE]") return finish(std::move(reply_text_));
    const auto piece = pieceOfPayload(payload);
    if (!piece || piece->empty()) return;
    reply_text_ += *piece;
    if (onChunk_) onChunk_(*piece);
  }

  void finishWithStatus() {
    finish(std::unexpected(
        AIError(AIClientError::httpError(status_, decodeUTF8Replacing(errorText_)))));
  }

  void onFinished() {
    if (outcome_) return;
    readStatus();
    if (isRedirect()) return followRedirect();
    if (status_ == 0) {
      if (reply_->error() != QNetworkReply::NoError) {
        return finish(std::unexpected(AIError::transport(reply_->errorString().toStdString())));
      }
    } else if (!succeeded()) {
      if (!line_.empty()) handleLine(std::exchange(line_, {}));
      return finishWithStatus();
    } else if (reply_->error() != QNetworkReply::NoError) {
      return finish(std::unexpected(AIError::transport(reply_->errorString().toStdString())));
    }
    // The last line may end without a line break.
    if (!line_.empty()) handleLine(std::exchange(line_, {}));
    finish(std::move(reply_text_));
  }

  void followRedirect() {
    const QUrl target = reply_->url().resolved(
        reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    reply_->deleteLater();
    reply_ = nullptr;
    if (++redirects_ > kMaximumRedirects) {
      return finish(std::unexpected(AIError::transport(
          localized("重定向次数过多。", "The server redirected the request too many times."))));
    }
    const QString scheme = target.scheme().toLower();
    if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        target.host().isEmpty()) {
      return finish(std::unexpected(AIError(AIClientError::invalidEndpoint())));
    }
    send(target);
  }

  QByteArray body_;
  std::string key_;
  const AIChunkHandler& onChunk_;
  const ChatCompletionsOptions& options_;

  QEventLoop loop_;
  QObject context_;
  QNetworkAccessManager manager_;
  QTimer idle_;
  QNetworkReply* reply_ = nullptr;
  QUrl origin_;
  int redirects_ = 0;
  int status_ = 0;
  std::size_t received_ = 0;
  std::string line_;
  bool afterCR_ = false;
  std::string errorText_;
  std::string reply_text_;
  std::optional<AIResult<std::string>> outcome_;
};

}  // namespace

std::expected<std::string, AIClientError> chatCompletionsEndpoint(std::string_view baseURL) {
  std::string_view base = trimWhitespaceAndNewlines(baseURL);
  while (base.starts_with('/')) base.remove_prefix(1);
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string endpoint = std::string(base) + "/chat/completions";
  const QUrl url(qs(endpoint), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
      url.host().isEmpty()) {
    return std::unexpected(AIClientError::invalidEndpoint());
  }
  return endpoint;
}

std::expected<void, AIClientError> checkEndpoint(std::string_view baseURL, std::string_view key) {
  const auto endpoint = chatCompletionsEndpoint(baseURL);
  if (!endpoint) return std::unexpected(endpoint.error());
  if (!key.empty() && !mayCarryKey(QUrl(qs(*endpoint), QUrl::StrictMode))) {
    return std::unexpected(AIClientError::insecureEndpoint());
  }
  return {};
}

std::string chatCompletionsBody(const std::vector<AIChatMessage>& messages,
                                std::string_view model) {
  json list = json::array();
  for (const auto& message : messages) {
    json object = {{"role", message.role}};
    if (message.imageBase64PNG) {
      object["content"] = json::array({
          {{"type", "text"}, {"text", message.content}},
          {{"type", "image_url"},
           {"image_url", {{"url", "data:image/png;base64," + *message.imageBase64PNG}}}},
      });
    } else {
      object["content"] = message.content;
    }
    list.push_back(std::move(object));
  }
  const json body = {
      {"model", std::string(trimWhitespaceAndNewlines(model))},
      {"stream", true},
      {"messages", std::move(list)},
  };
  // Text that is not UTF-8 goes out with replacement characters rather than failing the request.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

AIResult<std::string> chatCompletions(const std::vector<AIChatMessage>& messages,
                                      const AIConfig& config, const AIChunkHandler& onChunk,
                                      std::stop_token stop,
                                      const ChatCompletionsOptions& options) {
  const AISecretStore& keys = options.keys ? *options.keys : AISecretStore::shared();
  const std::string key = keys.apiKey(config.apiProvider);
  if (config.apiProvider != AIAPIProvider::ollama && key.empty()) {
    return std::unexpected(
        AIError(AIClientError::missingAPIKey(apiProviderDisplayName(config.apiProvider))));
  }
  if (auto usable = checkEndpoint(config.baseURL, key); !usable) {
    return std::unexpected(AIError(usable.error()));
  }
  if (!isSafeHeaderValue(key)) return std::unexpected(AIError(AIClientError::invalidAPIKey()));
  const QUrl url(qs(*chatCompletionsEndpoint(config.baseURL)), QUrl::StrictMode);
  if (stop.stop_requested()) return std::unexpected(AIError::cancelled());

  StreamSession session(QByteArray::fromStdString(chatCompletionsBody(messages, config.model)),
                        key, onChunk, options);
  return session.run(url, std::move(stop));
}

std::optional<std::string> pngBase64(const QImage& image, double maxSide) {
  if (image.isNull()) return std::nullopt;
  const int w = image.width();
  const int h = image.height();
  const int longest = std::max(w, h);
  double scale = longest >= 1 ? maxSide / longest : maxSide;
  scale = std::min(scale, 1.0);
  const int targetWidth = std::max(1, static_cast<int>(std::trunc(w * scale)));
  const int targetHeight = std::max(1, static_cast<int>(std::trunc(h * scale)));

  QImage bitmap(targetWidth, targetHeight, QImage::Format_RGBA8888_Premultiplied);
  if (bitmap.isNull()) return std::nullopt;
  bitmap.fill(Qt::transparent);
  {
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRect(0, 0, targetWidth, targetHeight), image);
  }
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&buffer, "png");
  if (!writer.write(bitmap)) return std::nullopt;
  return png.toBase64().toStdString();
}

}  // namespace quorvane
