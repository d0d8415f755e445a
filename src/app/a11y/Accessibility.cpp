// SPDX-License-Identifier: MIT
#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "CellPanel.h"
#include "Controls.h"
#include "Game.h"
#include "Unit1.h"

namespace app {

namespace {
// Whether an assistive tool listens: the platform's answer when the accessibility is
// installed, then every change it reports to the activation observers (through which a
// test, too, tells the window that a tool has come).
bool toolActive = false;
ToolEventSink sink = nullptr;

void Send(QAccessibleEvent& event) {
  if (sink)
    sink(&event);
  else
    QAccessible::updateAccessibility(&event);
}
}  // namespace

bool AssistiveToolActive() { return toolActive; }

void SetToolEventSink(ToolEventSink s) { sink = s; }

QString CellAccessibleName(int row, int col, const QString& caption) {
  return QStringLiteral("Строка %1, столбец %2: %3")
      .arg(row)
      .arg(col)
      .arg(caption.isEmpty() ? QStringLiteral("пусто") : caption);
}

QString CellAccessibleDescription(const core::Cell& cell,
                                  const std::optional<std::string>& candidates) {
  QStringList words;
  const bool filled = !cell.Caption.empty();
  if (filled && cell.Tag == 1) words << QStringLiteral("подсказка");
  if (filled && cell.FontColor == core::clWhite) words << QStringLiteral("вариант");
  if (cell.Color == core::clRed) words << QStringLiteral("ошибка");
  if (candidates) {
    // The status line's words, less the blank after the last digit.
    QString digits = QString::fromStdString(*candidates).trimmed();
    words << (digits.isEmpty() ? QStringLiteral("нет вариантов")
                               : QString::fromUtf8(core::kCandidatesPrefix) + digits);
  }
  return words.join(QStringLiteral(", "));
}

namespace {

// The events of what changed of a cell's name and description since `before`.
void SendCellChange(CellPanel* cell, const core::Cell& before, const QString& captionBefore) {
  if (cell->ShownCaption() != captionBefore) {
    QAccessibleEvent event(cell, QAccessible::NameChanged);
    Send(event);
  }
  if (CellAccessibleDescription(cell->State()) != CellAccessibleDescription(before)) {
    QAccessibleEvent event(cell, QAccessible::DescriptionChanged);
    Send(event);
  }
}

constexpr QLatin1StringView kRightPressAction("RightPress");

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

// What a screen reader says of a cell: its name, then its description.
QString CellWords(CellPanel* cell) {
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(cell);
  if (!i) return {};
  const QString description = i->text(QAccessible::Description);
  return i->text(QAccessible::Name) +
         (description.isEmpty() ? QString() : QStringLiteral(", ") + description);
}

// The notification that carries announcements: a plain object of the window, so no
// widget tree lists it and nothing paints it; a screen reader speaks it when it is shown.
class NoticeAccessible : public QAccessibleObject {
 public:
  NoticeAccessible(QObject* notice, QWidget* window) : QAccessibleObject(notice), window_(window) {}
  void SetText(const QString& text) { text_ = text; }

  QAccessibleInterface* parent() const override {
    return window_ ? QAccessible::queryAccessibleInterface(window_) : nullptr;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? text_ : QString();
  }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override { return {}; }

 private:
  QPointer<QWidget> window_;
  QString text_;
};

// The board's current cell, the keys that work it and the announcements, all for
// assistive tools alone: while none is active, every key passes as before.
class CurrentCell : public QObject, public QAccessible::ActivationObserver {
 public:
  explicit CurrentCell(TForm1* window);
  ~CurrentCell() override { QAccessible::removeActivationObserver(this); }

  int Row() const { return row_; }
  int Col() const { return col_; }
  bool IsCurrent(const QObject* cell) const { return cell == window_->Cell(row_, col_); }
  // Sends the focus event of the current cell, if the window is active.
  void Focus();
  // Spoken now if the window is active; else once it is, after the focus event.
  void Announce(const QString& text);
  // The focus back to the current cell, news told, and the cell's words; once the window
  // is active if it is not yet.
  void Return(QString news);

