/*
 * Puts a CJK face with a bold style first among the substitutes of the desktop's font families.
 * useCJKFaceWithWeights picks the face, applies it, and on its first success installs an event
 * filter that applies it again when the application's font changes.
 */
#include "Quorvane/ui/cjk_fonts.h"

#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace quorvane {
namespace {

// Simplified Chinese first: the interface's Chinese is Simplified.
constexpr const char* kCJKFaces[] = {"Noto Sans CJK SC", "Source Han Sans SC", "Noto Sans SC",
                                     "Source Han Sans CN"};

QString faceWithWeights() {
  for (const char* name : kCJKFaces) {
    const QString family = QString::fromLatin1(name);
    if (!QFontDatabase::hasFamily(family)) continue;
    // weight() gives -1 when the family has no such style, so a face with a regular weight only is
    // passed over.
    if (QFontDatabase::weight(family, QStringLiteral("Bold")) >= QFont::Bold) return family;
  }
  return {};
}

void substitute(const QString& face) {
  QStringList families{QGuiApplication::font().family(),
                       QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                       QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                       QFontDatabase::systemFont(QFontDatabase::TitleFont).family()};
  families.removeDuplicates();
  for (const QString& family : families) {
    if (family.isEmpty() || family == face) continue;
    QStringList substitutes = QFont::substitutes(family);
    if (substitutes.value(0) == face) continue;
    substitutes.removeAll(face);
    substitutes.prepend(face);
    // insertSubstitutions() appends to a list that exists, so the old list is removed first;
    // otherwise the face would land last. A list of A, B becomes face, A, B.
    QFont::removeSubstitutions(family);
    QFont::insertSubstitutions(family, substitutes);
  }
}

// The application's font changes when the desktop's does (XSettings); the substitutes follow it.
class FontChangeFollower : public QObject {
 public:
  FontChangeFollower(QString face, QObject* parent) : QObject(parent), face_(std::move(face)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::ApplicationFontChange) substitute(face_);
    return false;
  }

 private:
  QString face_;
};

}  // namespace

void useCJKFaceWithWeights() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  const QString face = faceWithWeights();
  if (face.isEmpty()) return;
  substitute(face);
  // Set only after a face was found, so a call that found none can be repeated, while later
  // successes add no second filter.
  static bool following = false;
  if (following) return;
  following = true;
  app->installEventFilter(new FontChangeFollower(face, app));
}

}  // namespace quorvane
