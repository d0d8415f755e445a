// SPDX-License-Identifier: MIT
// The faces the windows ask for: the design's, and free faces of close metrics, so that
// every caption still fits the control the design sized for it. On Windows the design's
// come first; elsewhere the free ones, which the Makefile's `deps` installs.
#pragma once

#include <QFont>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QStringList>

namespace app {

// "MS Sans Serif": the window, the overlay's caption and the dialog.
QStringList SansFaces();
// "Times New Roman": the small print.
QStringList SerifFaces();

// A face list at a character height in pixels.
QFont DesignFont(const QStringList& faces, int pixelSize, bool bold);

// The font, a pixel smaller at a time, until every line of text fits room. With the
// faces above it is the font itself; where fontconfig has none of them (a lean system:
// DejaVu Sans alone), the wider face it gives would otherwise cut the caption off.
QFont FittedFont(QFont font, const QString& text, const QSize& room);

// The font on the label at once, and fitted to its text the first time the label shows.
// A label hidden at start (the overlay's caption) so loads no face and measures nothing
// before the first picture; it is fitted before it is first painted all the same.
void FitWhenShown(QLabel* label, const QFont& font);

}  // namespace app
