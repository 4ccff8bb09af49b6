// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/forms/ModalKeyboard.h"
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace forms {

namespace {

// The modal window itself or a window of its own (a list that drops down).
bool BelongsTo(const QWindow* focused, const QWidget* modal) {
    for (const QWindow* w = focused; w; w = w->parent() ? w->parent() : w->transientParent())
        if (w == modal->windowHandle())
            return true;
    return false;
}

bool PersonsInput(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::MouseButtonPress ||
           type == QEvent::MouseButtonDblClick;
}

} // namespace

// Through Xwayland too: the compositor is the X window manager there, and it
// gives a window that opens the keyboard whatever its hints say.
bool ModalKeepsKeyboard::Wanted() {
    const QString platform = QGuiApplication::platformName();
    return platform.startsWith(QLatin1String("wayland")) ||
           (platform == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

namespace {

constexpr int WatchTickMs = 100;
// How long after it shows a modal window is watched, and how long it may wait
// for the keyboard the compositor gives a window that opens.
constexpr int WatchForMs = 3000;
constexpr int FirstKeysWithinMs = 1000;

} // namespace

ModalKeepsKeyboard::ModalKeepsKeyboard() {
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ModalKeepsKeyboard::FocusChanged);
    watch_.setInterval(WatchTickMs);
    connect(&watch_, &QTimer::timeout, this, &ModalKeepsKeyboard::Look);
}

ModalKeepsKeyboard::~ModalKeepsKeyboard() {
    qApp->removeEventFilter(this);
}

bool ModalKeepsKeyboard::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->isModal() && !reopening_)
            Watch(w);
    }
    if (PersonsInput(e->type()) && watched->isWidgetType()) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && static_cast<QWidget*>(watched)->window() == modal)
            answeredModal_ = modal;
    }
    return false;
}

void ModalKeepsKeyboard::FocusChanged(QWindow* focused) {
    QWidget* modal = QApplication::activeModalWidget();
    if (reopening_ || !modal || !modal->isVisible() || !modal->windowHandle() ||
        QApplication::activePopupWidget())
        return;
    if (focused) {
        // A window of this program that the modal window blocks.
        if (!BelongsTo(focused, modal))
            Reopen(modal);
        return;
    }
    // Another program's window took the keyboard from a modal window nobody
    // has answered yet: taken back once.
    if (answeredModal_ == modal || reclaimedModal_ == modal)
        return;
    reclaimedModal_ = modal;
    Reopen(modal);
}

void ModalKeepsKeyboard::Watch(QWidget* modal) {
    watched_ = modal;
    watchedHadKeys_ = false;
    shown_.start();
    watch_.start();
}

// The watched window lost the keyboard to another program (or never had it):
// taken back once, unless the person has answered in it already.
void ModalKeepsKeyboard::Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!watched_ || modal != watched_ || !modal->isVisible() || shown_.elapsed() > WatchForMs ||
        answeredModal_ == modal || reclaimedModal_ == modal) {
        watch_.stop();
        return;
    }
    const QWindow* focused = QGuiApplication::focusWindow();
    if (focused) {
        watchedHadKeys_ |= BelongsTo(focused, modal);
        return;
    }
    if (!watchedHadKeys_ && shown_.elapsed() < FirstKeysWithinMs)
        return;
    reclaimedModal_ = modal;
    watch_.stop();
    Reopen(modal);
}

void ModalKeepsKeyboard::Reopen(QWidget* modal) {
    reopening_ = true;
    QWindow* window = modal->windowHandle();
    window->hide();
    window->show();
    reopening_ = false;
}

} // namespace forms
