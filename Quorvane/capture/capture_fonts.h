#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

class QPaintDevice;

namespace quorvane {

enum class CaptureFontFamily { system, monospaced };

// The desktop's UI or monospace font, `size` logical points tall on `device` whatever its
// resolution; null `device` means a reference device where one point is one pixel.
QFont captureFont(double size, QFont::Weight weight, CaptureFontFamily family,
                  const QPaintDevice* device);

// The size `text` takes in `font` on `device` (null: the reference device).
QSizeF measureText(const QString& text, const QFont& font, const QPaintDevice* device);
// The same for captureFont(size, weight, family, null), with the font's metrics kept between
// calls: labels are measured on every repaint and hit test.
QSizeF measureCaptureText(const QString& text, double size, QFont::Weight weight, CaptureFontFamily family);

}  // namespace quorvane
