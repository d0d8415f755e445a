// SPDX-License-Identifier: MIT
// Typed digits select palette buttons; a digit key pressed with Ctrl, Alt or the logo
// key held types nothing and selects nothing.
#include <ostream>

#include "WidgetTest.h"

namespace wt {
namespace {

struct KeyCase {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers mods;
  int selected;  // the palette button down afterwards; 5 is the one down before
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DigitKey : public MainWindow, public testing::WithParamInterface<KeyCase> {};

TEST_P(DigitKey, SelectsOnlyWhenItTypesTheDigit) {
  Open();
  Type(form.get(), '5');
  ASSERT_TRUE(Button(5)->isChecked());

  // The key event as the window system gives it: the digit as its text, whatever is held.
  Key(form.get(), GetParam().key, GetParam().mods);

  const int want = GetParam().selected;
  EXPECT_TRUE(Button(want)->isChecked());
  for (int d = 0; d <= 9; ++d) {
    if (d != want) {
      EXPECT_FALSE(Button(d)->isChecked()) << "button " << d;
    }
  }
  EXPECT_EQ(game().SelectedDigit, want);
  EXPECT_EQ(game().DownButton, want);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DigitKey,
    testing::Values(
        KeyCase{"Digit1", Qt::Key_1, Qt::NoModifier, 1},
        KeyCase{"Digit9", Qt::Key_9, Qt::NoModifier, 9},
        KeyCase{"Digit0SelectsTheEraser", Qt::Key_0, Qt::NoModifier, 0},
        KeyCase{"KeypadDigit7", Qt::Key_7, Qt::KeypadModifier, 7},
        KeyCase{"KeypadDigit0", Qt::Key_0, Qt::KeypadModifier, 0},
        // Layouts that put the digits on the shifted level type them with Shift.
        KeyCase{"ShiftedDigit3", Qt::Key_3, Qt::ShiftModifier, 3},
        KeyCase{"CtrlDigit0", Qt::Key_0, Qt::ControlModifier, 5},
        KeyCase{"CtrlDigit1", Qt::Key_1, Qt::ControlModifier, 5},
        KeyCase{"CtrlDigit9", Qt::Key_9, Qt::ControlModifier, 5},
        KeyCase{"AltDigit2", Qt::Key_2, Qt::AltModifier, 5},
        KeyCase{"LogoKeyDigit3", Qt::Key_3, Qt::MetaModifier, 5},
        KeyCase{"CtrlAltDigit4", Qt::Key_4, Qt::ControlModifier | Qt::AltModifier, 5},
        KeyCase{"CtrlShiftDigit6", Qt::Key_6, Qt::ControlModifier | Qt::ShiftModifier, 5},
        KeyCase{"CtrlKeypadDigit1", Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier, 5},
        KeyCase{"AltKeypadDigit8", Qt::Key_8, Qt::AltModifier | Qt::KeypadModifier, 5}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wt
