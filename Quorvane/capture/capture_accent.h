#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include "Quorvane/ui/system_symbols.h"

namespace quorvane {

// The desktop's accent (its selection colour), read when drawn, so the capture follows the
// appearance the user chose.
inline QColor captureAccentColor() { return QGuiApplication::palette().color(QPalette::Highlight); }

}  // namespace quorvane
