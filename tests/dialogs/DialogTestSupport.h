// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the dialog tests share: the install log read back, and a person who
// answers message boxes by clicking their first button.
#include "platform/forms/MessageBox.h"
#include "support/LoggedEvents.h"
#include "support/TestPlatform.h"
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <vector>

// The install log of a TestPlatform, written into its temporary folder.
struct LogFile {
    QString path;
    explicit LogFile(TestPlatform& tp) : path(tp.root.path() + "/install.log") {
        tp.log.Open(path);
    }
    std::vector<QJsonObject> Events(const QString& kind) const { return LoggedEvents(path, kind); }
};

// Clicks the first button of every message box that opens while it lives,
// remembering each box's title and text.
class BoxClicker {
  public:
    struct Seen {
        QString title, text;
    };
    BoxClicker() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { ClickOpenBox(); });
        timer_.start(10);
    }
    const std::vector<Seen>& seen() const { return seen_; }

  private:
    void ClickOpenBox() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<forms::MessageBoxWindow*>(w);
            if (!box || !box->isVisible())
                continue;
            seen_.push_back({box->windowTitle(), box->Text()});
            box->ButtonWidgets().front()->click();
            return;
        }
    }
    QTimer timer_;
    std::vector<Seen> seen_;
};

// A top-level window of the given object name that is shown.
inline QWidget* ShownWindow(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

inline QString LineBreakText() {
    return QString(QChar(10)) + QChar(13);
}
