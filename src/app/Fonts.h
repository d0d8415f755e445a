// The faces the windows ask for. Each design face comes first; where it is not installed,
// free faces of close metrics follow, so that every caption still fits the control the
// design sized for it. The Makefile's `deps` installs the free ones.
#pragma once

#include <QFont>
#include <QStringList>

namespace app {

// "MS Sans Serif": the window, the overlay's caption and the dialog.
QStringList SansFaces();
// "Times New Roman": the small print.
QStringList SerifFaces();

// A face list at a character height in pixels.
QFont DesignFont(const QStringList& faces, int pixelSize, bool bold);

}  // namespace app
