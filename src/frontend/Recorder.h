// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --record: the answers a person gives, written as a response file that
// replays the run. It takes the install log's box and dialog events as they
// come and writes one step for each, flushed as it goes.
#include "log/InstallLog.h"
#include <QString>
#include <memory>

class QFile;

namespace frontend {

class Recorder {
  public:
    Recorder();
    ~Recorder();
    // False when the file cannot be created or written; error says why.
    bool Open(const QString& hostFile, const QString& header, QString* error);
    void Watch(installlog::InstallLog& log);
    // The main window's Cancel was pressed during the given event pump.
    void CancelPressed(int pump);

    // A text as a quoted text of a response file. In a box-text pattern a
    // control character (the line break) stands as "?", which matches it.
    static QString Quoted(const QString& text, bool asPattern = false);
    // The step that answers this logged event; empty for other events.
    static QString StepOf(const installlog::LogEvent& event);

  private:
    void WriteStep(const QString& line);

    std::unique_ptr<QFile> file_;
    QString fileName_;
    bool failed_ = false;
};

} // namespace frontend
