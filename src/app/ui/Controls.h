// SPDX-License-Identifier: MIT
// The small controls of the main window besides the cells.
//
// Mouse moves matter here: the status text changes over the cells, the palette and the
// window's bare surface, and must stay as it is over the backing panel, the label, the
// status bar and the overlay. Qt hands a move that a widget does not take to its
// parent, so those four stop the move from reaching the window's surface.
#pragma once

#include <QFrame>
#include <QProgressBar>
#include <QString>
#include <QToolButton>
#include <QWidget>

// The window's own surface below the menu bar (the client area).
class ClientArea : public QWidget {
  Q_OBJECT
 public:
  explicit ClientArea(QWidget* parent);
 signals:
  void MouseMove();
 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
};

// A palette button: SpeedButton0..SpeedButton9.
class PaletteButton : public QToolButton {
  Q_OBJECT
 public:
  PaletteButton(int digit, QWidget* parent);
  int Digit() const { return digit_; }
 signals:
  void MouseMove(PaletteButton* sender);
 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
 private:
  int digit_;
};

// A plain coloured panel that takes no part in the mouse moves (Panel1).
class BackingPanel : public QWidget {
  Q_OBJECT
 public:
  BackingPanel(const QColor& color, QWidget* parent);
 protected:
  void paintEvent(QPaintEvent* event) override;
 private:
  QColor color_;
};

// Small print with a one-pixel light shadow towards the top left (RxLabel1).
class ShadowLabel : public QWidget {
  Q_OBJECT
 public:
  ShadowLabel(const QString& text, QWidget* parent);
  const QString& Text() const { return text_; }  // what the accessibility bus reads
 protected:
  void paintEvent(QPaintEvent* event) override;
 private:
  QString text_;
};

// A panel with a raised one-pixel bevel (Panel2).
class BevelPanel : public QFrame {
  Q_OBJECT
 public:
  explicit BevelPanel(QWidget* parent);
};

// The generator's progress bar. It is repainted at once after every step of a new game,
// some ninety times a game, so it paints flat rectangles (the style's rounded,
// antialiased bar costs some 0.3 ms a repaint), and a new value repaints only the part
// of the bar that changed: through an X server, painting again over a part of the window
// that was just sent waits for the server to have read it.
class FlatProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit FlatProgressBar(QWidget* parent);
  // The part of the bar that differs between two values, in the bar's coordinates.
  QRect Change(int from, int to) const;
 protected:
  void paintEvent(QPaintEvent* event) override;
 private:
  int shown_;  // the value whose picture the bar shows
};
