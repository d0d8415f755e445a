// SPDX-License-Identifier: MIT
// The new-game dialog belongs to the main window, and the player always gets back to a
// modal window from the main window, whatever a window manager did to it.
#include "WidgetTest.h"

#include <QPushButton>

namespace wt {
namespace {

using ModalWindow = MainWindow;

TEST_F(ModalWindow, TheDialogBelongsToTheMainWindowAndComesBackWhenItIsActivated) {
  // The window with the dialog it makes itself, as the program has it.
  form = std::make_unique<TForm1>(random, dir.path() + "/");
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

  bool seen = false;
  ModalAnswerer answer({[&](QWidget* w) {
    auto* dialog = qobject_cast<TForm2*>(w);
    ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
    seen = true;
    EXPECT_EQ(dialog->parentWidget(), form.get());
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), form->windowHandle());
    const Qt::WindowFlags f = dialog->windowFlags();
    EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));

    // A window manager minimises the dialog on its own and gives the main window the
    // activation; the main window hands it back to the dialog.
    dialog->showMinimized();
    ASSERT_TRUE(dialog->isMinimized());
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isMinimized() && dialog->isActiveWindow(); }))
        << "minimised " << dialog->isMinimized() << ", active " << dialog->isActiveWindow();
    EXPECT_TRUE(dialog->isVisible());
    MouseClick(dialog->BitBtn2(), Qt::LeftButton);  // "Отмена"
  }});
  Type(form.get(), 'n', Qt::ControlModifier);
  ASSERT_EQ(answer.Answered(), 1);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace wt
