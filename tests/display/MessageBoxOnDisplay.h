// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes shown in-process on the test's own display (tests/display):
// waiting for the window manager to take windows, and acting on a box once it
// stands framed and focused.
#include "platform/forms/MessageBox.h"
#include "support/RealDisplay.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The window manager frames a window shown now: it has finished starting (a
// window mapped while it starts may stay unmanaged, so the probe is shown
// afresh each second).
inline bool WindowManagerTakesWindows() {
    for (int attempt = 0; attempt < 15; ++attempt) {
        QWidget probe;
        probe.setWindowTitle("probe");
        probe.resize(50, 50);
        probe.show();
        const bool framed = RealDisplay::WaitUntil(
            [&] { return probe.frameGeometry().size() != probe.size(); }, 1000);
        probe.hide();
        if (framed)
            return true;
    }
    return false;
}

// Runs act on the first box once it stands framed, focused and centred on the
// display (or, not centred, after 3 s more); a box that does not come up
// within 15 s is closed as a failure.
inline void WhenABoxIsUp(RealDisplay& x, const std::function<void(forms::MessageBoxWindow*)>& act) {
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    auto upFor = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, upFor, act, &x] {
        auto* box = qobject_cast<forms::MessageBoxWindow*>(QApplication::activeModalWidget());
        const bool up = box && box->isVisible() && box->frameGeometry().size() != box->size() &&
                        x.Focused() == box->winId() && QApplication::activeWindow() == box &&
                        box->windowHandle() && box->windowHandle()->isExposed();
        if (up && !upFor->isValid())
            upFor->start();
        const QPoint screenCentre(x.ScreenSize().width() / 2, x.ScreenSize().height() / 2);
        const bool centred =
            up &&
            (x.Frame(XWindow{uint32_t(box->winId())}).center() - screenCentre).manhattanLength() <=
                3;
        const bool ready = up && (centred || upFor->elapsed() > 3000);
        if (!ready && clock->elapsed() < 15000)
            return;
        timer->stop();
        timer->deleteLater();
        if (ready) {
            act(box);
            return;
        }
        ADD_FAILURE() << "no box came up on the display";
        if (box)
            box->reject();
    });
    timer->start(20);
}
