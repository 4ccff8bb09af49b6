/*
 * Writes down the answers given during a run as steps in the wording that the response-file parser
 * reads. Watch registers a callback with the install log; StepOf turns a box event, or an event of
 * one of the two dialog forms it knows, into a line, and WriteStep appends it. CancelPressed adds
 * its step directly, without an event. Steps are dropped until Open has succeeded and again after
 * a write has failed. The callback holds a pointer to this object, so the Recorder must live as
 * long as the log may call it.
 */
#include "platform/answers/Recorder.h"

#include "platform/answers/InstallLog.h"
#include <QFile>
#include <QJsonArray>
#include <cstdio>

namespace answers {

namespace {

// The lead of a list line that was chosen; ChooseLine in the run report tests for the same five
// characters.
constexpr QLatin1StringView ChosenMark("  X  ");

QString BoxStep(const QJsonObject& e) {
    // The three texts go in through one arg call, so a "%2" inside a title is not taken for a
    // placeholder.
    return QStringLiteral("box %1 title %2 text %3")
        .arg(e["answer"].toString(), Recorder::Quoted(e["title"].toString()),
             Recorder::Quoted(e["text"].toString(), true));
}

QString PathStep(const QJsonObject& e) {
    QString step = QStringLiteral("path first ") + Recorder::Quoted(e["first"].toString());
    if (e["second"].isString())
        step += QStringLiteral(" second ") + Recorder::Quoted(e["second"].toString());
    return step + ' ' + e["button"].toString();
}

// Every line starts out chosen: the step clicks the lines the person unmarked.
QString ChooseStep(const QJsonObject& e) {
    // With three lines of which only the middle one is still marked, and OK pressed, the step is
    // "choose 0 2 OK". The numbers must come before the button, as ReadChoose refuses them after
    // it.
    QString step = QStringLiteral("choose");
    const QJsonArray lines = e["lines"].toArray();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].toString().startsWith(ChosenMark))
            step += ' ' + QString::number(i);
    }
    return step + ' ' + e["button"].toString();
}

} // namespace

Recorder::Recorder() = default;
Recorder::~Recorder() = default;

// On failure error is written through unchecked, so it must not be null, and the recorder stays as
// it was.
bool Recorder::Open(const QString& hostFile, const QString& header, QString* error) {
    auto file = std::make_unique<QFile>(hostFile);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error = file->errorString();
        return false;
    }
    // Written exactly as given: no line end is added, so the header has to bring its own.
    const QByteArray text = header.toUtf8();
    if (file->write(text) != text.size() || !file->flush()) {
        *error = file->errorString();
        return false;
    }
    file_ = std::move(file);
    fileName_ = hostFile;
    return true;
}

void Recorder::Watch(InstallLog& log) {
    log.Watch([this](const QJsonObject& event) {
        const QString step = StepOf(event);
        if (!step.isEmpty())
            WriteStep(step);
    });
}

void Recorder::CancelPressed(int pump) {
    WriteStep(QStringLiteral("cancel after %1").arg(pump));
}

// Quotes are doubled, which ReadQuoted undoes. With asPattern, control characters such as line
// breaks become "?", since a step has to fit on one line.
QString Recorder::Quoted(const QString& text, bool asPattern) {
    QString out = QStringLiteral("\"");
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

QString Recorder::StepOf(const QJsonObject& event) {
    const QString kind = event["event"].toString();
    if (kind == QStringLiteral("box"))
        return BoxStep(event);
    if (kind != QStringLiteral("dialog"))
        return QString();
    if (event["form"].toString() == QStringLiteral("PathDlg"))
        return PathStep(event);
    if (event["form"].toString() == QStringLiteral("StpChooF"))
        return ChooseStep(event);
    return QString();
}

// A record that cannot be written is said once; the install itself goes on.
void Recorder::WriteStep(const QString& line) {
    if (!file_ || failed_)
        return;
    const QByteArray text = line.toUtf8() + '\n';
    // Flushed after each step, so the steps so far have left the process's buffer if the run ends
    // abruptly.
    if (file_->write(text) == text.size() && file_->flush())
        return;
    failed_ = true;
    const QByteArray message = QStringLiteral("voksetup: the record %1 cannot be written: %2\n")
                                   .arg(fileName_, file_->errorString())
                                   .toLocal8Bit();
    std::fputs(message.constData(), stderr);
}

} // namespace answers