  // While a board command runs, the cells' change events wait (Hold) and are sent before
  // its outcome is told (Release), each cell's once, from the first state it changed from.
  void HoldChanges() { holding_ = true; }
  bool Hold(CellPanel* cell, const core::Cell& before, const QString& captionBefore) {
    if (holding_) held_.try_emplace(cell, before, captionBefore);
    return holding_;
  }
  void Release() {
    holding_ = false;
    for (const auto& [cell, was] : std::exchange(held_, {}))
      SendCellChange(cell, was.first, was.second);
  }

  bool eventFilter(QObject* watched, QEvent* event) override;
  void accessibilityActiveChanged(bool active) override;

 private:
  bool Key(const QKeyEvent* event);
  void MoveTo(int row, int col);
  void Press(Qt::MouseButton button);
  void Show(QString text);

  static constexpr int kNotices = 4;
  TForm1* window_;
  std::array<std::pair<QObject*, NoticeAccessible*>, kNotices> notices_{};
  int next_ = 0;
  int row_ = 1, col_ = 1;
  QString pending_;  // said once the window is active again
  // The window lost the activation and has not had it back from the window system yet,
  // though Qt may call it active again as soon as a modal window closes.
  bool away_ = false;
  // The window was activated and the focus has not come back to the current cell since.
  bool returnDue_ = false;
  bool holding_ = false;
  std::map<CellPanel*, std::pair<core::Cell, QString>> held_;
};

// The window's current cell, if it has one.
CurrentCell* CurrentCellIn(const QWidget* window) {
  if (!window) return nullptr;
  for (QObject* o : window->children())
    if (auto* c = dynamic_cast<CurrentCell*>(o)) return c;
  return nullptr;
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
    if (t == QAccessible::Description) return CellAccessibleDescription(Panel()->State(), Shown());
    return QAccessibleWidget::text(t);
  }
  // Focusable and, when current in the active window, focused, only for assistive tools;
  // Qt's own focus stays where it is.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (!AssistiveToolActive()) return s;
    const CurrentCell* current = CurrentCellIn(widget()->window());
    s.focusable = current != nullptr;
    s.focused = current && current->IsCurrent(object()) && widget()->isActiveWindow();
    return s;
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
  // The candidates the status line lists over this cell, worked out now.
  std::optional<std::string> Shown() const {
    const auto* form = qobject_cast<const TForm1*>(widget()->window());
    int row, col;
    if (!form || !form->Game().NHintsChecked || !Panel()->State().Caption.empty() ||
        !RowAndColumn(object(), row, col))
      return std::nullopt;
    std::string candidates;
    form->Game().GetCandidates(row, col, candidates);
    return candidates;
  }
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

CurrentCell::CurrentCell(TForm1* window) : QObject(window), window_(window) {
  for (auto& [notice, iface] : notices_) {
    notice = new QObject(this);
    iface = new NoticeAccessible(notice, window);
    QAccessible::registerAccessibleInterface(iface);  // Qt's cache owns it
  }
  QAccessible::installActivationObserver(this);
  window->installEventFilter(this);
}

void CurrentCell::Focus() {
  if (!AssistiveToolActive() || !window_->isActiveWindow()) return;
  QAccessibleEvent event(window_->Cell(row_, col_), QAccessible::Focus);
  Send(event);
}

void CurrentCell::Return(QString news) {
  if (!AssistiveToolActive()) return;
  // A screen reader that meets a window's activation with a queue of events behind it
  // drops the notifications that wait there: the news follows the activation.
  if (!window_->isActiveWindow() || away_) {
    pending_ = news;
    return;
  }
  // A screen reader that comes back to the board reads the current cell's whole row: the
  // news and then the cell's own words follow.
  returnDue_ = false;
  Focus();
  if (!news.isEmpty()) Show(news);
  Show(CellWords(window_->Cell(row_, col_)));
}

void CurrentCell::Announce(const QString& text) {
  if (!AssistiveToolActive()) return;
  if (window_->isActiveWindow() && !away_)
    Show(text);
  else
    pending_ = text;
}

void CurrentCell::Show(QString text) {
  pending_.clear();
  // A screen reader drops an event when a newer one of the same kind from the same object
  // waits behind it, so announcements close together come from different objects.
  next_ = (next_ + 1) % kNotices;
  notices_[next_].second->SetText(text);
  QAccessibleEvent event(notices_[next_].first, QAccessible::ObjectShow);
  Send(event);
}

void CurrentCell::accessibilityActiveChanged(bool active) {
  // A tool that comes while the game runs hears where it is.
  if (active) QTimer::singleShot(0, this, [this] { Return({}); });
}

bool CurrentCell::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || !AssistiveToolActive()) return false;
  if (event->type() == QEvent::WindowDeactivate) {
    away_ = true;
  } else if (event->type() == QEvent::WindowActivate) {
    away_ = false;
    returnDue_ = true;
    // After the window system's own activation news, which a screen reader answers with
    // the window's title: the cell, then what waited for the window. Not again if a
    // board command has brought the focus back meanwhile: a focus event behind its news
    // makes a busy screen reader drop that news unspoken.
    QTimer::singleShot(0, this, [this] {
      if (returnDue_ && window_->isActiveWindow()) Return(pending_);
    });
  } else if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (Key(key)) return true;
    const QString text = key->text();
    if (text.size() == 1 && text.at(0).isDigit() && text.at(0).unicode() < 0x80 &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
      // The window takes the digit as always, here, so that the palette is announced
      // before whatever the next key does.
      static_cast<QObject*>(window_)->event(event);
      const int down = window_->Game().DownButton;
      Announce(down == 0 ? QStringLiteral("Выбран ластик")
                         : QStringLiteral("Выбрана цифра %1").arg(down));
      return true;
    }
  }
  return false;
}

