// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/forms/WindowDecorations.h"
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace forms {

namespace {

// The Motif window manager hints (MwmUtil.h).
enum : uint32_t {
    // The function bits and the decoration bits are separate sets that don't line up: minimise is
    // bit 3 among the functions but bit 5 among the decorations, so HintsOf sets each in its own
    // field.
    HintsFunctions = 1u << 0,
    HintsDecorations = 1u << 1,
    FunctionResize = 1u << 1,
    FunctionMove = 1u << 2,
    FunctionMinimize = 1u << 3,
    FunctionMaximize = 1u << 4,
    FunctionClose = 1u << 5,
    DecorBorder = 1u << 1,
    DecorResizeHandle = 1u << 2,
    DecorTitle = 1u << 3,
    DecorMenu = 1u << 4,
    DecorMinimize = 1u << 5,
    DecorMaximize = 1u << 6,
};

// Sent to the X server as it lies in memory, as five 32-bit items, so the order, the width and the
// number of fields must match the property and the count AskForTitleBarButtons passes.
struct MotifHints {
    uint32_t flags = HintsFunctions | HintsDecorations;
    uint32_t functions = FunctionMove;
    uint32_t decorations = DecorBorder;
    uint32_t inputMode = 0;
    uint32_t status = 0;
};

MotifHints HintsOf(const QWidget* window) {
    const Qt::WindowFlags flags = window->windowFlags();
    // A window whose minimum and maximum sizes are equal has a fixed size, so it gets neither a
    // resize handle nor, further down, a maximise button.
    const bool resizable = window->minimumSize() != window->maximumSize();
    MotifHints h;
    if (resizable) {
        h.functions |= FunctionResize;
        h.decorations |= DecorResizeHandle;
    }
    if (flags & Qt::WindowTitleHint)
        h.decorations |= DecorTitle;
    if (flags & Qt::WindowSystemMenuHint)
        h.decorations |= DecorMenu;
    if (flags & Qt::WindowMinimizeButtonHint) {
        h.functions |= FunctionMinimize;
        h.decorations |= DecorMinimize;
    }
    if ((flags & Qt::WindowMaximizeButtonHint) && resizable) {
        h.functions |= FunctionMaximize;
        h.decorations |= DecorMaximize;
    }
    if (flags & Qt::WindowCloseButtonHint)
        h.functions |= FunctionClose;
    return h;
}

// The 0 asks the server to create the atom if it doesn't exist yet. The call waits for the reply,
// which is ours to free; a failed request gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

void AskForTitleBarButtons(QWidget* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !window || !window->isWindow() ||
        (window->windowFlags() & Qt::FramelessWindowHint) || window->windowType() == Qt::Popup ||
        window->windowType() == Qt::ToolTip)
        return;
    xcb_connection_t* c = x11->connection();
    const xcb_atom_t motif = Atom(c, "_MOTIF_WM_HINTS");
    const MotifHints hints = HintsOf(window);
    // The property's type is the same atom as its name, and any earlier value is replaced whole.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), motif, motif, 32,
                        5, &hints);
    // The request would otherwise wait in the connection's buffer, perhaps until after the window
    // manager has read the hints.
    xcb_flush(c);
}

} // namespace forms
