#pragma once

namespace tuffle {

// What screen readers find in the companion windows where Qt's own
// accessibility would say less: each window is a window named by its title
// (not an unnamed filler); a slider says its value as the page shows it
// ("1.0×", "3×"); each vital is one progress bar with its name and value;
// the release notes are text; the header's badge letter is decoration and
// not read. Installed once, before the first companion window exists.
void installCompanionAccessibility();

}  // namespace tuffle