bool CurrentCell::Key(const QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool plain = mods == Qt::NoModifier;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (!plain) return false;
      MoveTo(row_ + (event->key() == Qt::Key_Down) - (event->key() == Qt::Key_Up),
             col_ + (event->key() == Qt::Key_Right) - (event->key() == Qt::Key_Left));
      return true;
    case Qt::Key_Home:
    case Qt::Key_End: {
      const int edge = event->key() == Qt::Key_Home ? 1 : 9;
      if (plain)
        MoveTo(row_, edge);
      else if (mods == Qt::ControlModifier)
        MoveTo(edge, edge);
      else
        return false;
      return true;
    }
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (plain)
        Press(Qt::LeftButton);
      else if (mods == Qt::ShiftModifier)
        Press(Qt::RightButton);
      else
        return false;
      return true;
    default:
      return false;
  }
}

void CurrentCell::MoveTo(int row, int col) {
  row = std::clamp(row, 1, 9);
  col = std::clamp(col, 1, 9);
  if (row == row_ && col == col_) {
    // At the edge: nothing moves, and the player hears where the cell still is.
    Announce(CellWords(window_->Cell(row_, col_)));
    return;
  }
  const bool newRow = row != row_;
  row_ = row;
  col_ = col;
  Focus();
  // Up and Down make a screen reader read the whole row by default, the new cell among
  // the others: its own words follow, so they come last either way.
  if (newRow) Announce(CellWords(window_->Cell(row_, col_)));
}

void CurrentCell::Press(Qt::MouseButton button) {
  CellPanel* cell = window_->Cell(row_, col_);
  if (!MouseReaches(cell)) return;
  ClickAsTheMouseDoes(cell, button);
  Announce(CellWords(cell));
}

// The cells that hold a digit of the player's or the puzzle's (trial ones only, if so
// asked); a hint mark is the board's suggestion, not a digit written.
int Filled(const core::Board& b, bool trialOnly) {
  int n = 0;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const core::Cell& x = b(r, c);
      if (!x.Caption.empty() && x.Tag != 1 && (!trialOnly || x.FontColor == core::clWhite)) ++n;
    }
  return n;
}

