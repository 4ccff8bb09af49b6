// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real X display of the test's own: Xvfb on a free display number, a window
// manager on it when asked (openbox, or metacity where the tier runs under it:
// VOK_OWN_DISPLAY=metacity), keys typed and clicks made through XTEST (xdotool), windows
// found by title, their properties and outer frames read back, screenshots.
// Both servers end when the object goes.
//
//   RealDisplay x(RealDisplay::WithWindowManager);   // or WithoutWindowManager,
//                                                    // WithOpenbox, WithMetacity
//   x.WindowManager();                                // "openbox", "metacity" or ""
//   ASSERT_TRUE(x.Started()) << x.Problem();
//   QProcess app;
//   app.setProcessEnvironment(x.Environment());     // DISPLAY, QT_QPA_PLATFORM=xcb
//   app.start(VOKSETUP_EXE, {...});
//   const auto dialog = x.WaitForWindow("VokandConsultation  Setup",
//                                       [](const XWindow& w) { return w.width < 600; });
//   ASSERT_TRUE(dialog);
//   x.Type("C:\\PROG");  x.Key("Tab");  x.Key("Return");  x.Click(100, 200);
//   x.MovePointer(5, 5);  x.DoubleClick(100, 200);
//   x.Atoms(*dialog, "_NET_WM_ALLOWED_ACTIONS");     // {"_NET_WM_ACTION_CLOSE", ...}
//   x.Cardinals(*dialog, "_MOTIF_WM_HINTS");         // the five numbers
//   x.TransientFor(*dialog);                         // the owner's window id, or 0
//   x.Frame(*dialog);                                 // outer rectangle, title bar included
//   const QImage shot = x.Screenshot();               // the whole screen
//   x.Minimize(*dialog);  x.RequestClose(*dialog);    // what the title-bar buttons ask
//
// In-process tests: tests/display runs its executable on a display of its own
// (TestMain starts one with openbox when VOK_OWN_DISPLAY is set), so widgets
// shown there are real X windows; RealDisplay::OfThisProcess() reaches it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

// A top-level window of a client as the display shows it. x, y, width and
// height are its inside (the client window), in root coordinates.
struct XWindow {
    uint32_t id = 0;
    QString title;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    QRect Inside() const { return QRect(x, y, width, height); }
};

class RealDisplay {
  public:
    // WithWindowManager: the tier's window manager (metacity when VOK_OWN_DISPLAY
    // names it, else openbox).
    enum Manager { WithoutWindowManager, WithWindowManager, WithOpenbox, WithMetacity };

    // dpi: the screen's resolution as the server reports it (a high-dpi
    // screen: 192), else the server's own.
    explicit RealDisplay(Manager manager, QSize screen = QSize(1024, 768), int dpi = 0)
        : screen_(screen), dpi_(dpi) {
        if (manager == WithWindowManager)
            manager = TiersWindowManager();
        if (StartServer() && manager != WithoutWindowManager)
            StartWindowManager(manager == WithMetacity ? "metacity" : "openbox");
    }
    // The window manager the real-display tier runs under.
    static Manager TiersWindowManager() {
        return qgetenv("VOK_OWN_DISPLAY") == "metacity" ? WithMetacity : WithOpenbox;
    }
    // The window manager started here ("openbox", "metacity"), or "" for none
    // (also for the display of this process, see OfThisProcess).
    QString WindowManager() const { return wmName_; }
    static QString TiersWindowManagerName() {
        return TiersWindowManager() == WithMetacity ? "metacity" : "openbox";
    }
    // The display TestMain started for this process (DISPLAY as it stands).
    static RealDisplay OfThisProcess() { return RealDisplay(qEnvironmentVariable("DISPLAY")); }
    // An X server someone else started (a compositor's Xwayland).
    static RealDisplay Existing(const QString& name) { return RealDisplay(name); }

