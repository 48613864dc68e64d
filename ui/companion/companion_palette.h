#pragma once

#include <QColor>

namespace tuffle::palette {

// The companion pages' colours (settings and update), also drawn by their
// own widgets (check boxes, gauges).
inline const QColor kPage{0xf8, 0xf5, 0xfc};
inline const QColor kText{0x35, 0x28, 0x4b};
inline const QColor kMuted{0x89, 0x7b, 0x9d};
inline const QColor kRowText{0x59, 0x4b, 0x6c};
inline const QColor kAccent{0x73, 0x50, 0xb5};
// The main button's border while it has the focus.
inline const QColor kAccentFocus{0x4f, 0x31, 0x90};
inline const QColor kBadge{0x6f, 0x4e, 0xae};
inline const QColor kCardBorder{0xe9, 0xe1, 0xf1};
inline const QColor kButtonBorder{0xdd, 0xd3, 0xe8};
inline const QColor kTrack{0xee, 0xe8, 0xf5};
// The border of an unticked box and the slider's empty track.
inline const QColor kBoxBorder{0xa9, 0x9c, 0xbd};

}  // namespace tuffle::palette
