// SPDX-License-Identifier: MIT
// The new-game dialog Form2: the difficulty level of a new game.
//
// It decides nothing; it closes with one of three results and keeps its selection, so
// the level chosen last is offered again. Esc does not close it: only "OK", "Отмена"
// and the close box do.
#pragma once

#include <QDialog>
#include <memory>

class QRadioButton;
class QPushButton;
class QGroupBox;

namespace Ui {
class TForm2;
}

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  // The results of exec(), numbered as the dialog's platform numbered them.
  enum Result { mrOk = 1, mrCancel = 2, mrAbort = 3 };

  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  // The item index of RadioGroup1: 0 "Пустое поле" .. 3 "Сложная ".
  int ItemIndex() const;
  void SetItemIndex(int index);

  QGroupBox* RadioGroup1() const;
  QRadioButton* Item(int index) const;
  QPushButton* BitBtn1() const;
  QPushButton* BitBtn2() const;

 public slots:
  void reject() override;  // the close box: Cancel

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::TForm2> ui_;
};
