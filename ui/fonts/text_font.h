#pragma once

#include <QString>

namespace tuffle {

// The family of the font embedded for the program's own texts: Noto Sans CJK
// SC cut at build time to the characters the sources can show, in a regular
// and a bold face. Other text (release notes) falls back to the system's
// fonts glyph by glyph.
inline const QString kTextFamily = QStringLiteral("Tuffle Sans");

// Registers the embedded text font with Qt and puts it first in the
// application's font, so that menus and dialogs draw their Chinese from it
// instead of mapping the system's large CJK font. Call once the
// QGuiApplication exists and before any window is built. False when the
// program was built without the font (the system's fonts are used) or the
// font does not load.
bool registerTextFont();

}  // namespace tuffle
