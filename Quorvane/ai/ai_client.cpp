/*
 * Sends a chat conversation over HTTP and reads the answer as a stream of lines; it also shrinks
 * images to PNG text for such messages. chatCompletions checks key and address on the calling
 * thread, posts a StreamSession to the one network thread and waits on the Exchange the two share.
 * The session pushes pieces of text into it as lines arrive and settles it once with the outcome.
 * The caller drains the pieces, runs the callback with the lock released, and returns the outcome
 * last. Sessions are touched only on the network thread, so a cancellation is posted there too.
 */
#include "Quorvane/ai/ai_client.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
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
    // Where char is signed, a UTF-8 byte such as 0xE4 is negative; without the cast it would
    // compare below 0x20 and be refused as a control character.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  // A missing port takes the scheme's default, so https without a port equals https on 443. The
  // same host under http and https is two origins.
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
  // Parsing runs with exceptions off, so broken JSON arrives here as a discarded value and the
  // line is skipped instead of ending the stream.
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  const auto choices = value.find("choices");
  if (choices == value.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  // A single entry that is not an object rejects the whole line, even if the first choice, the
  // only one read below, is well formed.
  if (!std::all_of(choices->begin(), choices->end(), [](const json& c) { return c.is_object(); })) {
    return std::nullopt;
  }
  const json& first = choices->front();
  const auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return std::nullopt;
  const auto content = delta->find("content");
  if (content == delta->end() || !content->is_string()) return std::nullopt;
  // For example, {"choices":[{"delta":{"content":"Hi"}}]} yields "Hi", while a delta that carries
  // only a role has no content and yields none.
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

// What one request's session on the network thread hands to the thread that waits for it:
// the pieces in order, then the outcome.
struct Exchange {
  // Guards both pieces and outcome; the network thread writes them and the waiting caller takes
  // them.
  std::mutex lock;
  std::condition_variable_any changed;
  std::deque<std::string> pieces;
  std::optional<AIResult<std::string>> outcome;

  void push(std::string piece) {
    std::lock_guard guard(lock);
    pieces.push_back(std::move(piece));
    // Only an empty queue has a waiter to wake; a busy one is drained whole.
    if (pieces.size() == 1) changed.notify_all();
  }
  void settle(AIResult<std::string> result) {
    std::lock_guard guard(lock);
    // The first outcome wins. A session settles again from its destructor, and that late
    // "cancelled" must not replace the real result.
    if (outcome) return;
    outcome = std::move(result);
    changed.notify_all();
  }
};

class StreamSession;

// The one thread all chat requests run on, with its network access manager: an event loop on
// a thread that lives as long as the application, so no request leaves a thread-local event
// loop behind (GLib's main-context stack stays balanced).
class NetworkThread final : public QThread {
 public:
  static NetworkThread& shared() {
    // The initialisation of a function-local static runs once even if several threads make their
    // first request together, so only one thread is started.
    static auto* thread = [] {
      auto* t = new NetworkThread;  // stopped when the application object goes, never freed
      t->setObjectName(QStringLiteral("AI network"));
      t->start();
      qAddPostRoutine(&NetworkThread::shutdown);
      return t;
    }();
    return *thread;
  }

  // Runs `work` on the network thread; false once the thread has been shut down.
  bool post(std::function<void(QNetworkAccessManager&, QObject& sessions)> work) {
    std::unique_lock guard(lock_);
    // The first request can get here before run has created its objects, so it waits until they
    // are published or the thread is stopping.
    ready_.wait(guard, [this] { return context_ != nullptr || stopping_; });
    if (stopping_) return false;
    QNetworkAccessManager* manager = manager_;
    QObject* sessions = context_;
    // Queued while lock_ is still held: run clears context_ under the same lock before the object
    // is destroyed, so the pointer is valid at this point.
    QMetaObject::invokeMethod(
        context_, [manager, sessions, work = std::move(work)] { work(*manager, *sessions); },
        Qt::QueuedConnection);
    return true;
  }

  // Sets stopping_ first, so later calls to post return false. The lock is released before wait
  // because run takes it again after its event loop ends; holding it here would deadlock the two
  // threads.
  static void shutdown() {
    NetworkThread& thread = shared();
    {
      std::lock_guard guard(thread.lock_);
      if (thread.stopping_) return;
      thread.stopping_ = true;
    }
    thread.quit();
    thread.wait();
  }

 protected:
  void run() override {
    {
      QNetworkAccessManager manager;
      // Redirects are left to StreamSession::followRedirect. If the manager followed them itself,
      // the session's hop limit and its decision about where the key goes would be bypassed.
      manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
      manager.setProxyFactory(new SystemProxies);  // the manager owns it
      manager.setCookieJar(new RefusingCookieJar);  // each request stands alone, as it always did
      // Parent of all sessions. It is declared after the manager and so destroyed before it, which
      // lets unfinished sessions drop their replies while the manager still exists.
      QObject sessions;
      {
        // Both pointers are published under the lock that post holds while reading them, so a
        // caller sees either neither or both.
        std::lock_guard guard(lock_);
        manager_ = &manager;
        context_ = &sessions;
      }
      ready_.notify_all();
      exec();
      {
        std::lock_guard guard(lock_);
        stopping_ = true;
        manager_ = nullptr;
        context_ = nullptr;
      }
      // Work posted just before the end starts and is ended with the sessions below.
      QCoreApplication::sendPostedEvents(nullptr, 0);
      // Deferred deletions are asked for by type, since the event loop that would normally carry
      // them out has ended. Sessions still running afterwards go with their parent, and their
      // destructors settle as cancelled, so no caller is left waiting.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

 private:
  class RefusingCookieJar final : public QNetworkCookieJar {
   public:
    // Refusing every cookie keeps one reply, redirects included, from affecting the next request.
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
  };

  std::mutex lock_;
  std::condition_variable ready_;
  QNetworkAccessManager* manager_ = nullptr;
  QObject* context_ = nullptr;
  bool stopping_ = false;
};

// One streamed request on the network thread: sends, follows redirects (the key only to the
// first origin), splits the body into lines as it arrives and interprets them. It settles its
// exchange exactly once, at the latest when it is destroyed.
class StreamSession final : public QObject {
 public:
  StreamSession(QNetworkAccessManager& manager, QObject& parent, std::shared_ptr<Exchange> exchange,
                QByteArray body, std::string key, ChatCompletionsOptions options)
      : QObject(&parent),
        manager_(manager),
        exchange_(std::move(exchange)),
        body_(std::move(body)),
        key_(std::move(key)),
        options_(std::move(options)) {
    idle_.setSingleShot(true);
    // A timeout of zero or less is raised to 1 ms.
    idle_.setInterval(std::max<std::chrono::milliseconds::rep>(1, options_.idleTimeout.count()));
    QObject::connect(&idle_, &QTimer::timeout, this, [this] {
      finish(std::unexpected(AIError::transport(localized("请求超时。", "The request timed out."))));
    });
  }

  ~StreamSession() override {
    if (reply_) {
      // abort can emit finished at once, so the signals are cut first; otherwise they would call
      // into a session that is being destroyed.
      QObject::disconnect(reply_, nullptr, this, nullptr);
      reply_->abort();
      delete reply_;
    }
    exchange_->settle(std::unexpected(AIError::cancelled()));
  }

  void begin(const QUrl& endpoint) {
    origin_ = endpoint;
    send(endpoint);
  }

  // Must run on the network thread, like the rest of the session; chatCompletions posts it there.
  void cancel() { finish(std::unexpected(AIError::cancelled())); }

 private:
  // Starts one hop, either the first request or a redirect, as a POST with the same body.
  // Per-reply state is reset, while received_ and redirects_ keep counting across hops.
  void send(const QUrl& url) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // One connection per request, as a fresh client would: a long-idle connection that the
    // server dropped would otherwise meet the next POST.
    request.setRawHeader("Connection", "close");
    // The comparison is with the first address, not the previous hop: a redirect to another host
    // goes out without the key, and one that leads back to the first origin carries it again.
    if (!key_.empty() && sameOrigin(url, origin_)) {
      request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + key_));
    }
    status_ = 0;
    line_.clear();
    afterCR_ = false;
    reply_ = manager_.post(request, body_);
    QObject::connect(reply_, &QNetworkReply::readyRead, this, [this] { onData(); });
    QObject::connect(reply_, &QNetworkReply::finished, this, [this] { onFinished(); });
    // Upload progress and arriving headers restart the idle timer too, so a large image that is
    // slowly but steadily sent does not time out.
    QObject::connect(reply_, &QNetworkReply::uploadProgress, this, [this] { idle_.start(); });
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { idle_.start(); });
    idle_.start();
  }

  // The single way a running session ends; later calls do nothing. It deletes itself through
  // deleteLater because callers such as splitLines are still on the stack and read finished_ after
  // it returns.
  void finish(AIResult<std::string> outcome) {
    if (finished_) return;
    finished_ = true;
    idle_.stop();
    if (reply_) {
      QObject::disconnect(reply_, nullptr, this, nullptr);
      reply_->abort();
      reply_->deleteLater();
      reply_ = nullptr;
    }
    exchange_->settle(std::move(outcome));
    deleteLater();
  }

  bool readStatus() {
    // Zero means that no status has been seen yet; once read, the value is kept for the rest of
    // this hop.
    if (status_ != 0) return true;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return false;
    status_ = status.toInt();
    return true;
  }

  // A 3xx status alone is not enough: a 304 without a target falls through and is reported as an
  // HTTP error.
  bool isRedirect() const {
    return status_ >= 300 && status_ < 400 &&
           reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
  }

  bool succeeded() const { return status_ == 0 || (status_ >= 200 && status_ <= 299); }

  void onData() {
    idle_.start();
    const bool haveStatus = readStatus();
    const QByteArray bytes = reply_->readAll();
    // Counted before the redirect check, so the bodies of redirects use up the same maxReplyBytes
    // allowance as the final reply.
    received_ += static_cast<std::size_t>(bytes.size());
    if (received_ > options_.maxReplyBytes) {
      return finish(std::unexpected(AIError(AIClientError::replyTooLarge())));
    }
    if (haveStatus && isRedirect()) return;  // the body of a redirect is not the reply
    splitLines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }

  // Accepts LF, CR and CRLF, even when split between two reads. With "data: a\r" and then "\ndata:
  // b\n", the first read ends a line and sets afterCR_; the second drops the leading "\n", so no
  // empty line appears between them. A tail without a line break stays in line_ for the next read.
  void splitLines(std::string_view bytes) {
    while (!bytes.empty() && !finished_) {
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
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // collected.
      line_.clear();
      handleLine(line);
    }
  }

  // In a successful stream a line over the limit ends the request. In a failing reply its first
  // maxLineBytes bytes still serve as the error text, so the user sees the status rather than a
  // size complaint.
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
      // Lines are joined without a separator, and whole, so the text can run past
      // kErrorTextCharacters before reading stops.
      errorText_.append(line);
      if (graphemeCount(errorText_) >= kErrorTextCharacters) finishWithStatus();
      return;
    }
    line = trimSpacesAndTabs(line);
    // Other lines of the event stream, such as blank separators, comments and "event:" fields,
    // carry no text and are skipped.
    if (!line.starts_with("data:")) return;
    const std::string_view payload = trimSpacesAndTabs(line.substr(5));
    // Ends the request without waiting for the server to close the connection; bytes after this
    // line are ignored.
    if (payload == "[DONE]") return finish(std::move(replyText_));
    auto piece = pieceOfPayload(payload);
    if (!piece || piece->empty()) return;
    replyText_ += *piece;
    exchange_->push(std::move(*piece));
  }

  void finishWithStatus() {
    finish(std::unexpected(
        AIError(AIClientError::httpError(status_, decodeUTF8Replacing(errorText_)))));
  }

  // The order of the checks matters. Qt reports a 4xx or 5xx status as a reply error as well, so
  // the status is judged first to show the server's own text instead of Qt's message. A stream
  // that closes without an error but without [DONE] still returns the text gathered so far.
  void onFinished() {
    if (finished_) return;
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
    finish(std::move(replyText_));
  }

  void followRedirect() {
    // A relative target is resolved against the current address. This must come before reply_ is
    // released, since both parts are read from it.
    const QUrl target = reply_->url().resolved(
        reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    QObject::disconnect(reply_, nullptr, this, nullptr);
    reply_->deleteLater();
    reply_ = nullptr;
    // Ten redirects are followed; the eleventh fails.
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

  QNetworkAccessManager& manager_;
  std::shared_ptr<Exchange> exchange_;
  // Kept for the whole session because each redirect posts it again.
  QByteArray body_;
  std::string key_;
  ChatCompletionsOptions options_;

  QTimer idle_;
  QNetworkReply* reply_ = nullptr;
  QUrl origin_;
  int redirects_ = 0;
  int status_ = 0;
  std::size_t received_ = 0;
  std::string line_;
  bool afterCR_ = false;
  bool finished_ = false;
  std::string errorText_;
  std::string replyText_;
};

}  // namespace

