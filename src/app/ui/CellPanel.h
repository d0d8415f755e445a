// SPDX-License-Identifier: MIT
// One cell of the board as the window shows it: the panel Panel_r_c.
//
// It paints the cell's state exactly as the game holds it (background and font colour,
// caption centred over a raised one-pixel bevel) and reports the mouse to the window.
// The row and column are not stored: whoever handles an event reads them from the
// panel's name, as every handler of the game does.
#pragma once

#include <QString>
#include <QWidget>

#include "Cell.h"

// The row and column a cell panel stands for, from its name; false for any other object.
bool RowAndColumn(const QObject* panel, int& row, int& col);

class CellPanel : public QWidget {
  Q_OBJECT

 public:
  CellPanel(const QString& name, QWidget* parent);

  // Takes the cell's state from the game; repaints only on a change.
  void SetState(const core::Cell& cell);
  const core::Cell& State() const { return cell_; }
  // The caption as shown (decoded from code page 1251).
  const QString& ShownCaption() const { return caption_; }

 signals:
  void MouseDown(CellPanel* sender, bool rightHeld);
  void Click(CellPanel* sender);
  void MouseMove(CellPanel* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  core::Cell cell_;
  QString caption_;
  bool leftPressed_ = false;  // a left press began on this cell and is not yet released
};
