#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace quorvane {

// The desktop's accent (its selection colour), read when drawn, so the capture follows the
// appearance the user chose.
inline QColor captureAccentColor() { return QGuiApplication::palette().color(QPalette::Highlight); }

inline QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

}  // namespace quorvane
