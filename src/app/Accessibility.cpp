#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStringList>
#include <array>

#include "CellPanel.h"
#include "Controls.h"

namespace app {

QString CellAccessibleName(int row, int col, const QString& caption) {
  return QStringLiteral("Строка %1, столбец %2: %3")
      .arg(row)
      .arg(col)
      .arg(caption.isEmpty() ? QStringLiteral("пусто") : caption);
}

QString CellAccessibleDescription(const core::Cell& cell) {
  QStringList words;
  const bool filled = !cell.Caption.empty();
  if (filled && cell.Tag == 1) words << QStringLiteral("подсказка");
  if (filled && cell.FontColor == core::clWhite) words << QStringLiteral("вариант");
  if (cell.Color == core::clRed) words << QStringLiteral("ошибка");
  return words.join(QStringLiteral(", "));
}

void AnnounceCellChange(CellPanel* cell, const core::Cell& before, const QString& captionBefore) {
  // Nothing listens unless an assistive tool is there; the events would only cost.
  if (!QAccessible::isActive()) return;
  if (cell->ShownCaption() != captionBefore) {
    QAccessibleEvent event(cell, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  if (CellAccessibleDescription(cell->State()) != CellAccessibleDescription(before)) {
    QAccessibleEvent event(cell, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
  }
}

namespace {

constexpr QLatin1StringView kRightPressAction("RightPress");

bool RowAndColumn(const QObject* cell, int& row, int& col) {
  return core::CellFromPanelName(cell->objectName().toStdString(), row, col);
}

// The cell panels lying on the window's surface, row by row (index 9·(r−1) + c−1).
std::array<CellPanel*, 81> CellsOf(const QWidget* surface) {
  std::array<CellPanel*, 81> cells{};
  if (!surface) return cells;
  for (CellPanel* cell : surface->findChildren<CellPanel*>(Qt::FindDirectChildrenOnly)) {
    int row, col;
    if (RowAndColumn(cell, row, col)) cells[9 * (row - 1) + (col - 1)] = cell;
  }
  return cells;
}

// Whether a mouse could click the middle of w now: its window is on the screen and takes
// input (no modal window is open over it), and no other widget lies over w there. An
// action comes from outside the window system, so nothing else would keep it from where
// the mouse cannot go, such as the cells under the generator's overlay.
bool MouseReaches(QWidget* w) {
  if (!w->isVisible() || !w->isEnabled()) return false;
  QWidget* window = w->window();
  if (window->isMinimized()) return false;
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) return false;
  QWidget* hit = window->childAt(w->mapTo(window, w->rect().center()));
  return hit == w || w->isAncestorOf(hit);
}

// A press and a release of one button in the middle of w, as the window system delivers
// a click there.
void ClickAsTheMouseDoes(QWidget* w, Qt::MouseButton button) {
  if (!MouseReaches(w)) return;
  QPointer<QWidget> target(w);
  const QPointF local = QRectF(w->rect()).center();
  const QPointF global = w->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  if (!target) return;
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
}

// Panel1, the black panel the cells lie on: the board's table.
class BoardAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit BoardAccessible(QWidget* panel) : QAccessibleWidget(panel, QAccessible::Table) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QStringLiteral("Игровое поле");
    return QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  int childCount() const override { return 81; }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= 81) return nullptr;
    return QAccessible::queryAccessibleInterface(Cells()[index]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    const auto cells = Cells();
    for (int i = 0; i < 81; ++i)
      if (cells[i] && cells[i] == child->object()) return i;
    return -1;
  }
  // QAccessibleTableInterface; the cells are never selected.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (row < 0 || row >= 9 || column < 0 || column >= 9) return nullptr;
    return child(9 * row + column);
  }
  int selectedCellCount() const override { return 0; }
  QList<QAccessibleInterface*> selectedCells() const override { return {}; }
  QString columnDescription(int) const override { return {}; }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return 0; }
  int columnCount() const override { return 9; }
  int rowCount() const override { return 9; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override { return {}; }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int) const override { return false; }
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

 private:
  std::array<CellPanel*, 81> Cells() const { return CellsOf(widget()->parentWidget()); }
};

QAccessibleInterface* BoardOf(const QWidget* cell) {
  const QWidget* surface = cell->parentWidget();
  if (!surface) return nullptr;
  return QAccessible::queryAccessibleInterface(
      surface->findChild<BackingPanel*>(QStringLiteral("Panel1"), Qt::FindDirectChildrenOnly));
}

class CellAccessible : public QAccessibleWidget, public QAccessibleTableCellInterface {
 public:
  explicit CellAccessible(CellPanel* cell) : QAccessibleWidget(cell, QAccessible::Cell) {}

