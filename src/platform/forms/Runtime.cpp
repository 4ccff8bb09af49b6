// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/forms/Runtime.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/ModalKeyboard.h"
#include "platform/forms/WindowActivation.h"
#include "platform/forms/WindowDecorations.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QSet>
#include <QStyleOption>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <utility>

namespace forms {

namespace {

constexpr double TwipsPerInch = 1440.0;
// Without a screen the runtime answers as a 96 dots-per-inch display does.
constexpr double FallbackTwipsPerPixel = 15.0;
constexpr int FallbackScreenWidthPixels = 800;
constexpr int FallbackScreenHeightPixels = 600;

QScreen* PrimaryScreen() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::primaryScreen()
               : nullptr;
}

// Counts a Qt frame of ours (event processing, a modal loop, a message box), so
// that End knows not to throw through it; also when the frame is left by an
// exception.
class QtFrame {
  public:
    explicit QtFrame(int& depth) : depth_(depth) { ++depth_; }
    ~QtFrame() { --depth_; }
    QtFrame(const QtFrame&) = delete;
    QtFrame& operator=(const QtFrame&) = delete;

  private:
    int& depth_;
};

// A box or a modal window opened from inside a pump (a click during the copy)
// runs a loop of its own: it paints as every window does outside the pumps,
// and the pump's pace holds again once it is closed.
class UnpacedWhileOpen {
  public:
    explicit UnpacedWhileOpen(bool& pacing)
        : pacing_(pacing), before_(std::exchange(pacing, false)) {}
    ~UnpacedWhileOpen() { pacing_ = before_; }
    UnpacedWhileOpen(const UnpacedWhileOpen&) = delete;
    UnpacedWhileOpen& operator=(const UnpacedWhileOpen&) = delete;

  private:
    bool& pacing_;
    bool before_;
};

// Ends a modal loop when its window is hidden.
class HideWatch : public QObject {
  public:
    explicit HideWatch(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide)
            loop_.quit();
        return false;
    }

  private:
    QEventLoop& loop_;
};

// The answer of a box that was closed because the program ends.
Answer EndingAnswer(Buttons buttons) {
    const QList<Answer> answers = AnswersOf(buttons);
    if (answers.contains(Answer::Cancel))
        return Answer::Cancel;
    if (answers.contains(Answer::No))
        return Answer::No;
    return answers.first();
}

} // namespace

QString IconName(Icon icon) {
    switch (icon) {
    case Icon::Critical:
        return QStringLiteral("critical");
    case Icon::Question:
        return QStringLiteral("question");
    case Icon::Exclamation:
        return QStringLiteral("exclamation");
    case Icon::Information:
        return QStringLiteral("information");
    case Icon::None:
        break;
    }
    return QStringLiteral("none");
}

QString ButtonsName(Buttons b) {
    switch (b) {
    case Buttons::OKCancel:
        return QStringLiteral("OKCancel");
    case Buttons::AbortRetryIgnore:
        return QStringLiteral("AbortRetryIgnore");
    case Buttons::YesNoCancel:
        return QStringLiteral("YesNoCancel");
    case Buttons::YesNo:
        return QStringLiteral("YesNo");
    case Buttons::RetryCancel:
        return QStringLiteral("RetryCancel");
    case Buttons::OK:
        break;
    }
    return QStringLiteral("OK");
}

QString AnswerName(Answer a) {
    switch (a) {
    case Answer::Cancel:
        return QStringLiteral("Cancel");
    case Answer::Abort:
        return QStringLiteral("Abort");
    case Answer::Retry:
        return QStringLiteral("Retry");
    case Answer::Ignore:
        return QStringLiteral("Ignore");
    case Answer::Yes:
        return QStringLiteral("Yes");
    case Answer::No:
        return QStringLiteral("No");
    case Answer::OK:
        break;
    }
    return QStringLiteral("OK");
}

QList<Answer> AnswersOf(Buttons b) {
    switch (b) {
    case Buttons::OKCancel:
        return {Answer::OK, Answer::Cancel};
    case Buttons::AbortRetryIgnore:
        return {Answer::Abort, Answer::Retry, Answer::Ignore};
    case Buttons::YesNoCancel:
        return {Answer::Yes, Answer::No, Answer::Cancel};
    case Buttons::YesNo:
        return {Answer::Yes, Answer::No};
    case Buttons::RetryCancel:
        return {Answer::Retry, Answer::Cancel};
    case Buttons::OK:
        break;
    }
    return {Answer::OK};
}

double TwipsPerPixelX() {
    QScreen* screen = PrimaryScreen();
    return screen ? TwipsPerInch / screen->logicalDotsPerInchX() : FallbackTwipsPerPixel;
}

