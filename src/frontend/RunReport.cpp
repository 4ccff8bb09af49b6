// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/RunReport.h"

#include "frontend/ExitCodes.h"
#include "frontend/NotInstalled.h"
#include "platform/dos/Dos.h"
#include <variant>

namespace frontend {

namespace {

using namespace installlog;

// A box text on one line: its line breaks and runs of blanks as one blank.
QString OneLine(const QString& text) {
    // Blanks at both ends go as well.
    return text.simplified();
}

QString InQuotes(const QString& text) {
    return '"' + text + '"';
}

QString LineFor(const BoxEvent& e) {
    return QStringLiteral("box %1: %2 -> %3")
        .arg(InQuotes(e.title), InQuotes(OneLine(e.text)), e.answer);
}

QString LineFor(const PathDialogEvent& e) {
    QString line = QStringLiteral("path dialog %1: %2").arg(InQuotes(e.caption), InQuotes(e.first));
    if (e.second)
        line += QStringLiteral(", ") + InQuotes(*e.second);
    return line + QStringLiteral(" -> ") + e.button;
}

QString LineFor(const ChooseDialogEvent& e) {
    QStringList chosen, left;
    // Sorts the lines into the two lists by their mark and keeps the order within each.
    for (const QString& line : e.lines)
        (ChooseDialogEvent::IsChosen(line) ? chosen : left) << ChooseDialogEvent::MakerName(line);
    QString text = QStringLiteral("Choose Files: ");
    text += chosen.isEmpty() ? QStringLiteral("none chosen")
                             : chosen.join(QStringLiteral(", ")) + QStringLiteral(" chosen");
    if (!left.isEmpty())
        text += QStringLiteral("; not chosen: ") + left.join(QStringLiteral(", "));
    return text + QStringLiteral(" -> ") + e.button;
}

QString LineFor(const FileEvent& e) {
    // An empty line tells Watch to print nothing, so a file operation that worked is only counted.
    if (!e.Failed())
        return QString();
    QString line = e.op + ' ' + e.path;
    if (!e.from.isEmpty())
        line += QStringLiteral(" from ") + e.from;
    line += QStringLiteral(" failed");
    // An error of 0 means there is no DOS code to show. A code and a reason can both appear, in
    // the form "copy PATH from PATH failed: error N (TEXT): REASON".
    if (e.error != 0) {
        line += QStringLiteral(": error %1 (%2)")
                    .arg(e.error)
                    .arg(dos::ErrorText(static_cast<int16_t>(e.error)));
    }
    if (!e.reason.isEmpty())
        line += QStringLiteral(": ") + e.reason;
    return line;
}

QString LineFor(const LeftOutEvent& e) {
    return QStringLiteral("left out %1: %2").arg(e.path, e.reason);
}

QString LineFor(const DiskEvent& e) {
    return DiskNotInstalled(e);
}

// Events the report says nothing of.
template <typename Other> QString LineFor(const Other&) {
    return QString();
}

QString ProgmanFailureText(const QString& result) {
    if (result == QStringLiteral("no-server"))
        return QStringLiteral("no Program Manager on the session bus (the package's vokprogman "
                              "is started by the bus; a build from source registers it with "
                              "vokprogman --install-service)");
    if (result == QStringLiteral("timeout"))
        return QStringLiteral("the Program Manager did not answer in time");
    if (result == QStringLiteral("refused"))
        return QStringLiteral("the Program Manager refused it");
    // A result without a wording of its own is shown as it came.
    return result;
}

QString PlaceText(const QString& dos, const QString& host) {
    // The DOS path decides: without one the place reads "not chosen" even if a host path is given.
    // Without a host path the DOS path stands alone.
    if (dos.isEmpty())
        return QStringLiteral("not chosen");
    return host.isEmpty() ? dos : dos + QStringLiteral(" (") + host + ')';
}

} // namespace

void RunReport::Watch(installlog::InstallLog& log) {
    // Every event is counted, also those without a line, because the summary is built from these
    // counts. The callback holds this, so the report must outlive the log's calls.
    log.Watch([this](const LogEvent& event) {
        Count(event);
        const QString line = LineOf(event);
        if (!line.isEmpty())
            Print(line);
    });
}

// Prints the left-out entries and the drive problems but counts nothing, so the numbers in
// SummaryLine stay at zero unless Watch is used.
void RunReport::WatchLeftOut(installlog::InstallLog& log) {
    log.Watch([this](const LogEvent& event) {
        if (const auto* left = std::get_if<LeftOutEvent>(&event))
            Print(frontend::LineFor(*left));
        // A person asked again and again for the disk is told once per drive.
        const auto* drive = std::get_if<DriveEvent>(&event);
        // Only this path remembers the drives already named; LineOf gives a line for each drive
        // event.
        if (drive && !drivesSaid_.contains(drive->drive)) {
            drivesSaid_.insert(drive->drive);
            Print(LineFor(*drive));
        }
    });
}

QString RunReport::LineOf(const LogEvent& event) {
    // These two events need the report's own state, so they go to member functions before the
    // visit. The others go to the free functions, which need the frontend:: prefix because the
    // members of the same name hide them.
    if (const auto* dde = std::get_if<DdeEvent>(&event))
        return LineFor(*dde);
    if (const auto* drive = std::get_if<DriveEvent>(&event))
        return LineFor(*drive);
    return std::visit([](const auto& e) { return frontend::LineFor(e); }, event);
}

// The summary names what became of the group; a later request that the
// Program Manager did not take is said here, the first one only. The install
// asks to replace each item before adding it, and Program Manager refuses
// where there is none yet: that refusal is expected and not said.
QString RunReport::LineFor(const DdeEvent& e) {
    // Only a refusal is expected here; a replace request that timed out is still reported. A
    // failed CreateGroup is skipped below because GroupState names it in the summary.
    const bool expected =
        e.request.kind == DdeRequest::Kind::ReplaceItem && e.result == QStringLiteral("refused");
    if (e.Ok() || expected || e.request.kind == DdeRequest::Kind::CreateGroup ||
        progmanFailureSaid_)
        return QString();
    // Set only when a line is really returned, so an expected refusal does not use up the one
    // report. Asking for the line of a second failure therefore gives an empty text.
    progmanFailureSaid_ = true;
    return QStringLiteral("Program Manager request %1: %2")
        .arg(e.request.Execute(), ProgmanFailureText(e.result));
}

QString RunReport::LineFor(const DriveEvent& e) const {
    if (e.problem == DriveEvent::Problem::Unmapped)
        return QStringLiteral("drive %1 is not mapped to a host folder: map it to the folder "
                              "of the medium with --drive %1=DIR")
            .arg(e.drive);
    // An unknown host folder gives an empty text, and then the host path is shown alone. Where the
    // typed form differs, both appear, as in "disks/1 (/home/x/disks/1)".
    const QString given = givenFolders_.value(e.host);
    QString line = QStringLiteral("drive %1 is mapped to %2, a host folder that does not exist")
                       .arg(e.drive, given.isEmpty() || given == e.host
                                         ? e.host
                                         : QStringLiteral("%1 (%2)").arg(given, e.host));
    // For "~/disks" the text after the tilde is "/disks", so the advice reads --drive
    // A:=$HOME/disks in the form shown, with the drive's own name. A form such as "~name" is not
    // matched.
    if (given == QStringLiteral("~") || given.startsWith(QStringLiteral("~/")))
        line += QStringLiteral("; the shell does not expand ~ after \"=\": write --drive "
                               "%1=$HOME%2")
                    .arg(e.drive, given.mid(1));
    return line;
}

void RunReport::Count(const LogEvent& event) {
    // The test adds 1 for a left-out entry and 0 for other events.
    leftOut_ += std::holds_alternative<LeftOutEvent>(event);
    notInstalled_.Count(event);
    if (const auto* file = std::get_if<FileEvent>(&event)) {
        // Failures do not enter the copy and unpack counts; notInstalled_ has already been given
        // the event above.
        if (file->Failed())
            return;
        if (file->op == QStringLiteral("copy"))
            ++copied_;
        else if (file->op == QStringLiteral("unpack"))
            ++unpacked_;
        return;
    }
    const auto* dde = std::get_if<DdeEvent>(&event);
    if (!dde)
        return;
    // The first named group is kept with its result, and later CreateGroup requests do not change
    // it. Items are counted whichever group they go to.
    if (dde->request.kind == DdeRequest::Kind::CreateGroup && group_.isEmpty()) {
        group_ = dde->request.arguments.value(0);
        groupResult_ = dde->result;
    }
    if (dde->Ok() && dde->request.kind == DdeRequest::Kind::AddItem)
        ++items_;
}

QString RunReport::GroupState(int exitCode) const {
    // Without a group request the exit code tells the two cases apart: a run that reached its end
    // asked for none, while with other codes it stopped earlier.
    if (group_.isEmpty())
        return exitCode == ExitNormal || exitCode == ExitNotAllInstalled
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
    // Each of these parts brings its own leading comma and stays empty at zero, so a run without
    // trouble shows none of them.
    QString notInstalled = notInstalled_.size() == 0
                               ? QString()
                               : QStringLiteral(", %1 not installed").arg(notInstalled_.size());
    if (const qsizetype disks = notInstalled_.disks().size(); disks > 0)
        notInstalled += QStringLiteral(", %1 disk%2 of the set not installed")
                            .arg(disks)
                            .arg(disks == 1 ? "" : "s");
    // Entries of the media left out are counted where there are any.
    const QString leftOut =
        leftOut_ == 0 ? QString() : QStringLiteral(", %1 left out").arg(leftOut_);
    // The first arg call fills %1 to %3, and each later one fills the lowest number left, so the
    // calls must keep the order of the numbers. With 1 copied, 2 unpacked and 1 not installed the
    // middle reads "1 file copied, 2 unpacked, 1 not installed".
    return QStringLiteral("prefix %1; programs %2; chassis data %3; %4 file%5 copied, %6 "
                          "unpacked%7; %8; exit code %9: %10")
        .arg(place.prefix, PlaceText(place.programDir, place.programHost),
             PlaceText(place.chassisDir, place.chassisHost))
        .arg(copied_)
        .arg(copied_ == 1 ? "" : "s")
        .arg(unpacked_)
        .arg(notInstalled + leftOut)
        .arg(GroupState(exitCode))
        .arg(exitCode)
        .arg(ExitCodeMeaning(exitCode));
}

void RunReport::Summary(const InstallPlace& place, int exitCode) {
    Print(SummaryLine(place, exitCode));
}

void RunReport::Print(const QString& line) {
    // The line is built whole in the local encoding and written at once, then flushed so that it
    // appears while the run goes on.
    const QByteArray text = QStringLiteral("voksetup: ").toLocal8Bit() + line.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream_);
    std::fflush(stream_);
}

} // namespace frontend
