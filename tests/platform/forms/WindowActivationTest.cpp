// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/forms/WindowActivation.h"
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// An X server of the test's own, with no window manager.
class WindowActivationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Xvfb picks a free display and writes its number.
        server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        // A machine without Xvfb skips these tests, while a server that starts but can't be
        // reached fails them. TearDown runs after a skip too, with c still null.
        if (!server.waitForStarted(5000))
            GTEST_SKIP() << "Xvfb is not available";
        // Waits for a whole line, as the number may arrive in pieces; it gives up when 10 seconds
        // pass with nothing new or the server ends.
        while (!server.canReadLine() && server.waitForReadyRead(10000)) {
        }
        // A line of "99" becomes the display name ":99".
        display = ":" + QString::fromLatin1(server.readLine()).trimmed();
        // Up to 50 tries, 100 ms apart, and the first good connection ends the loop.
        for (int i = 0; i < 50 && !c; ++i) {
            QThread::msleep(100);
            xcb_connection_t* attempt = xcb_connect(display.toLatin1().constData(), nullptr);
            // xcb_connect gives back a connection object even when it fails, so the error must be
            // asked for and the failed object released as well.
            if (xcb_connection_has_error(attempt))
                xcb_disconnect(attempt);
            else
                c = attempt;
        }
        ASSERT_NE(c, nullptr) << "Xvfb did not answer";
    }
    void TearDown() override {
        if (c)
            xcb_disconnect(c);
        server.terminate();
        server.waitForFinished(5000);
    }
    xcb_window_t CreateUnmapped(const char* title) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(std::strlen(title)), title);
        // Requests wait in this connection's buffer. Without the flush the server might not know
        // the window when the code under test looks for it over a connection of its own.
        xcb_flush(c);
        return w;
    }
    bool Mapped(xcb_window_t w) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        // The reply is null if the request failed, which counts as not mapped. The caller owns the
        // reply and frees it.
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }
    QString display;
    QProcess server;
    xcb_connection_t* c = nullptr;
};

TEST_F(WindowActivationTest, RestoresTheWindowOfThatTitleOnly) {
    const xcb_window_t progman = CreateUnmapped("Program Manager");
    // Its title begins with the whole of the wanted one, so a match by prefix would be caught.
    const xcb_window_t other = CreateUnmapped("Program Manager 2");
    EXPECT_FALSE(Mapped(progman));
    EXPECT_TRUE(forms::AppActivate("Program Manager", display));
    EXPECT_TRUE(forms::RestoreWindow("Program Manager", display));
    EXPECT_TRUE(Mapped(progman));
    EXPECT_FALSE(Mapped(other));
}

TEST_F(WindowActivationTest, NoWindowOfThatTitle) {
    CreateUnmapped("File Manager");
    EXPECT_FALSE(forms::AppActivate("Program Manager", display));
    EXPECT_FALSE(forms::RestoreWindow("Program Manager", display));
}

// A plain TEST without the fixture, so no server is started for it; the display named is one where
// none is expected to answer.
TEST(WindowActivation, NoDisplay) {
    EXPECT_FALSE(forms::AppActivate("Program Manager", ":987"));
    EXPECT_FALSE(forms::RestoreWindow("Program Manager", ":987"));
}

} // namespace