double TwipsPerPixelY() {
    QScreen* screen = PrimaryScreen();
    return screen ? TwipsPerInch / screen->logicalDotsPerInchY() : FallbackTwipsPerPixel;
}

int TwipsToPixelsX(double twips) {
    return qRound(twips / TwipsPerPixelX());
}

int TwipsToPixelsY(double twips) {
    return qRound(twips / TwipsPerPixelY());
}

// ---- The runtime's look at Qt's events ---------------------------------------

namespace {

constexpr const char* NormalBoundsProperty = "vokNormalBounds";

} // namespace

// Paints at the pumps' pace, and maximises windows where no window manager does.
class Runtime::Events : public QObject {
  public:
    explicit Events(Runtime& r) : r_(r) {
        qApp->installEventFilter(this);
        if (ModalKeepsKeyboard::Wanted())
            modalKeyboard_ = std::make_unique<ModalKeepsKeyboard>();
        later_.setSingleShot(true);
        connect(&later_, &QTimer::timeout, this, [this] {
            if (!r_.pacing_)
                PaintAll();
        });
    }
    ~Events() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (!watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        switch (e->type()) {
        case QEvent::UpdateRequest:
            return PaintOrWait(w);
        case QEvent::Show:
            if (w->isWindow())
                AskForTitleBarButtons(w);
            [[fallthrough]];
        case QEvent::WindowStateChange:
            if (w->isWindow())
                KeepMaximised(w);
            return false;
        default:
            return false;
        }
    }

    // Inside a pump whose frame has not come, the window's painting waits.
    bool PaintOrWait(QWidget* w) {
        if (r_.pacing_ && !paintFrame_) {
            waiting_.insert(w, w);
            return true;
        }
        waiting_.remove(w);
        r_.ApplyChangesBeforePaint();
        painted_ = true;
        return false;
    }

    // A pump whose frame has come paints what waits from the pumps before.
    void StartPump() {
        paintFrame_ = r_.PaintDue();
        painted_ = false;
        if (paintFrame_ && !waiting_.isEmpty())
            PaintAll();
    }
    // What waits is painted by the next pump whose frame has come, or, when
    // the installer's code lets the event loop run instead, a frame later.
    void EndPump() {
        if (painted_)
            r_.Painted();
        if (!waiting_.isEmpty() && !later_.isActive())
            later_.start(Runtime::PaintIntervalMs);
    }
    void PaintAll() {
        r_.ApplyChangesBeforePaint();
        QSet<QWidget*> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                windows.insert(w);
        for (const QPointer<QWidget>& w : std::as_const(waiting_))
            if (w)
                windows.insert(w.data());
        waiting_.clear();
        for (QWidget* w : std::as_const(windows)) {
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(w, &request);
        }
        r_.Painted();
    }

    // Without a window manager nobody maximises a window: it takes the
    // screen's bounds itself, and its normal bounds back when restored.
    static void KeepMaximised(QWidget* w) {
        const QVariant normal = w->property(NormalBoundsProperty);
        const bool maximised = w->windowState() & Qt::WindowMaximized;
        if (maximised && !normal.isValid()) {
            if (QGuiApplication::platformName() != QLatin1String("xcb") || WindowManagerRunning())
                return;
            const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
            if (!screen)
                return;
            w->setProperty(NormalBoundsProperty, w->geometry());
            w->setGeometry(screen->geometry());
        } else if (!maximised && normal.isValid()) {
            w->setProperty(NormalBoundsProperty, QVariant());
            w->setGeometry(normal.toRect());
        }
    }

  private:
    Runtime& r_;
    std::unique_ptr<ModalKeepsKeyboard> modalKeyboard_;
    QHash<QWidget*, QPointer<QWidget>> waiting_;
    bool paintFrame_ = true;
    bool painted_ = false;
    QTimer later_;
};

namespace {

// The focused control shows its focus frame from the moment its window opens,
// as the system draws it, not only once the keyboard has moved the focus; a
// focused button shows the system's dotted frame inside its edge.
class FocusFramesStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (option && (option->state & State_HasFocus) &&
            !(option->state & State_KeyboardFocusChange)) {
            if (element == PE_FrameFocusRect) {
                QStyleOptionFocusRect framed;
                if (const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option))
                    framed = *focus;
                else
                    framed.QStyleOption::operator=(*option);
                framed.state |= State_KeyboardFocusChange;
                QProxyStyle::drawPrimitive(element, &framed, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != CE_PushButton || !button) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionButton framed = *button;
        if (framed.state & State_HasFocus)
            framed.state |= State_KeyboardFocusChange;
        QProxyStyle::drawControl(element, &framed, painter, widget);
        if (framed.state & State_HasFocus)
            DrawDottedFrame(painter, FocusFrameOf(framed.rect));
    }

