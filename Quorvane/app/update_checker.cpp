/*
 * Fetches the release file with Qt's network classes and turns the reply into either a release,
 * marked as newer or not, or an error kind. check() starts the request and returns; when it
 * finishes, interpretReply sorts out size, timeout, transport and status failures before
 * interpretRelease reads the body. The progress and finished handlers share one flag, so an abort
 * for size can be told from a timeout. Versions are compared as lists of numbers, apart from the
 * network code.
 */
#include "Quorvane/app/update_checker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>

#include "shared/localization.h"
#include "shared/text.h"

#ifndef QUORVANE_UPDATE_SITE
#error "QUORVANE_UPDATE_SITE must name the https site that publishes releases"
#endif

namespace quorvane {

namespace {

// The number must fill the whole piece, so "12a" gives 0 rather than 12. An empty piece, or a
// value too large for 64 bits, gives 0 as well.
std::int64_t componentValue(std::string_view piece) {
  // A leading "+" is allowed, but not in front of another sign.
  if (piece.starts_with('+')) {
    // from_chars accepts a minus but no plus, so the plus is taken off first. Without the test
    // that follows, "+-5" would read as -5.
    piece.remove_prefix(1);
    if (piece.starts_with('-')) return 0;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

bool isSecureWebAddress(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

UpdateCheckResult interpretRelease(std::string_view body, const QUrl& downloadPage) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // test turns into decodingFailed.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return std::unexpected(UpdateCheckError{UpdateCheckErrorKind::decodingFailed, {}});
  }
  const auto tag = json.find("tag_name");
  const auto page = json.find("html_url");
  if (tag == json.end() || !tag->is_string() || page == json.end() || !page->is_string()) {
    return std::unexpected(UpdateCheckError{UpdateCheckErrorKind::decodingFailed, {}});
  }
  ReleaseInfo info;
  info.tagName = tag->get<std::string>();
  // The address is offered as a link, so only a secure web page is taken from the file.
  const QUrl published(QString::fromStdString(page->get<std::string>()), QUrl::StrictMode);
  // An unusable address is not an error: the release is still reported, with the download page as
  // its link.
  info.htmlURL = isSecureWebAddress(published) ? published : downloadPage;
  info.isNewer = UpdateChecker::compareVersions(info.tagName, UpdateChecker::currentVersion()) > 0;
  return info;
}

UpdateCheckResult interpretReply(QNetworkReply& reply, bool tooLarge, const QUrl& downloadPage) {
  using Kind = UpdateCheckErrorKind;
  // Tested first, because abort() leaves a cancellation error on the reply and the next test would
  // report it as a timeout.
  if (tooLarge) return std::unexpected(UpdateCheckError{Kind::badServerResponse, {}});
  const auto error = reply.error();
  if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
    return std::unexpected(UpdateCheckError{Kind::timedOut, {}});
  }
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means that no HTTP response arrived: the network's error explains it if there is
  // one, otherwise the answer did not come over HTTP.
  if (!status.isValid()) {
    if (error != QNetworkReply::NoError) {
      return std::unexpected(UpdateCheckError{Kind::transport, reply.errorString().toStdString()});
    }
    return std::unexpected(UpdateCheckError{Kind::badServerResponse, {}});
  }
  // Checked before the error, because Qt also sets one for statuses such as 404. Only a failure
  // after a 200 is reported as transport.
  if (status.toInt() != 200) return std::unexpected(UpdateCheckError{Kind::badServerResponse, {}});
  if (error != QNetworkReply::NoError) {
    return std::unexpected(UpdateCheckError{Kind::transport, reply.errorString().toStdString()});
  }
  const QByteArray body = reply.readAll();
  // The limit is applied again to the bytes actually read, so it does not rest on progress signals
  // alone.
  if (body.size() > UpdateChecker::maximumBodySize) {
    return std::unexpected(UpdateCheckError{Kind::badServerResponse, {}});
  }
  return interpretRelease(std::string_view(body.constData(), body.size()), downloadPage);
}

}  // namespace

std::string UpdateCheckError::localizedDescription() const {
  switch (kind) {
    case UpdateCheckErrorKind::transport:
      return localized("无法连接更新服务器：", "Could not reach the update server: ") + detail;
    case UpdateCheckErrorKind::timedOut:
      return localized("请求超时。", "The request timed out.");
    case UpdateCheckErrorKind::badServerResponse:
      return localized("更新服务器的响应无效。", "The update server sent an invalid response.");
    case UpdateCheckErrorKind::decodingFailed:
      return localized("版本信息的格式不正确，无法读取。",
                       "The release information could not be read because it isn’t in the "
                       "correct format.");
  }
  return {};
}

QUrl UpdateChecker::downloadPage() {
  static const QUrl page(QStringLiteral(QUORVANE_UPDATE_SITE "/downloads/latest/"));
  return page;
}

std::string UpdateChecker::currentVersion() {
#ifdef QUORVANE_VERSION
  constexpr std::string_view version = QUORVANE_VERSION;
#else
  constexpr std::string_view version;
#endif
  return version.empty() ? "0.3.3" : std::string(version);
}

// Empty pieces are skipped rather than counted as 0, so "v1..2" gives [1, 2], and blank text gives
// an empty list.
std::vector<std::int64_t> UpdateChecker::versionComponents(std::string_view text) {
  text = trimWhitespaceAndNewlines(text);
  while (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  while (text.ends_with('v') || text.ends_with('V')) text.remove_suffix(1);
  std::vector<std::int64_t> components;
  while (!text.empty()) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    if (!piece.empty()) components.push_back(componentValue(piece));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return components;
}

// The first differing number decides, so "1.10" is newer than "1.9", which a comparison as text
// would get wrong.
int UpdateChecker::compareVersions(std::string_view a, std::string_view b) {
  const auto left = versionComponents(a);
  const auto right = versionComponents(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::int64_t x = i < left.size() ? left[i] : 0;
    const std::int64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

void UpdateChecker::check(QObject* context, Completion completion) {
  check(downloadPage(), timeout, context, std::move(completion));
}

void UpdateChecker::check(const QUrl& page, std::chrono::milliseconds limit, QObject* context,
                          Completion completion) {
  // Owned by the context: if it goes first, the request goes with it and nothing is called.
  auto* network = new QNetworkAccessManager(context);
  // Resolving replaces what follows the last slash, so ".../latest/" becomes
  // ".../latest/release.json". Without the closing slash, "latest" itself would be replaced.
  QNetworkRequest request(page.resolved(QUrl(QStringLiteral("release.json"))));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // Qt applies this limit to a stretch without data, not to the whole download, and 0 turns it
  // off.
  request.setTransferTimeout(static_cast<int>(limit.count()));
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("User-Agent", QByteArray("Quorvane/") + currentVersion().c_str());

  QNetworkReply* reply = network->get(request);
  auto tooLarge = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply, tooLarge](qint64 received, qint64 total) {
                     // The total is -1 while the length is unknown, so received bytes are counted
                     // too. A declared length over the limit stops the download early.
                     if (received > maximumBodySize || total > maximumBodySize) {
                       *tooLarge = true;
                       // The flag has to be set by now: abort() emits finished, and that handler
                       // reads it.
                       reply->abort();
                     }
                   });
  QObject::connect(reply, &QNetworkReply::finished, context,
                   [network, reply, tooLarge, page, completion = std::move(completion)] {
                     auto result = interpretReply(*reply, *tooLarge, page);
                     // The manager owns the reply, so this frees both. It is deferred because the
                     // reply is still emitting its signal, and the result no longer depends on
                     // either.
                     network->deleteLater();
                     completion(std::move(result));
                   });
}

}  // namespace quorvane