    ~RealDisplay() {
        if (c_)
            xcb_disconnect(c_);
        for (QProcess* p : {wm_, server_}) {
            if (!p)
                continue;
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
            delete p;
        }
    }
    RealDisplay(const RealDisplay&) = delete;
    RealDisplay& operator=(const RealDisplay&) = delete;
    RealDisplay(RealDisplay&& o) noexcept { *this = std::move(o); }
    RealDisplay& operator=(RealDisplay&& o) noexcept {
        std::swap(c_, o.c_);
        std::swap(root_, o.root_);
        std::swap(server_, o.server_);
        std::swap(wm_, o.wm_);
        std::swap(wmName_, o.wmName_);
        std::swap(name_, o.name_);
        std::swap(problem_, o.problem_);
        std::swap(screen_, o.screen_);
        std::swap(dpi_, o.dpi_);
        return *this;
    }

    bool Started() const { return c_ != nullptr && problem_.isEmpty(); }
    QString Problem() const { return problem_; }
    QString Name() const { return name_; } // ":N"
    bool HasWindowManager() { return !Cardinals(root_, "_NET_SUPPORTING_WM_CHECK").empty(); }

    // The environment a program needs to show its windows here.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        return env;
    }

    // ---- input through XTEST -------------------------------------------------------
    // Key names as xdotool knows them: "Return", "Tab", "space", "Escape",
    // "alt+c", "ctrl+a", "shift+Tab"; each is pressed and released.
    bool Key(const QString& keys) { return Xdotool({"key", "--delay", "40", keys}); }
    // A key held down until KeyUp (a held Space shows a pressed button).
    bool KeyDown(const QString& key) { return Xdotool({"keydown", key}); }
    bool KeyUp(const QString& key) { return Xdotool({"keyup", key}); }
    bool Type(const QString& text) { return Xdotool({"type", "--delay", "25", text}); }
    // A left click at a point of the screen. xdotool's mousemove --sync waits
    // for the pointer to move, which it never does when it stands there already
    // (a second click on the same button): then it only clicks.
    bool Click(int x, int y) {
        if (PointerAt() == QPoint(x, y))
            return Xdotool({"click", "1"});
        return Xdotool(
            {"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"});
    }
    QPoint PointerAt() {
        xcb_query_pointer_reply_t* r =
            xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        const QPoint at = r ? QPoint(r->root_x, r->root_y) : QPoint(-1, -1);
        std::free(r);
        return at;
    }
    bool Click(QPoint p) { return Click(p.x(), p.y()); }
    // The pointer moved there, no button pressed (without waiting to see it
    // move: it may stand there already).
    bool MovePointer(int x, int y) {
        return Xdotool({"mousemove", QString::number(x), QString::number(y)});
    }
    // Two left clicks at a point, as quick as a person's double-click.
    bool DoubleClick(int x, int y) {
        return Xdotool({"mousemove", "--sync", QString::number(x), QString::number(y), "click",
                        "--repeat", "2", "--delay", "80", "1"});
    }

    // ---- windows ---------------------------------------------------------------------
    // Every window of that exact title, mapped or not, outermost first.
    std::vector<XWindow> Windows(const QString& title) {
        std::vector<XWindow> found;
        Collect(root_, title, found);
        return found;
    }
    // Waits until a viewable window of that title (and, when given, for which
    // pick is true) shows; std::nullopt after timeoutMs.
    std::optional<XWindow> WaitForWindow(const QString& title,
                                         const std::function<bool(const XWindow&)>& pick = {},
                                         int timeoutMs = 15000) {
        std::optional<XWindow> result;
        WaitUntil(
            [&] {
                for (const XWindow& w : Windows(title))
                    if (w.viewable && (!pick || pick(w))) {
                        result = w;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return result;
    }
    // The window read afresh (place, size, viewable).
    std::optional<XWindow> Refreshed(const XWindow& w) {
        XWindow now = w;
        if (!Describe(w.id, now))
            return std::nullopt;
        return now;
    }
    // The outer rectangle: the window manager's frame where there is one (the
    // root's child that holds the window), else the window itself.
    QRect Frame(const XWindow& w) {
        uint32_t top = w.id;
        for (;;) {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr);
            if (!tree)
                break;
            const uint32_t parent = tree->parent;
            std::free(tree);
            if (parent == root_ || parent == 0)
                break;
            top = parent;
        }
        XWindow outer;
        return Describe(top, outer) ? outer.Inside() : QRect();
    }
    // The window that has the input focus, or 0.
    uint32_t Focused() {
        xcb_get_input_focus_reply_t* r =
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const uint32_t w = r ? r->focus : 0;
        std::free(r);
        return w;
    }

    // ---- properties ----------------------------------------------------------------------
    std::vector<uint32_t> Cardinals(uint32_t window, const char* property) {
        const QByteArray raw = Raw(window, property);
        std::vector<uint32_t> values(size_t(raw.size()) / 4);
        if (!values.empty())
            std::memcpy(values.data(), raw.constData(), values.size() * 4);
        return values;
    }
    std::vector<uint32_t> Cardinals(const XWindow& w, const char* property) {
        return Cardinals(w.id, property);
    }
    // An ATOM list property by names ("_NET_WM_STATE", "_NET_WM_ALLOWED_ACTIONS").
    QStringList Atoms(const XWindow& w, const char* property) {
        QStringList names;
        for (uint32_t atom : Cardinals(w.id, property))
            names << AtomName(atom);
        return names;
    }
    uint32_t TransientFor(const XWindow& w) {
        const std::vector<uint32_t> v = Cardinals(w.id, "WM_TRANSIENT_FOR");
        return v.empty() ? 0 : v.front();
    }
    uint32_t Root() const { return root_; }

    // ---- what the title-bar buttons ask ------------------------------------------------
    // Minimise (ICCCM: WM_CHANGE_STATE to IconicState), as a window manager's
    // minimise button or xdotool windowminimize does.
    void Minimize(const XWindow& w) { SendToRoot(w.id, Atom("WM_CHANGE_STATE"), {3, 0, 0, 0, 0}); }
    // Close: asked of the window manager where one runs (_NET_CLOSE_WINDOW, as
    // its close button does), else WM_DELETE_WINDOW to the window itself.
    void RequestClose(const XWindow& w) {
        if (HasWindowManager()) {
            SendToRoot(w.id, Atom("_NET_CLOSE_WINDOW"), {XCB_CURRENT_TIME, 2, 0, 0, 0});
            return;
        }
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w.id;
        e.type = Atom("WM_PROTOCOLS");
        e.data.data32[0] = Atom("WM_DELETE_WINDOW");
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, w.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

    // ---- pixels ------------------------------------------------------------------------------
    QImage Screenshot() { return Grab(QRect(QPoint(0, 0), ScreenSize())); }
    QImage Grab(const QRect& area) {
        const QRect r = area & QRect(QPoint(0, 0), ScreenSize());
        if (r.isEmpty())
            return QImage();
        xcb_get_image_reply_t* img = xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(r.x()), int16_t(r.y()),
                          uint16_t(r.width()), uint16_t(r.height()), ~0u),
            nullptr);
        if (!img)
            return QImage();
        QImage out(r.size(), QImage::Format_RGB32);
        const uint8_t* data = xcb_get_image_data(img);
        const int stride = xcb_get_image_data_length(img) / r.height();
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(out.scanLine(y), data + y * stride, size_t(r.width()) * 4);
        std::free(img);
        return out;
    }
    QSize ScreenSize() const { return screen_; }

    // ---- waiting
    // --------------------------------------------------------------------------------- Polls until
    // done() is true (true) or timeoutMs pass (false); lets this process's own events run
    // meanwhile.
    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (done())
                return true;
            if (clock.elapsed() > timeoutMs)
                return false;
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
    }

  private:
    explicit RealDisplay(const QString& existing) : name_(existing) {
        if (!Connect())
            problem_ = "cannot connect to the display " + existing;
    }

    bool StartServer() {
        server_ = new QProcess;
        // -displayfd 1: the server picks a free number and writes it to stdout.
        QStringList arguments = {"-displayfd",
                                 "1",
                                 "-screen",
                                 "0",
                                 QString("%1x%2x24").arg(screen_.width()).arg(screen_.height()),
                                 "-nolisten",
                                 "tcp",
                                 "-noreset"};
        if (dpi_ > 0)
            arguments << "-dpi" << QString::number(dpi_);
        server_->start("Xvfb", arguments);
        QByteArray number;
        WaitUntil(
            [&] {
                server_->waitForReadyRead(50);
                number += server_->readAllStandardOutput();
                return number.contains('\n') || server_->state() == QProcess::NotRunning;
            },
            10000);
        if (!number.contains('\n')) {
            problem_ =
                "Xvfb did not start: " + QString::fromLocal8Bit(server_->readAllStandardError());
            return false;
        }
        name_ = ":" + QString::fromLatin1(number.trimmed());
        if (!Connect()) {
            problem_ = "cannot connect to the new display " + name_;
            return false;
        }
        return true;
    }

    void StartWindowManager(const QString& name) {
        wm_ = new QProcess;
        wmName_ = name;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name_);
        wm_->setProcessEnvironment(env);
        if (name == "metacity") {
            // Its settings from the defaults, not from a dconf of the user's.
            env.insert("GSETTINGS_BACKEND", "memory");
            wm_->setProcessEnvironment(env);
            // Its warnings (a deprecated option, dialogs transient for Qt's
            // leader window) say nothing about the program under test.
            wm_->setStandardOutputFile(QProcess::nullDevice());
            wm_->setStandardErrorFile(QProcess::nullDevice());
            wm_->start("metacity", {"--no-composite", "--sm-disable"});
        } else {
            wm_->start("openbox", {"--sm-disable"});
        }
        if (!WaitUntil([&] { return HasWindowManager(); }, 10000))
            problem_ = name + " did not start on " + name_;
    }

    bool Connect() {
        const QByteArray display = name_.toLocal8Bit();
        c_ = xcb_connect(display.constData(), nullptr);
        if (!c_ || xcb_connection_has_error(c_)) {
            if (c_)
                xcb_disconnect(c_);
            c_ = nullptr;
            return false;
        }
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = s->root;
        screen_ = QSize(s->width_in_pixels, s->height_in_pixels);
        return true;
    }

    bool Xdotool(QStringList arguments) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name_);
        p.setProcessEnvironment(env);
        p.start("xdotool", arguments);
        return p.waitForFinished(20000) && p.exitCode() == 0;
    }

    uint32_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const uint32_t atom = r ? r->atom : 0;
        std::free(r);
        return atom;
    }

    QString AtomName(uint32_t atom) {
        xcb_get_atom_name_reply_t* r =
            xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
        if (!r)
            return QString();
        const QString name =
            QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
        std::free(r);
        return name;
    }

    QByteArray Raw(uint32_t window, const char* property) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
            nullptr);
        if (!r)
            return QByteArray();
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(r)),
                               xcb_get_property_value_length(r));
        std::free(r);
        return value;
    }

    QString Title(uint32_t window) {
        const QByteArray utf8 = Raw(window, "_NET_WM_NAME");
        return utf8.isEmpty() ? QString::fromLatin1(Raw(window, "WM_NAME"))
                              : QString::fromUtf8(utf8);
    }

    bool Describe(uint32_t window, XWindow& w) {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const bool ok = g && t && a;
        if (ok) {
            w.id = window;
            w.x = t->dst_x;
            w.y = t->dst_y;
            w.width = g->width;
            w.height = g->height;
            w.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        }
        std::free(g);
        std::free(t);
        std::free(a);
        return ok;
    }

    void Collect(uint32_t parent, const QString& title, std::vector<XWindow>& found) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const std::vector<uint32_t> ids(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
        for (uint32_t id : ids) {
            XWindow w;
            if (Title(id) == title && Describe(id, w)) {
                w.title = title;
                found.push_back(w);
            }
            Collect(id, title, found);
        }
    }

    void SendToRoot(uint32_t window, uint32_t type, std::initializer_list<uint32_t> data) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = type;
        int i = 0;
        for (uint32_t d : data)
            e.data.data32[i++] = d;
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

    xcb_connection_t* c_ = nullptr;
    uint32_t root_ = 0;
    QProcess* server_ = nullptr;
    QProcess* wm_ = nullptr;
    QString wmName_;
    QString name_;
    QString problem_;
    QSize screen_;
    int dpi_ = 0;
};
