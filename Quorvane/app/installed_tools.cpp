/*
 * Finds an icon for each detected external tool, renders it as a fixed-size square PNG and writes
 * the tool list as JSON. refreshInstalledTools drives the work: writeToolIcon asks renderToolIcon
 * for the picture, which tries candidate names in the icon theme until one decodes. Icons are
 * written before the list, and a tool whose icon is missing or fails to write stays in the list.
 */
#include "Quorvane/app/installed_tools.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <system_error>

#include "Quorvane/ui/png_encoding.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/icon_theme.h"
#include "shared/app_logger.h"
#include "shared/atomic_write.h"
#include "shared/external_tool_catalog.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// Icon names that may stand for an application, best first.
std::vector<std::string> iconNamesFor(const fs::path& appPath) {
  // A .desktop file that does not load, or has no icon, gives no names at all; its file name is
  // not tried instead.
  if (appPath.extension() == ".desktop") {
    auto entry = loadDesktopEntry(appPath);
    if (entry && !entry->icon().empty()) return {entry->icon()};
    return {};
  }
  const std::string program = appPath.filename().string();
  if (program.empty()) return {};
  // Debian's alternatives link names no program of its own.
  if (program == "x-terminal-emulator") return {program, "utilities-terminal"};
  return {program};
}

// Returns an image that fits the target with its proportions kept, or a null one if decoding
// fails. A 72 x 48 file comes back as 36 x 24.
QImage loadScaled(const fs::path& file) {
  QImageReader reader(QFile::decodeName(file.c_str()));
  const QSize target(kToolIconPixels, kToolIconPixels);
  // Vector icons are rendered at the target size rather than scaled from their default one.
  if (reader.supportsOption(QImageIOHandler::ScaledSize) && reader.size().isValid())
    reader.setScaledSize(reader.size().scaled(target, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Formats that cannot scale while decoding arrive at full size and are reduced here. Smaller
  // ones pass through, and renderToolIcon enlarges them.
  if (image.width() > target.width() || image.height() > target.height())
    image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

}  // namespace

QImage renderToolIcon(const fs::path& appPath) {
  QImage source;
  for (const auto& name : iconNamesFor(appPath)) {
    if (auto file = findIconFile(name, kToolIconPixels)) source = loadScaled(*file);
    // A file that was found but did not decode leaves source null, so the next name gets its turn.
    if (!source.isNull()) break;
  }
  if (source.isNull()) return {};
  QImage icon(kToolIconPixels, kToolIconPixels, QImage::Format_ARGB32_Premultiplied);
  if (icon.isNull()) return {};
  icon.fill(Qt::transparent);
  {
    // The inner scope ends the painter before icon is converted and reassigned below.
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A 36 x 24 source keeps its size and lands at (0, 6); a 16 x 16 one grows to fill the square.
    const QSize size = source.size().scaled(icon.size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((icon.width() - size.width()) / 2, (icon.height() - size.height()) / 2),
                       size);
    painter.drawImage(target, source);
  }
  icon = icon.convertToFormat(QImage::Format_ARGB32);
  icon.setDevicePixelRatio(2.0);
  return icon;
}

void writeToolIcon(const fs::path& appPath, std::string_view id, const fs::path& iconsDir) {
  const auto target = toolIconPath(iconsDir, id);
  if (!target) {
    appLogger().error("Tool id {} cannot name an icon file", Private(id));
    return;
  }
  const QImage icon = renderToolIcon(appPath);
  if (icon.isNull()) return;
  const auto png = encodePNG(icon);
  if (!png) {
    appLogger().error("Tool icon could not be encoded");
    return;
  }
  if (auto written = atomicWriteFile(*target, std::string_view(png->constData(), png->size()));
      !written) {
    appLogger().error("Tool icon could not be written: {}", Public(written.error().message()));
  }
}

std::vector<InstalledExternalTool> refreshInstalledTools(const fs::path& toolsFile,
                                                         const fs::path& iconsDir,
                                                         const std::vector<CustomAppEntry>& customApps) {
  std::error_code ec;
  // The error code keeps a failure from throwing; detection and the JSON write go ahead
  // regardless.
  fs::create_directories(iconsDir, ec);
  auto tools = detectInstalledTools(customApps);
  for (const auto& tool : tools) writeToolIcon(tool.appPath, tool.id, iconsDir);
  const auto json = encodeInstalledTools(tools);
  if (!json) {
    appLogger().error("Tool list could not be encoded; the old file stays");
  } else if (auto written = atomicWriteFile(toolsFile, *json); !written) {
    appLogger().error("Tool list could not be written: {}", Public(written.error().message()));
  }
  return tools;
}

}  // namespace quorvane
