#pragma once

namespace quorvane {

// Chinese text in our windows is drawn with a CJK face that has the weights: the desktop's
// interface and fixed-width families get it as their first substitute. Left alone, Qt takes
// whatever fontconfig falls back to for Han text, which may be a face with a regular weight
// only (Droid Sans Fallback, which many desktops carry), so a semibold heading would draw its
// digits bold and its Chinese regular. Follows the desktop's font changes. GUI thread, once a
// QGuiApplication exists.
void useCJKFaceWithWeights();

}  // namespace quorvane
