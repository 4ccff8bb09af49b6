// SPDX-License-Identifier: GPL-3.0-or-later
// The forms layer's controls as real X windows (the test process's own display,
// under openbox), keys typed through XTEST.
#include "platform/forms/Controls.h"
#include "support/RealDisplay.h"
#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct ControlsOnDisplay : ::testing::Test {
    RealDisplay x = RealDisplay::OfThisProcess();
    forms::Runtime runtime{QString(), QString()};
    // Built from runtime, so it is declared after it: members are constructed in this order and
    // destroyed in reverse.
    forms::Form form{runtime};

    void SetUp() override {
        ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
        form.SetCaption("Controls on display");
        // In twips, 15 to a pixel: 6000 x 3000 makes a form of 400 x 200 pixels.
        form.Move(1500, 1500, 6000, 3000);
    }
    // The form has to be the active window before the control takes the focus, since typed keys go
    // to the window that has the X focus.
    void ShowAndFocus(forms::Control& control) {
        form.Show();
        form.widget()->activateWindow();
        ASSERT_TRUE(RealDisplay::WaitUntil([&] { return form.widget()->isActiveWindow(); }));
        control.SetFocus();
        QApplication::processEvents();
    }
    // Lets the typed keys arrive.
    void Settle() {
        // The condition never holds, so the full 300 ms pass; a wait that ended at the first key
        // would miss a repeated one.
        RealDisplay::WaitUntil([] { return false; }, 300);
    }
};

TEST_F(ControlsOnDisplay, AComboBoxRaisesEachTypedKeyOnce) {
    forms::ComboBox combo(form);
    combo.Move(300, 300, 3000, 300);
    std::vector<int> keys;
    combo.OnKeyPress = [&](int code) { keys.push_back(code); };
    ShowAndFocus(combo);
    x.Type("x");
    x.Key("Return");
    Settle();
    // Comparing the whole list catches a doubled key as well as a lost one.
    EXPECT_EQ(keys, (std::vector<int>{'x', 13}));
    EXPECT_EQ(combo.Text(), "x");
}

TEST_F(ControlsOnDisplay, EnterAndSpacePressTheFocusedButton) {
    forms::CommandButton button(form, "&Go");
    button.Move(300, 300, 1500, 375);
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    ShowAndFocus(button);
    x.Key("Return");
    Settle();
    // Counted after each key, so a double click from Return cannot hide a missing one from Space.
    EXPECT_EQ(clicks, 1);
    x.Key("space");
    Settle();
    EXPECT_EQ(clicks, 2);
}

} // namespace