// Outer slashes are removed first, so a base ending in "/v1//" gives ".../v1/chat/completions". An
// empty base leaves only a path, which has no scheme or host and is refused.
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
  // Without a key there is nothing to protect, so plain http to any host passes.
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
    // A message without an image sends its content as a plain string; only one with an image uses
    // the array form, text first and then the picture as a data URL.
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
  // Ollama may run without a key. If one is stored for it, it is sent and passes the same checks
  // as the others.
  if (config.apiProvider != AIAPIProvider::ollama && key.empty()) {
    return std::unexpected(
        AIError(AIClientError::missingAPIKey(apiProviderDisplayName(config.apiProvider))));
  }
  if (auto usable = checkEndpoint(config.baseURL, key); !usable) {
    return std::unexpected(AIError(usable.error()));
  }
  if (!isSafeHeaderValue(key)) return std::unexpected(AIError(AIClientError::invalidAPIKey()));
  // The dereference relies on checkEndpoint having just built the same endpoint successfully.
  const QUrl url(qs(*chatCompletionsEndpoint(config.baseURL)), QUrl::StrictMode);
  if (stop.stop_requested()) return std::unexpected(AIError::cancelled());

  auto exchange = std::make_shared<Exchange>();
  // Sessions are found through their exchange, and only on the network thread.
  auto session = std::make_shared<QPointer<StreamSession>>();
  // Everything is captured by value or shared pointer, because a stop can make this function
  // return before the posted work has run.
  const bool posted = NetworkThread::shared().post(
      [exchange, session, url,
       body = QByteArray::fromStdString(chatCompletionsBody(messages, config.model)), key,
       options](QNetworkAccessManager& manager, QObject& sessions) {
        auto* started = new StreamSession(manager, sessions, exchange, body, key, options);
        *session = started;
        started->begin(url);
      });
  if (!posted) return std::unexpected(AIError::cancelled());

  std::unique_lock guard(exchange->lock);
  for (;;) {
    exchange->changed.wait(guard, stop, [&] { return !exchange->pieces.empty() || exchange->outcome; });
    // A stop wins even over an outcome that has already arrived. The cancellation is queued behind
    // the work that creates the session, and the QPointer is null if the session is already gone.
    // The call returns without waiting for the transfer to end.
    if (stop.stop_requested()) {
      guard.unlock();
      NetworkThread::shared().post([session](QNetworkAccessManager&, QObject&) {
        if (*session) (*session)->cancel();
      });
      return std::unexpected(AIError::cancelled());
    }
    // Pieces are delivered before the outcome is looked at, so text that arrived together with the
    // end is not lost. Moving the value out leaves the optional engaged, so a later settle still
    // does nothing.
    if (exchange->pieces.empty()) return std::move(*exchange->outcome);
    std::deque<std::string> arrived;
    arrived.swap(exchange->pieces);
    // The callback runs without the lock, so a slow one does not hold up the network thread in
    // push.
    guard.unlock();
    for (const auto& piece : arrived) {
      if (stop.stop_requested()) break;  // the next wait reports it
      if (onChunk) onChunk(piece);
    }
    guard.lock();
  }
}

std::optional<std::string> pngBase64(const QImage& image, double maxSide) {
  if (image.isNull()) return std::nullopt;
  const int w = image.width();
  const int h = image.height();
  const int longest = std::max(w, h);
  // With maxSide 1500, a 4000 by 3000 image gets scale 0.375 and becomes 1500 by 1125. With
  // maxSide 250, 1000 by 3 gives 250 by 0.75, which is cut to 0 and raised to 1.
  double scale = longest >= 1 ? maxSide / longest : maxSide;
  scale = std::min(scale, 1.0);
  const int targetWidth = std::max(1, static_cast<int>(std::trunc(w * scale)));
  const int targetHeight = std::max(1, static_cast<int>(std::trunc(h * scale)));

  QImage bitmap(targetWidth, targetHeight, QImage::Format_RGBA8888_Premultiplied);
  if (bitmap.isNull()) return std::nullopt;
  bitmap.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the bitmap is encoded.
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
