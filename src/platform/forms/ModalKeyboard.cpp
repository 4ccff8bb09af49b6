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

bool ModalKeepsKeyboard::Wanted() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

ModalKeepsKeyboard::ModalKeepsKeyboard() {
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ModalKeepsKeyboard::FocusChanged);
}

ModalKeepsKeyboard::~ModalKeepsKeyboard() {
    qApp->removeEventFilter(this);
}

bool ModalKeepsKeyboard::eventFilter(QObject* watched, QEvent* e) {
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

void ModalKeepsKeyboard::Reopen(QWidget* modal) {
    reopening_ = true;
    QWindow* window = modal->windowHandle();
    window->hide();
    window->show();
    reopening_ = false;
}

} // namespace forms
