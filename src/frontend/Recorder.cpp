// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/Recorder.h"

#include <QFile>
#include <cstdio>
#include <variant>

namespace frontend {

namespace {

using namespace installlog;

// The three texts go into one arg call, so a "%1" inside a title or text is not taken for a place
// to fill. Only the box text is written as a pattern.
QString StepFor(const BoxEvent& e) {
    return QStringLiteral("box %1 title %2 text %3")
        .arg(e.answer, Recorder::Quoted(e.title), Recorder::Quoted(e.text, true));
}

QString StepFor(const PathDialogEvent& e) {
    QString step = QStringLiteral("path first ") + Recorder::Quoted(e.first);
    if (e.second)
        step += QStringLiteral(" second ") + Recorder::Quoted(*e.second);
    return step + ' ' + e.button;
}

// Every line starts out chosen: the step clicks the lines the person unmarked.
QString StepFor(const ChooseDialogEvent& e) {
    QString step = QStringLiteral("choose");
    // Lines are numbered from 0: with the second of three lines unmarked and the button OK, the
    // step is "choose 1 OK".
    for (qsizetype i = 0; i < e.lines.size(); ++i) {
        if (!ChooseDialogEvent::IsChosen(e.lines[i]))
            step += ' ' + QString::number(i);
    }
    return step + ' ' + e.button;
}

// Events nobody answers have no step.
template <typename Other> QString StepFor(const Other&) {
    // An overload for a concrete event type wins over this template, so a new event type records
    // nothing until it has its own StepFor.
    return QString();
}

} // namespace

// Defined here because the unique_ptr needs the full QFile type, which the header only declares.
Recorder::Recorder() = default;
Recorder::~Recorder() = default;

bool Recorder::Open(const QString& hostFile, const QString& header, QString* error) {
    auto file = std::make_unique<QFile>(hostFile);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error = file->errorString();
        return false;
    }
    const QByteArray text = header.toUtf8();
    // Flushing brings out a write error now. On failure file_ is not set, so WriteStep does
    // nothing.
    if (file->write(text) != text.size() || !file->flush()) {
        *error = file->errorString();
        return false;
    }
    file_ = std::move(file);
    fileName_ = hostFile;
    return true;
}

void Recorder::Watch(installlog::InstallLog& log) {
    // The callback holds this, so the recorder must live as long as the log can call it.
    log.Watch([this](const installlog::LogEvent& event) {
        const QString step = StepOf(event);
        if (!step.isEmpty())
            WriteStep(step);
    });
}

void Recorder::CancelPressed(int pump) {
    WriteStep(QStringLiteral("cancel after %1").arg(pump));
}

QString Recorder::Quoted(const QString& text, bool asPattern) {
    QString out = QStringLiteral("\"");
    // A quote inside is doubled: say "hi" becomes "say ""hi""".
    for (QChar c : text) {
        if (c == '"')
            out += QStringLiteral("\"\"");
        else if (asPattern && c.unicode() < 0x20)
            out += '?';
        else
            out += c;
    }
    return out + '"';
}

QString Recorder::StepOf(const installlog::LogEvent& event) {
    return std::visit([](const auto& e) { return StepFor(e); }, event);
}

// A record that cannot be written is said once; the install itself goes on.
void Recorder::WriteStep(const QString& line) {
    if (!file_ || failed_)
        return;
    const QByteArray text = line.toUtf8() + '\n';
    // Flushing after each step keeps the steps so far if the run breaks off.
    if (file_->write(text) == text.size() && file_->flush())
        return;
    failed_ = true;
    const QByteArray message = QStringLiteral("voksetup: the record %1 cannot be written: %2\n")
                                   .arg(fileName_, file_->errorString())
                                   .toLocal8Bit();
    std::fputs(message.constData(), stderr);
}

} // namespace frontend