  private:
    // Three pixels inside the button's edge.
    static QRect FocusFrameOf(const QRect& button) { return button.adjusted(4, 4, -5, -5); }
    // One-pixel dots, every other pixel, in the button's text colour.
    static void DrawDottedFrame(QPainter* painter, const QRect& r) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::black);
        for (int x = r.left(); x <= r.right(); x += 2) {
            painter->drawRect(x, r.top(), 1, 1);
            painter->drawRect(x, r.bottom(), 1, 1);
        }
        for (int y = r.top(); y <= r.bottom(); y += 2) {
            painter->drawRect(r.left(), y, 1, 1);
            painter->drawRect(r.right(), y, 1, 1);
        }
        painter->restore();
    }
};

void DrawFocusFramesAlways() {
    if (dynamic_cast<FocusFramesStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new FocusFramesStyle(QApplication::style()->name()));
}

} // namespace

Runtime::Runtime(QString commandLine, QString programDir)
    : commandLine_(std::move(commandLine)), programDir_(std::move(programDir)) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        DrawFocusFramesAlways();
        events_ = std::make_unique<Events>(*this);
    }
}

Runtime::~Runtime() {
    if (overrideCursorSet_ && PrimaryScreen())
        QGuiApplication::restoreOverrideCursor();
}

float Runtime::ScreenWidth() const {
    if (fixedWidth_ > 0)
        return fixedWidth_;
    QScreen* screen = PrimaryScreen();
    const int pixels = screen ? screen->size().width() : FallbackScreenWidthPixels;
    return static_cast<float>(pixels * TwipsPerPixelX());
}

float Runtime::ScreenHeight() const {
    if (fixedHeight_ > 0)
        return fixedHeight_;
    QScreen* screen = PrimaryScreen();
    const int pixels = screen ? screen->size().height() : FallbackScreenHeightPixels;
    return static_cast<float>(pixels * TwipsPerPixelY());
}

void Runtime::SetScreenSize(float widthTwips, float heightTwips) {
    const bool clear = widthTwips <= 0 || heightTwips <= 0;
    fixedWidth_ = clear ? 0 : widthTwips;
    fixedHeight_ = clear ? 0 : heightTwips;
}

bool Runtime::PaintDue() const {
    return !sincePaint_.isValid() || sincePaint_.elapsed() >= PaintIntervalMs;
}

void Runtime::Painted() {
    sincePaint_.start();
}

void Runtime::RefreshSoon(QWidget* control) {
    if (!events_ || !control)
        return;
    if (control->isWindow() || PaintDue())
        PaintNow();
}

void Runtime::PaintNow() {
    if (events_ && !pacing_)
        events_->PaintAll();
}

void Runtime::PaintExposedWindows() {
    if (!events_ || pacing_)
        return;
    {
        QtFrame frame(qtDepth_);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers);
    }
    PaintNow();
}

bool Runtime::ApplyBeforeNextPaint(QWidget* widget, ChangeBeforePaint* change) {
    if (!events_)
        return false;
    for (const WaitingChange& c : std::as_const(changesBeforePaint_))
        if (c.change == change && c.widget == widget)
            return true;
    changesBeforePaint_.append({widget, change});
    return true;
}

// A change applied here marks its widget for the painting that follows.
void Runtime::ApplyChangesBeforePaint() {
    const QList<WaitingChange> changes = std::exchange(changesBeforePaint_, {});
    for (const WaitingChange& c : changes)
        if (c.widget)
            c.change->ApplyBeforePaint();
}

void Runtime::SetMousePointer(MousePointer p) {
    PaintNow(); // a long step starts or ends
    pointer_ = p;
    if (!PrimaryScreen())
        return;
    if (p == MousePointer::Default) {
        if (overrideCursorSet_)
            QGuiApplication::restoreOverrideCursor();
        overrideCursorSet_ = false;
        return;
    }
    const QCursor cursor(p == MousePointer::Hourglass ? Qt::WaitCursor : Qt::ArrowCursor);
    if (overrideCursorSet_)
        QGuiApplication::changeOverrideCursor(cursor);
    else
        QGuiApplication::setOverrideCursor(cursor);
    overrideCursorSet_ = true;
}

bool Runtime::EventPassDue() const {
    return !sinceEventPass_.isValid() ||
           sinceEventPass_.nsecsElapsed() >= EventPassIntervalUs * 1000;
}

