// SPDX-License-Identifier: MIT
#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "CellPanel.h"
#include "Controls.h"
#include "Game.h"
#include "Spoken.h"
#include "Unit1.h"

namespace app {

namespace {

// The window's side of the bus for any object of it, if it has one.
Accessibility* OwnerOf(const QObject* o) {
  while (o && !o->isWidgetType()) o = o->parent();
  const auto* form =
      o ? qobject_cast<const TForm1*>(static_cast<const QWidget*>(o)->window()) : nullptr;
  return form ? form->Reader() : nullptr;
}

const TForm1* FormOf(const QWidget* w) { return qobject_cast<const TForm1*>(w->window()); }

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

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

namespace {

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

  // The core's words for the cell, from the game the window shows.
  QString text(QAccessible::Text t) const override {
    const TForm1* form = FormOf(widget());
    int row, col;
    if (form && RowAndColumn(object(), row, col)) {
      if (t == QAccessible::Name) return Text(core::spoken::CellName(form->Game(), row, col));
      if (t == QAccessible::Description)
        return Text(core::spoken::CellDescription(form->Game(), row, col));
    }
    return QAccessibleWidget::text(t);
  }
  // Focusable and, when current while the board has the keyboard, focused, only for
  // assistive tools; Qt's own focus stays where it is.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const Accessibility* reader = OwnerOf(object());
    if (!reader || !reader->ToolActive()) return s;
    s.focusable = true;
    s.focused = reader->Focused(object());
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

// The generator moves its progress bar some ninety times a game, each move an event on
// the bus. Orca 43 counts more than fifty waiting events a flood and then drops the
// notifications that wait among them, the new game's outcome too: the bar's moves reach
// the bus in tenths only. Qt hands an event to an update handler instead of the bus, so
// the handler steps aside to pass one on.
void PassToTheBus(QAccessibleEvent* event) {
  if (Accessibility* owner = OwnerOf(event->object()); owner && !owner->PassOn(event)) return;
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(PassToTheBus);
}

}  // namespace

void InstallAccessibility() {
  QAccessible::installFactory(Factory);
  QAccessible::installUpdateHandler(PassToTheBus);
}

Accessibility::Accessibility(TForm1* window)
    : QObject(window), window_(window), toolActive_(QAccessible::isActive()) {
  for (auto& [notice, iface] : notices_) {
    notice = new QObject(this);
    iface = new NoticeAccessible(notice, window);
    QAccessible::registerAccessibleInterface(iface);  // Qt's cache owns it
  }
  QAccessible::installActivationObserver(this);
  window->installEventFilter(this);
  // Whether the menus hold the keyboard is learnt from what they do.
  window->menuBar()->installEventFilter(this);
  for (QMenu* menu : window->menuBar()->findChildren<QMenu*>()) menu->installEventFilter(this);
}

Accessibility::~Accessibility() { QAccessible::removeActivationObserver(this); }

void Accessibility::Send(QAccessibleEvent& event) {
  if (sink_)
    sink_(&event);
  else
    QAccessible::updateAccessibility(&event);
}

bool Accessibility::PassOn(QAccessibleEvent* event) {
  if (event->type() != QAccessible::ValueChanged) return true;
  auto* bar = qobject_cast<QProgressBar*>(event->object());
  if (!bar) return true;
  const int tenth = bar->value() * 10 / std::max(1, bar->maximum() - bar->minimum());
  if (tenth == lastTenth_) return false;
  lastTenth_ = tenth;
  return true;
}

bool Accessibility::Focused(const QObject* cell) const {
  return toolActive_ && !holding_ && cell == window_->Cell(row_, col_) &&
         window_->isActiveWindow() && window_->BoardHasTheKeyboard();
}

QString Accessibility::CurrentWords() const {
  return Text(core::spoken::CellWords(window_->Game(), row_, col_));
}

void Accessibility::BoardShown() {
  if (holding_) return;
  const core::Board& board = window_->Game().Cells;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      auto& told = told_[9 * (r - 1) + (c - 1)];
      std::string name = core::spoken::CellName(board, r, c);
      std::string description = core::spoken::CellDescription(board, r, c, std::nullopt);
      // Nothing listens unless an assistive tool is there; the events would only cost.
      if (toolActive_ && name != told.first) {
        QAccessibleEvent event(window_->Cell(r, c), QAccessible::NameChanged);
        Send(event);
      }
      if (toolActive_ && description != told.second) {
        QAccessibleEvent event(window_->Cell(r, c), QAccessible::DescriptionChanged);
        Send(event);
      }
      told = {std::move(name), std::move(description)};
    }
}

void Accessibility::RunCommand(const std::function<void()>& run,
                               const std::function<std::string()>& outcome) {
  if (!toolActive_) {
    run();
    return;
  }
  // The cells' change events go first, each cell's once, and the news last: Orca 43 drops
  // a notification while fifty events wait behind it, and a focus event that arrives
  // while so many wait clears the queue of notifications. After the focus, the news
  // meets neither. A command chosen in a menu is the menu's end: its news says the rest.
  inMenus_ = false;
  holding_ = true;
  run();
  holding_ = false;
  BoardShown();
  Return(Text(outcome()));
}

void Accessibility::Focus() {
  if (!toolActive_ || !window_->isActiveWindow() || !window_->BoardHasTheKeyboard()) return;
  QAccessibleEvent event(window_->Cell(row_, col_), QAccessible::Focus);
  Send(event);
}

void Accessibility::Return(QString news) {
  if (!toolActive_) return;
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
  Show(CurrentWords());
}

void Accessibility::Announce(const QString& text) {
  if (!toolActive_) return;
  if (window_->isActiveWindow() && !away_)
    Show(text);
  else
    pending_ = text;
}

void Accessibility::Show(QString text) {
  pending_.clear();
  // A screen reader drops an event when a newer one of the same kind from the same object
  // waits behind it, so announcements close together come from different objects.
  next_ = (next_ + 1) % kNotices;
  notices_[next_].second->SetText(text);
  QAccessibleEvent event(notices_[next_].first, QAccessible::ObjectShow);
  Send(event);
}

void Accessibility::accessibilityActiveChanged(bool active) {
  toolActive_ = active;
  if (!active) return;
  // The bus hears of changes from the board as it is now.
  const bool held = std::exchange(holding_, false);
  toolActive_ = false;
  BoardShown();
  toolActive_ = true;
  holding_ = held;
  // A tool that comes while the game runs hears where it is.
  QTimer::singleShot(0, this, [this] { Return({}); });
}

void Accessibility::CheckMenus() {
  menusCheckDue_ = false;
  if (!toolActive_) return;
  if (window_->MenusHaveTheKeyboard()) {
    inMenus_ = true;
    return;
  }
  if (!inMenus_ || holding_ || !window_->BoardHasTheKeyboard()) return;
  // Left without a command: the player hears where the keys act now.
  inMenus_ = false;
  Focus();
  Announce(Text(core::spoken::BackOnTheBoard(window_->Game(), row_, col_)));
}

bool Accessibility::eventFilter(QObject* watched, QEvent* event) {
  if (!toolActive_) return false;
  if (watched != window_) {
    // The menu bar or a menu: whether they keep the keyboard is known once the event is
    // handled.
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        if (!menusCheckDue_) {
          menusCheckDue_ = true;
          QTimer::singleShot(0, this, [this] { CheckMenus(); });
        }
        break;
      default:
        break;
    }
    return false;
  }
  if (event->type() == QEvent::ShortcutOverride) {
    // Qt's bridge to the bus holds each key from the window system until the screen
    // reader has seen it, and then posts a copy (no time, no scan code), which Qt passes
    // through the shortcuts again. The menu bar meets Alt twice so, and the copy's release
    // turns its keyboard mode off as soon as the original turned it on: the menu bar keeps
    // the focus, highlights nothing and hands every key on to the board. The copy of an
    // Alt the window system gave is not the menu bar's.
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta) {
      if (key->timestamp() != 0 || key->nativeScanCode() != 0) {
        ++altCopiesDue_;
      } else if (altCopiesDue_ > 0) {
        --altCopiesDue_;
        return true;
      }
    }
  } else if (event->type() == QEvent::WindowDeactivate) {
    away_ = true;
  } else if (event->type() == QEvent::WindowActivate) {
    away_ = false;
    returnDue_ = true;
    // After the window system's own activation news, which a screen reader answers with
    // the window's title: the cell, then what waited for the window. Not again if a
    // board command has brought the focus back meanwhile: a focus event behind its news
    // makes a busy screen reader drop that news unspoken. Nor while a command still
    // runs, as when its dialog has just closed: its own news brings the focus back.
    QTimer::singleShot(0, this, [this] {
      if (returnDue_ && !holding_ && window_->isActiveWindow()) Return(pending_);
    });
  } else if (event->type() == QEvent::KeyPress) {
    // The keys are the board's only while it has the keyboard: under an open menu, the
    // menu bar or a box they are theirs, with a screen reader as without.
    if (!window_->BoardHasTheKeyboard()) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (Key(key)) return true;
    const QString text = key->text();
    if (text.size() == 1 && text.at(0).isDigit() && text.at(0).unicode() < 0x80 &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
      // The window takes the digit as always, here, so that the palette is announced
      // before whatever the next key does.
      static_cast<QObject*>(window_)->event(event);
      Announce(Text(core::spoken::ButtonDown(window_->Game().DownButton)));
      return true;
    }
  }
  return false;
}

bool Accessibility::Key(const QKeyEvent* event) {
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

void Accessibility::MoveTo(int row, int col) {
  row = std::clamp(row, 1, 9);
  col = std::clamp(col, 1, 9);
  if (row == row_ && col == col_) {
    // At the edge: nothing moves, and the player hears where the cell still is.
    Announce(CurrentWords());
    return;
  }
  row_ = row;
  col_ = col;
  // The focus alone: a screen reader says the cell's name and description once, or with
  // its full-row setting the row's names and then this cell's description, and every
  // name carries the cell's state.
  Focus();
}

void Accessibility::Press(Qt::MouseButton button) {
  CellPanel* cell = window_->Cell(row_, col_);
  if (!MouseReaches(cell)) return;
  const core::Board before = window_->Game().Cells;
  ClickAsTheMouseDoes(cell, button);
  Announce(Text(core::spoken::AfterClick(before, window_->Game(), row_, col_)));
}

}  // namespace app
