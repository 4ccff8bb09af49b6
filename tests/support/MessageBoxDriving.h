// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Driving the forms runtime's message boxes from a test: act on the first box
// that comes up, from inside its event loop; the button of an answer; the exit
// code of an End.
#include "platform/forms/MessageBox.h"
#include "platform/forms/Runtime.h"
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>

// Runs act on the first message box that comes up, from inside the event loop.
inline void WhenABoxShows(const std::function<void(forms::MessageBoxWindow*)>& act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* box = qobject_cast<forms::MessageBoxWindow*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(box);
    });
    timer->start(5);
}

// The button of a box that gives the answer a.
inline QPushButton* ButtonOf(forms::MessageBoxWindow* box, forms::Buttons buttons,
                             forms::Answer a) {
    return box->ButtonWidgets().value(forms::AnswersOf(buttons).indexOf(a));
}

inline int EndCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const forms::EndProgram& end) {
        return end.exitCode;
    }
    return -1;
}
