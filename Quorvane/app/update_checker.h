#pragma once

#include <QUrl>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace quorvane {

// The newest published release, as the preferences window shows it.
struct ReleaseInfo {
  // The tag exactly as published.
  std::string tagName;
  // Where to download it; always https.
  QUrl htmlURL;
  bool isNewer = false;
};

enum class UpdateCheckErrorKind {
  // No connection, unknown host, refused, TLS failure...: the network's own message.
  transport,
  timedOut,
  // Not HTTP, a final status other than 200, or a body larger than a release file can be.
  badServerResponse,
  // Not JSON, or tag_name / html_url missing or not strings.
  decodingFailed,
};

struct UpdateCheckError {
  UpdateCheckErrorKind kind = UpdateCheckErrorKind::badServerResponse;
  // The network layer's description, for transport errors.
  std::string detail;
  std::string localizedDescription() const;
};

using UpdateCheckResult = std::expected<ReleaseInfo, UpdateCheckError>;

class UpdateChecker {
 public:
  UpdateChecker() = delete;

  // A release file is a few hundred bytes; anything past this is not one.
  static constexpr std::int64_t maximumBodySize = 1 << 20;
  static constexpr std::chrono::milliseconds timeout{10'000};

  using Completion = std::function<void(UpdateCheckResult)>;

  // Fetches release.json beside the download page. `completion` runs once on `context`'s
  // thread, and never once `context` is gone (the request is then abandoned).
  static void check(QObject* context, Completion completion);
  // The same against another download page (a folder URL ending in "/").
  static void check(const QUrl& downloadPage, std::chrono::milliseconds timeout,
                    QObject* context, Completion completion);

  // The build's download page: https://<site>/downloads/latest/.
  static QUrl downloadPage();
  // This build's version, or "0.3.3" when the build has none.
  static std::string currentVersion();

  // "v1.2.0" -> [1, 2, 0]; a piece that is not a whole number counts as 0.
  static std::vector<std::int64_t> versionComponents(std::string_view text);
  // 1 when a is newer, -1 when b is, 0 when equal; missing components count as 0.
  static int compareVersions(std::string_view a, std::string_view b);
};

}  // namespace quorvane
