// SPDX-License-Identifier: GPL-3.0-or-later
// One answer to "does a window manager run?" on the display this process draws
// on (openbox here): its check window must name itself, so a property a window
// manager left behind on the root counts as none.
#include "platform/forms/WindowActivation.h"
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

class RootCheckProperty {
  public:
    RootCheckProperty() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        c_ = x11 ? x11->connection() : nullptr;
        if (!c_)
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        atom_ = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        original_ = Get();
    }
    ~RootCheckProperty() {
        if (c_ && original_ != XCB_WINDOW_NONE)
            Set(original_);
    }
    bool OnX() const { return c_ != nullptr && atom_ != XCB_ATOM_NONE; }
    xcb_window_t Original() const { return original_; }

    // A window of ours that names no check window itself.
    xcb_window_t NewWindow() {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }
    void Set(xcb_window_t w) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom_, XCB_ATOM_WINDOW, 32, 1, &w);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); // a round trip
    }

  private:
    xcb_window_t Get() {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root_, atom_, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t w = XCB_WINDOW_NONE;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&w, xcb_get_property_value(reply), sizeof w);
        std::free(reply);
        return w;
    }
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
    xcb_window_t original_ = XCB_WINDOW_NONE;
};

TEST(WindowManagerRunning, ACheckWindowThatDoesNotNameItselfIsNoWindowManager) {
    RootCheckProperty check;
    ASSERT_TRUE(check.OnX());
    ASSERT_NE(check.Original(), xcb_window_t(XCB_WINDOW_NONE)) << "openbox runs here";
    EXPECT_TRUE(forms::WindowManagerRunning());

    check.Set(check.NewWindow()); // what a window manager that has gone leaves behind
    EXPECT_FALSE(forms::WindowManagerRunning());

    check.Set(check.Original());
    EXPECT_TRUE(forms::WindowManagerRunning());
}

} // namespace