  QString text(QAccessible::Text t) const override {
    int row, col;
    if (t == QAccessible::Name && RowAndColumn(object(), row, col))
      return CellAccessibleName(row, col, Panel()->ShownCaption());
    if (t == QAccessible::Description) return CellAccessibleDescription(Panel()->State());
    return QAccessibleWidget::text(t);
  }
  QAccessibleInterface* parent() const override { return BoardOf(widget()); }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableCellInterface)
      return static_cast<QAccessibleTableCellInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  // The left click first: what a screen reader takes for the cell's own action.
  QStringList actionNames() const override { return {pressAction(), kRightPressAction}; }
  QString localizedActionName(const QString& name) const override {
    if (name == pressAction()) return QStringLiteral("Щелчок");
    if (name == kRightPressAction) return QStringLiteral("Правая кнопка");
    return QAccessibleWidget::localizedActionName(name);
  }
  QString localizedActionDescription(const QString& name) const override {
    if (name == pressAction())
      return QStringLiteral("Щелчок левой кнопкой: записать выбранную цифру или стереть");
    if (name == kRightPressAction)
      return QStringLiteral("Нажатие правой кнопки: сделать подсказку цифрой");
    return QAccessibleWidget::localizedActionDescription(name);
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) ClickAsTheMouseDoes(widget(), Qt::LeftButton);
    if (name == kRightPressAction) ClickAsTheMouseDoes(widget(), Qt::RightButton);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // QAccessibleTableCellInterface
  bool isSelected() const override { return false; }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override {
    int row, col;
    return RowAndColumn(object(), row, col) ? col - 1 : -1;
  }
  int rowIndex() const override {
    int row, col;
    return RowAndColumn(object(), row, col) ? row - 1 : -1;
  }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  CellPanel* Panel() const { return static_cast<CellPanel*>(widget()); }
};

// The window's surface: its children less the cells, which are the board's.
class SurfaceAccessible : public QAccessibleWidget {
 public:
  explicit SurfaceAccessible(QWidget* surface) : QAccessibleWidget(surface, QAccessible::Client) {}

  int childCount() const override { return static_cast<int>(Children().size()); }
  QAccessibleInterface* child(int index) const override { return Children().value(index); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return static_cast<int>(Children().indexOf(const_cast<QAccessibleInterface*>(child)));
  }
  // The topmost shown child under the point, as the mouse finds it.
  QAccessibleInterface* childAt(int x, int y) const override {
    const auto children = Children();
    for (auto it = children.crbegin(); it != children.crend(); ++it)
      if (!(*it)->state().invisible && (*it)->rect().contains(x, y)) return *it;
    return nullptr;
  }

 private:
  QList<QAccessibleInterface*> Children() const {
    QList<QAccessibleInterface*> children;
    for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
      QAccessibleInterface* c = QAccessibleWidget::child(i);
      if (c && !qobject_cast<CellPanel*>(c->object())) children << c;
    }
    return children;
  }
};

// A palette button: one of a group of ten of which exactly one is down.
class PaletteAccessible : public QAccessibleWidget {
 public:
  explicit PaletteAccessible(PaletteButton* button)
      : QAccessibleWidget(button, QAccessible::RadioButton) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const int digit = Button()->Digit();
      return digit == 0 ? QStringLiteral("Ластик") : QString::number(digit);
    }
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = Button()->isChecked();
    s.pressed = Button()->isDown();
    return s;
  }
  // Only a click: the toggle that Qt offers for a checkable button would put a button
  // down or up behind the game's back.
  QStringList actionNames() const override { return {pressAction()}; }
  QString localizedActionDescription(const QString& name) const override {
    if (name == pressAction()) return QStringLiteral("Выбрать");
    return QAccessibleWidget::localizedActionDescription(name);
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && MouseReaches(Button())) Button()->click();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  PaletteButton* Button() const { return static_cast<PaletteButton*>(widget()); }
};

// RxLabel1's small print, read as a label.
class ShadowLabelAccessible : public QAccessibleWidget {
 public:
  explicit ShadowLabelAccessible(ShadowLabel* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<ShadowLabel*>(widget())->Text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
  if (key == QLatin1String("CellPanel")) {
    if (auto* cell = qobject_cast<CellPanel*>(object)) return new CellAccessible(cell);
  } else if (key == QLatin1String("PaletteButton")) {
    if (auto* button = qobject_cast<PaletteButton*>(object)) return new PaletteAccessible(button);
  } else if (key == QLatin1String("BackingPanel")) {
    auto* panel = qobject_cast<BackingPanel*>(object);
    if (panel && panel->objectName() == QLatin1String("Panel1")) return new BoardAccessible(panel);
  } else if (key == QLatin1String("ClientArea")) {
    if (auto* surface = qobject_cast<ClientArea*>(object)) return new SurfaceAccessible(surface);
  } else if (key == QLatin1String("ShadowLabel")) {
    if (auto* label = qobject_cast<ShadowLabel*>(object)) return new ShadowLabelAccessible(label);
  }
  return nullptr;
}

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(Factory); }

}  // namespace app