QString Outcome(const TForm1* window, BoardCommand command, const core::Board& before) {
  const core::Board& now = window->Game().Cells;
  const bool changed = !(now == before);
  switch (command) {
    case BoardCommand::New:
      if (Filled(now, false) == 0) return QStringLiteral("Новая игра: пустое поле");
      if (!changed) return QStringLiteral("Новая игра не начата");
      return QStringLiteral("Новая игра, цифр на поле: %1").arg(Filled(now, false));
    case BoardCommand::Open:
      return changed ? QStringLiteral("Открыта сохранённая игра")
                     : QStringLiteral("Поле не изменилось");
    case BoardCommand::Solve:
      return QStringLiteral("Заполнено клеток: %1, осталось пустых: %2")
          .arg(Filled(now, false) - Filled(before, false))
          .arg(81 - Filled(now, false));
    case BoardCommand::Accept:
      return QStringLiteral("Принято вариантов: %1").arg(Filled(before, true));
    case BoardCommand::Cancel:
      return QStringLiteral("Удалено вариантов: %1").arg(Filled(before, true) - Filled(now, true));
    case BoardCommand::Hints:
      return window->Game().NHintsChecked ? QStringLiteral("Подсказки включены")
                                          : QStringLiteral("Подсказки выключены");
  }
  return {};
}

// The generator moves its progress bar some ninety times a game, each move an event on
// the bus. Orca 43 counts more than fifty waiting events a flood and then drops the
// notifications that wait among them, the new game's outcome too: the bar's moves reach
// the bus in tenths only. Qt hands an event to an update handler instead of the bus, so
// the handler steps aside to pass one on.
void PassToTheBus(QAccessibleEvent* event) {
  if (event->type() == QAccessible::ValueChanged) {
    if (auto* bar = qobject_cast<QProgressBar*>(event->object())) {
      static QPointer<QProgressBar> last;
      static int lastTenth = -1;
      const int tenth = bar->value() * 10 / std::max(1, bar->maximum() - bar->minimum());
      if (last == bar && tenth == lastTenth) return;
      last = bar;
      lastTenth = tenth;
    }
  }
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(PassToTheBus);
}

}  // namespace

void InstallAccessibility() {
  QAccessible::installFactory(Factory);
  QAccessible::installUpdateHandler(PassToTheBus);
  struct Activity : QAccessible::ActivationObserver {
    Activity() {
      toolActive = QAccessible::isActive();
      QAccessible::installActivationObserver(this);
    }
    void accessibilityActiveChanged(bool active) override { toolActive = active; }
  };
  static Activity activity;  // first of the observers, so the others read it up to date
}

void InstallCurrentCell(TForm1* window) {
  if (!CurrentCellIn(window)) new CurrentCell(window);
}

std::pair<int, int> CurrentCellOf(const TForm1* window) {
  const CurrentCell* c = CurrentCellIn(window);
  return c ? std::pair{c->Row(), c->Col()} : std::pair{0, 0};
}

void AnnounceCellChange(CellPanel* cell, const core::Cell& before, const QString& captionBefore) {
  // Nothing listens unless an assistive tool is there; the events would only cost.
  if (!AssistiveToolActive()) return;
  CurrentCell* current = CurrentCellIn(cell->window());
  if (current && current->Hold(cell, before, captionBefore)) return;
  SendCellChange(cell, before, captionBefore);
}

void RunBoardCommand(TForm1* window, BoardCommand command, const std::function<void()>& run) {
  CurrentCell* current = AssistiveToolActive() ? CurrentCellIn(window) : nullptr;
  if (!current) {
    run();
    return;
  }
  // The cells' change events go first, each cell's once, and the news last: Orca 43 drops
  // a notification while fifty events wait behind it, and a focus event that arrives
  // while so many wait clears the queue of notifications. After the focus, the news
  // meets neither.
  const core::Board before = window->Game().Cells;
  current->HoldChanges();
  run();
  current->Release();
  current->Return(Outcome(window, command, before));
}

}  // namespace app