void Runtime::RunEventPass() {
    QtFrame frame(qtDepth_);
    if (events_)
        events_->StartPump();
    pacing_ = true;
    QCoreApplication::processEvents();
    pacing_ = false;
    if (events_)
        events_->EndPump();
    sinceEventPass_.start();
}

void Runtime::DoEvents(const QString& nameInHand) {
    if (InsideQt() && (endRequested_ || pendingFailure_))
        return;
    CheckEnd();
    if (QCoreApplication::instance() && EventPassDue())
        RunEventPass();
    ++pumps_;
    if (pumpHook_)
        pumpHook_(nameInHand);
    CheckEnd();
}

void Runtime::End(int exitCode) {
    if (!endRequested_) {
        endRequested_ = true;
        exitCode_ = exitCode;
    }
    if (!InsideQt())
        throw EndProgram{exitCode_};
    CloseModalLoops();
}

void Runtime::CheckEnd() {
    if (InsideQt())
        return;
    if (pendingFailure_) {
        std::exception_ptr failure = pendingFailure_;
        pendingFailure_ = nullptr;
        // The run stops with the failure; later checks end it as the failure did.
        endRequested_ = true;
        std::rethrow_exception(failure);
    }
    if (endRequested_)
        throw EndProgram{exitCode_};
}

void Runtime::RunHandler(const std::function<void()>& handler) {
    HandlerScope scope(*this);
    try {
        handler();
    } catch (const EndProgram& end) {
        End(end.exitCode);
    } catch (...) {
        if (!pendingFailure_)
            pendingFailure_ = std::current_exception();
        CloseModalLoops();
    }
}

void Runtime::CloseModalLoops() {
    for (QEventLoop* loop : loops_)
        loop->quit();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            dialog->reject();
    }
}

namespace {

// The window below a box that closed takes the input focus again: without a
// window manager nobody else gives it back (the focus would fall to the
// screen's root), and with one it is the window the box belonged to. Its
// activation is no change of the active form (OwnerActivation).
void GiveFocusBack(const QPointer<QWidget>& owner) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (!owner || !owner->isVisible() || (modal && modal != owner))
        return;
    owner->activateWindow();
}

} // namespace

Answer Runtime::ShowMessageBox(const QString& text, Buttons buttons, Icon icon,
                               const QString& title) {
    CheckEnd();
    if (endRequested_ || pendingFailure_)
        return EndingAnswer(buttons);
    UnpacedWhileOpen unpaced(pacing_);
    PaintNow(); // what the box is about stands on the screen as it is now
    QPointer<QWidget> owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    // The box is a child of its owner, which may go while it is open.
    QPointer<MessageBoxWindow> box = new MessageBoxWindow(text, buttons, icon, title, owner);
    OwnerActivation ownerActivation(owner, box);
    {
        QtFrame frame(qtDepth_);
        box->exec();
    }
    ownerActivation.BoxClosed();
    const std::optional<Answer> answered = box ? box->Answered() : std::nullopt;
    delete box.data();
    GiveFocusBack(owner);
    CheckEnd();
    if (endRequested_ || pendingFailure_ || !answered)
        return EndingAnswer(buttons);
    return *answered;
}

namespace {

void MakeApplicationModal(QWidget* window) {
    if (window->windowModality() != Qt::ApplicationModal) {
        // Modality takes effect only when the window is shown afresh.
        window->hide();
        window->setWindowModality(Qt::ApplicationModal);
    }
}

} // namespace

void Runtime::OpenModal(QWidget* window) {
    CheckEnd();
    if (!window || endRequested_ || pendingFailure_)
        return;
    UnpacedWhileOpen unpaced(pacing_);
    PaintNow();
    MakeApplicationModal(window);
    window->show();
    {
        QtFrame frame(qtDepth_);
        QCoreApplication::processEvents();
    }
    CheckEnd();
}

void Runtime::RunModal(QWidget* window) {
    CheckEnd();
    if (!window || endRequested_ || pendingFailure_)
        return;
    UnpacedWhileOpen unpaced(pacing_);
    PaintNow();
    MakeApplicationModal(window);
    QPointer<QWidget> guard(window);
    QEventLoop loop;
    HideWatch watch(loop);
    window->installEventFilter(&watch);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    loops_.append(&loop);
    {
        QtFrame frame(qtDepth_);
        while (guard && guard->isVisible() && !endRequested_ && !pendingFailure_)
            loop.exec();
    }
    loops_.removeOne(&loop);
    if (guard)
        guard->removeEventFilter(&watch);
    CheckEnd();
}

} // namespace forms
