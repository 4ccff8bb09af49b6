// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/forms/WindowActivation.h"
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace forms {

namespace {

struct XConnection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    bool own = true; // false: the toolkit's connection, which stays open
    ~XConnection() {
        if (c && own)
            xcb_disconnect(c);
    }
};

// The connection the toolkit draws this application's windows on.
bool ToolkitConnection(XConnection& x) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    x.c = x11->connection();
    x.own = false;
    x.root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    return true;
}

bool Connect(XConnection& x, const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    x.c = xcb_connect(display.isEmpty() ? nullptr : name.constData(), nullptr);
    if (!x.c || xcb_connection_has_error(x.c))
        return false;
    x.root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    return true;
}

xcb_atom_t Atom(XConnection& x, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x.c, xcb_intern_atom(x.c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::optional<QByteArray> Property(XConnection& x, xcb_window_t w, xcb_atom_t property,
                                   xcb_atom_t type) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, w, property, type, 0, 1 << 16), nullptr);
    if (!reply || reply->type == XCB_ATOM_NONE) {
        std::free(reply);
        return std::nullopt;
    }
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

std::vector<xcb_window_t> TopLevelWindows(XConnection& x) {
    std::vector<xcb_window_t> windows;
    if (auto list = Property(x, x.root, Atom(x, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        const auto* ids = reinterpret_cast<const xcb_window_t*>(list->constData());
        windows.assign(ids, ids + list->size() / sizeof(xcb_window_t));
        return windows;
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr);
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    windows.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    return windows;
}

QString TitleOf(XConnection& x, xcb_window_t w) {
    if (auto utf8 = Property(x, w, Atom(x, "_NET_WM_NAME"), Atom(x, "UTF8_STRING")))
        return QString::fromUtf8(*utf8);
    if (auto latin = Property(x, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
        return QString::fromLatin1(*latin);
    return QString();
}

std::optional<xcb_window_t> FindByTitle(XConnection& x, const QString& title) {
    for (xcb_window_t w : TopLevelWindows(x)) {
        if (TitleOf(x, w) == title)
            return w;
    }
    return std::nullopt;
}

// The window manager's check window: the root names it and it names itself. A
// window manager that has gone may leave the root's property behind.
bool WindowManagerRuns(XConnection& x) {
    const xcb_atom_t check = Atom(x, "_NET_SUPPORTING_WM_CHECK");
    const auto checkWindowOf = [&](xcb_window_t w) {
        xcb_window_t found = XCB_WINDOW_NONE;
        const std::optional<QByteArray> value = Property(x, w, check, XCB_ATOM_WINDOW);
        if (value && value->size() >= qsizetype(sizeof found))
            std::memcpy(&found, value->constData(), sizeof found);
        return found;
    };
    const xcb_window_t wm = checkWindowOf(x.root);
    return wm != XCB_WINDOW_NONE && checkWindowOf(wm) == wm;
}

void SendToWindowManager(XConnection& x, xcb_window_t w, xcb_atom_t type,
                         std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = type;
    int i = 0;
    for (uint32_t d : data)
        event.data.data32[i++] = d;
    xcb_send_event(x.c, 0, x.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void Activate(XConnection& x, xcb_window_t w) {
    if (WindowManagerRuns(x)) {
        SendToWindowManager(x, w, Atom(x, "_NET_ACTIVE_WINDOW"), {1, XCB_CURRENT_TIME, 0});
    } else {
        xcb_map_window(x.c, w);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x.c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
}

// Restore: neither minimized nor maximized any more.
void Restore(XConnection& x, xcb_window_t w) {
    xcb_map_window(x.c, w);
    if (!WindowManagerRuns(x))
        return;
    constexpr uint32_t Remove = 0;
    SendToWindowManager(x, w, Atom(x, "_NET_WM_STATE"),
                        {Remove, Atom(x, "_NET_WM_STATE_MAXIMIZED_VERT"),
                         Atom(x, "_NET_WM_STATE_MAXIMIZED_HORZ"), 1});
    SendToWindowManager(x, w, Atom(x, "_NET_WM_STATE"),
                        {Remove, Atom(x, "_NET_WM_STATE_HIDDEN"), 0, 1});
}

} // namespace

bool WindowManagerRunning() {
    XConnection x;
    if (!ToolkitConnection(x))
        return true; // other platforms place their windows themselves
    return WindowManagerRuns(x);
}

namespace {

// Acts on the window of that title, then waits until the server has taken the
// requests, as the keys of the original were processed before it went on.
template <typename Act> bool OnWindowTitled(const QString& title, const QString& display, Act act) {
    XConnection x;
    if (!Connect(x, display))
        return false;
    const auto w = FindByTitle(x, title);
    if (!w)
        return false;
    act(x, *w);
    std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
    return true;
}

} // namespace

bool AppActivate(const QString& title, const QString& display) {
    return OnWindowTitled(title, display, Activate);
}

bool RestoreWindow(const QString& title, const QString& display) {
    return OnWindowTitled(title, display, Restore);
}

namespace {

bool Supported(XConnection& x, const char* name) {
    const auto list = Property(x, x.root, Atom(x, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (!list)
        return false;
    const xcb_atom_t wanted = Atom(x, name);
    const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list->constData());
    return std::find(atoms, atoms + list->size() / sizeof(xcb_atom_t), wanted) !=
           atoms + list->size() / sizeof(xcb_atom_t);
}

// The window manager reports device pixels; the toolkit places windows in
// logical ones, which are device pixels divided by the screen's ratio
// (QT_SCALE_FACTOR, a high-dpi screen).
std::optional<QMargins> ReportedExtents(XConnection& x, const QWidget* window) {
    const auto v = Property(x, xcb_window_t(window->winId()), Atom(x, "_NET_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL);
    if (!v || v->size() < 4 * int(sizeof(uint32_t)))
        return std::nullopt;
    const auto* d = reinterpret_cast<const uint32_t*>(v->constData());
    const qreal ratio = window->devicePixelRatioF() > 0 ? window->devicePixelRatioF() : 1.0;
    const auto logical = [ratio](uint32_t device) { return qRound(qreal(device) / ratio); };
    // left, right, top, bottom
    return QMargins(logical(d[0]), logical(d[2]), logical(d[1]), logical(d[3]));
}

} // namespace

namespace {

// The frame the window manager reports for another decorated window of this
// application that stands on the screen: what a window manager that
// estimates no frame for a dialog (metacity, from its hints) gives it all the
// same once it shows.
std::optional<QMargins> FrameOfAShownWindow(XConnection& x, const QWidget* besides) {
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == besides || !other->isVisible() ||
            (other->windowFlags() & Qt::FramelessWindowHint) ||
            !other->testAttribute(Qt::WA_WState_Created))
            continue;
        if (const auto reported = ReportedExtents(x, other); reported && !reported->isNull())
            return reported;
    }
    return std::nullopt;
}

} // namespace

QMargins FrameExtents(QWidget* window) {
    XConnection x;
    if (!window)
        return QMargins();
    if (!ToolkitConnection(x))
        return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (!WindowManagerRuns(x))
        return QMargins();
    const xcb_window_t w = xcb_window_t(window->winId());
    if (window->isVisible())
        if (const auto reported = ReportedExtents(x, window))
            return *reported;
    if (!Supported(x, "_NET_REQUEST_FRAME_EXTENTS"))
        return QMargins();
    // The estimate depends on the window's type and hints as they stand now.
    xcb_delete_property(x.c, w, Atom(x, "_NET_FRAME_EXTENTS"));
    SendToWindowManager(x, w, Atom(x, "_NET_REQUEST_FRAME_EXTENTS"), {});
    xcb_flush(x.c);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 500) {
        if (const auto estimate = ReportedExtents(x, window)) {
            // What the window manager sent with its answer (a configure
            // notice of the window as it stood) is taken now, before the
            // caller sizes the window.
            SyncWithDisplay();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (estimate->isNull() && !(window->windowFlags() & Qt::FramelessWindowHint))
                return FrameOfAShownWindow(x, window).value_or(*estimate);
            return *estimate;
        }
        // A window manager answers within a millisecond or so; each look is
        // one round trip to the server.
        QThread::usleep(100);
    }
    // No estimate in time (a busy window manager): a shown window's frame.
    if (!(window->windowFlags() & Qt::FramelessWindowHint))
        return FrameOfAShownWindow(x, window).value_or(QMargins());
    return QMargins();
}

namespace {

// The cursor theme's arrow as the toolkit loads it (libxcb-cursor, which the
// toolkit opens the same way), else the arrow of X's cursor font (left_ptr and
// its mask); made once per connection.
xcb_cursor_t ThemedArrow(XConnection& x) {
    using NewContext = int (*)(xcb_connection_t*, xcb_screen_t*, void**);
    using Load = xcb_cursor_t (*)(void*, const char*);
    using FreeContext = void (*)(void*);
    void* library = dlopen("libxcb-cursor.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return XCB_NONE;
    const auto newContext = reinterpret_cast<NewContext>(dlsym(library, "xcb_cursor_context_new"));
    const auto load = reinterpret_cast<Load>(dlsym(library, "xcb_cursor_load_cursor"));
    const auto freeContext =
        reinterpret_cast<FreeContext>(dlsym(library, "xcb_cursor_context_free"));
    xcb_cursor_t arrow = XCB_NONE;
    void* context = nullptr;
    if (newContext && load && freeContext &&
        newContext(x.c, xcb_setup_roots_iterator(xcb_get_setup(x.c)).data, &context) >= 0) {
        arrow = load(context, "left_ptr");
        freeContext(context);
    }
    return arrow; // the library stays loaded: the toolkit uses it too
}

xcb_cursor_t ArrowCursor(XConnection& x) {
    static xcb_connection_t* madeOn = nullptr;
    static xcb_cursor_t arrow = XCB_NONE;
    if (madeOn == x.c)
        return arrow;
    madeOn = x.c;
    arrow = ThemedArrow(x);
    if (arrow != XCB_NONE)
        return arrow;
    constexpr uint16_t LeftPtr = 68;
    const char name[] = "cursor";
    const xcb_font_t font = xcb_generate_id(x.c);
    xcb_open_font(x.c, font, uint16_t(sizeof name - 1), name);
    arrow = xcb_generate_id(x.c);
    xcb_create_glyph_cursor(x.c, arrow, font, font, LeftPtr, LeftPtr + 1, 0, 0, 0, 0xffff, 0xffff,
                            0xffff);
    xcb_close_font(x.c, font);
    return arrow;
}

} // namespace

void ShowArrowOver(QWidget* window) {
    XConnection x;
    if (!window || !window->testAttribute(Qt::WA_WState_Created) || !ToolkitConnection(x))
        return;
    const uint32_t cursor = ArrowCursor(x);
    xcb_change_window_attributes(x.c, xcb_window_t(window->winId()), XCB_CW_CURSOR, &cursor);
    xcb_flush(x.c);
}

void SyncWithDisplay() {
    XConnection x;
    if (ToolkitConnection(x))
        std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
}

} // namespace forms
