/*
 * Reports an install as it runs, one text line for each event worth saying, and sums it up at the
 * end. Watch registers a callback with the install log; for each event Count updates the tallies
 * and LineOf picks the wording, or an empty text for no line. Files that went well are not printed
 * but show up as numbers in SummaryLine. Summary reads the tallies as they stand, so it belongs
 * after the last event. The callback holds a pointer to this object, which must live as long as
 * the log may call it.
 */
#include "platform/answers/RunReport.h"

#include "platform/answers/InstallLog.h"
#include "platform/answers/NotInstalled.h"
#include "platform/answers/Options.h"
#include "platform/dos/Dos.h"
#include <QJsonArray>
#include <QRegularExpression>

namespace answers {

namespace {

// A box text on one line: its line breaks and runs of blanks as one blank.
QString OneLine(const QString& text) {
    return text.simplified();
}

QString InQuotes(const QString& text) {
    return '"' + text + '"';
}

QString BoxLine(const QJsonObject& e) {
    return QStringLiteral("box %1: %2 -> %3")
        .arg(InQuotes(e["title"].toString()), InQuotes(OneLine(e["text"].toString())),
             e["answer"].toString());
}

QString PathLine(const QJsonObject& e) {
    QString line = QStringLiteral("path dialog %1: %2")
                       .arg(InQuotes(e["caption"].toString()), InQuotes(e["first"].toString()));
    // Only a dialog with a second field has a string here; an empty string still counts and is
    // shown as empty quotes.
    if (e["second"].isString())
        line += QStringLiteral(", ") + InQuotes(e["second"].toString());
    return line + QStringLiteral(" -> ") + e["button"].toString();
}

QString ChooseLine(const QJsonObject& e) {
    // The first five characters are the mark column: "  X  Maps" goes to chosen as "Maps", and a
    // line with five blanks there goes to left.
    QStringList chosen, left;
    for (const QJsonValue& v : e["lines"].toArray()) {
        const QString line = v.toString();
        (line.startsWith(QStringLiteral("  X  ")) ? chosen : left) << line.mid(5).trimmed();
    }
    QString text = QStringLiteral("Choose Files: ");
    text += chosen.isEmpty() ? QStringLiteral("none chosen")
                             : chosen.join(QStringLiteral(", ")) + QStringLiteral(" chosen");
    if (!left.isEmpty())
        text += QStringLiteral("; not chosen: ") + left.join(QStringLiteral(", "));
    return text + QStringLiteral(" -> ") + e["button"].toString();
}

QString FileFailureLine(const QJsonObject& e) {
    QString line = e["op"].toString() + ' ' + e["path"].toString();
    // Only present where the operation had a source; the line then reads "copy TARGET from SOURCE
    // failed".
    if (e.contains("from"))
        line += QStringLiteral(" from ") + e["from"].toString();
    line += QStringLiteral(" failed");
    // Error and reason are independent: an event may have either or both, and each adds its part
    // after a colon.
    if (e.contains("error")) {
        const int number = e["error"].toInt();
        line += QStringLiteral(": error %1 (%2)")
                    .arg(number)
                    .arg(dos::ErrorText(static_cast<int16_t>(number)));
    }
    if (e.contains("reason"))
        line += QStringLiteral(": ") + e["reason"].toString();
    return line;
}

QString ProgmanFailureText(const QString& result) {
    if (result == QStringLiteral("no-server"))
        return QStringLiteral("no Program Manager on the session bus (vokprogman "
                              "--install-service registers one)");
    if (result == QStringLiteral("timeout"))
        return QStringLiteral("the Program Manager did not answer in time");
    if (result == QStringLiteral("refused"))
        return QStringLiteral("the Program Manager refused it");
    // A result without a wording of its own is shown as it came, so a new one still appears in the
    // report.
    return result;
}

// An empty DOS path means that the run ended without one; otherwise the host path follows in
// brackets if it is known, as in "C:\VOK (/home/u/vok)".
QString PlaceText(const QString& dos, const QString& host) {
    if (dos.isEmpty())
        return QStringLiteral("not chosen");
    return host.isEmpty() ? dos : dos + QStringLiteral(" (") + host + ')';
}

} // namespace

void RunReport::Watch(InstallLog& log) {
    log.Watch([this](const QJsonObject& event) {
        Count(event);
        const QString line = LineOf(event);
        if (!line.isEmpty())
            Print(line);
    });
}

QString RunReport::LineOf(const QJsonObject& e) {
    const QString kind = e["event"].toString();
    if (kind == QStringLiteral("box"))
        return BoxLine(e);
    // Any dialog other than the file list is worded as a path dialog.
    if (kind == QStringLiteral("dialog"))
        return e["form"].toString() == QStringLiteral("StpChooF") ? ChooseLine(e) : PathLine(e);
    // A file event without error or reason is a success and gives no line; Count tallies it
    // instead.
    if (kind == QStringLiteral("file") && (e.contains("error") || e.contains("reason")))
        return FileFailureLine(e);
    // The summary names what became of the group; a later request that the
    // Program Manager did not take is said here, the first one only.
    if (kind == QStringLiteral("dde") && e["result"].toString() != QStringLiteral("ok") &&
        !e["execute"].toString().startsWith(QStringLiteral("[CreateGroup(")) &&
        !progmanFailureSaid_) {
        // Stays set for the life of the report, so when each request fails for the same cause the
        // output is not flooded.
        progmanFailureSaid_ = true;
        return QStringLiteral("Program Manager request %1: %2")
            .arg(e["execute"].toString(), ProgmanFailureText(e["result"].toString()));
    }
    return QString();
}

void RunReport::Count(const QJsonObject& e) {
    // Tested before the kinds are told apart, so an event can count here and still go through the
    // checks below.
    if (IsNotInstalledEvent(e))
        ++notInstalled_;
    const QString kind = e["event"].toString();
    // The same test for success as in LineOf, so a failed file is printed and not counted as
    // copied or unpacked.
    if (kind == QStringLiteral("file") && !e.contains("error") && !e.contains("reason")) {
        if (e["op"].toString() == QStringLiteral("copy"))
            ++copied_;
        else if (e["op"].toString() == QStringLiteral("unpack"))
            ++unpacked_;
        return;
    }
    if (kind != QStringLiteral("dde"))
        return;
    const QString execute = e["execute"].toString();
    const QString result = e["result"].toString();
    // Captures the name up to the first comma or closing bracket: "[CreateGroup(Tools,T.GRP)]"
    // gives "Tools".
    static const QRegularExpression createGroup(QStringLiteral("\\[CreateGroup\\(([^,)]*)"));
    const QRegularExpressionMatch m = createGroup.match(execute);
    // Only the first group with a name is kept, together with the result of its request.
    if (m.hasMatch() && group_.isEmpty()) {
        group_ = m.captured(1);
        groupResult_ = result;
    }
    // One request may hold several commands, so three "[AddItem(" in it add 3; a request that
    // failed adds none.
    if (result == QStringLiteral("ok"))
        items_ += static_cast<int>(execute.count(QStringLiteral("[AddItem(")));
}

QString RunReport::GroupState(int exitCode) const {
    // With no group seen, the exit code tells the two cases apart: a normal end means that none
    // was requested, any other that the run stopped too early.
    if (group_.isEmpty())
        return exitCode == ExitNormal
                   ? QStringLiteral("no Program Manager group asked for")
                   : QStringLiteral("no Program Manager group: the run ended before that step");
    if (groupResult_ != QStringLiteral("ok"))
        return QStringLiteral("Program Manager group \"%1\" not created: %2")
            .arg(group_, ProgmanFailureText(groupResult_));
    return QStringLiteral("Program Manager group \"%1\" created with %2 item%3")
        .arg(group_)
        .arg(items_)
        .arg(items_ == 1 ? "" : "s");
}

QString RunReport::SummaryLine(const InstallPlace& place, int exitCode) const {
    // Empty when nothing was left out, so the phrase and its comma vanish from the summary.
    const QString notInstalled =
        notInstalled_ == 0 ? QString() : QStringLiteral(", %1 not installed").arg(notInstalled_);
    // Each single arg call fills the lowest placeholder still open, so the calls below must stay
    // in the order of the numbers.
    return QStringLiteral("prefix %1; programs %2; chassis data %3; %4 file%5 copied, %6 "
                          "unpacked%7; %8; exit code %9: %10")
        .arg(place.prefix, PlaceText(place.programDir, place.programHost),
             PlaceText(place.chassisDir, place.chassisHost))
        .arg(copied_)
        .arg(copied_ == 1 ? "" : "s")
        .arg(unpacked_)
        .arg(notInstalled)
        .arg(GroupState(exitCode))
        .arg(exitCode)
        .arg(ExitCodeMeaning(exitCode));
}

void RunReport::Summary(const InstallPlace& place, int exitCode) {
    Print(SummaryLine(place, exitCode));
}

void RunReport::Print(const QString& line) {
    const QByteArray text = QStringLiteral("voksetup: ").toLocal8Bit() + line.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream_);
    // Flushed line by line, so the report keeps pace with the run even when the stream is a pipe
    // or a file.
    std::fflush(stream_);
}

} // namespace answers
