// SPDX-License-Identifier: GPL-3.0-or-later
// The install log's contract is docs/install-log.md: every kind of event is
// written with the members its row there names, in that order. A member
// renamed or left out in the writer, or a kind without its row, fails here.
#include "log/InstallLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

using namespace installlog;

namespace {

// One event of each kind with every member it can have.
std::vector<LogEvent> EveryKind() {
    return {
        StartEvent{"0.1.0"},
        BoxEvent{"VokSetup", "Cancel Setup ?", "question", "YesNo", "No"},
        PathDialogEvent{"VokandConsultation  Setup", "C:\\VOKANDW", QString("C:\\KD"), "Continue"},
        ChooseDialogEvent{{"  X  VOLVO"}, "OK"},
        FileEvent{"unpack", "C:\\KD\\X.DAT", "C:\\KD\\C-X.CHC", 57, "CRC error"},
        LeftOutEvent{"D:\\PIPE", "a named pipe, not a file"},
        DdeEvent{DdeRequest::AddItem("C:\\VOKANDW\\VOKANDW.EXE", "VokandWIN"), "ok"},
        DriveEvent{"A:", DriveEvent::Problem::MissingFolder, "/home/me/~/media/disk1",
                   "map it with --drive A:=DIR"},
        DiskEvent{"A:", "/home/me/media/disk2", "Path not found"},
        KeptEvent{"C:\\VOKANDW\\README.TXT", "changed since it was installed"},
        TraceEvent{"4"},
        EndEvent{0}};
}

// The row's name: the event, with the form for the two dialogs ("dialog PathDlg").
QString RowName(const QJsonObject& line) {
    const QString event = line["event"].toString();
    return line.contains("form") ? event + ' ' + line["form"].toString() : event;
}

// The members in the order the line has them.
QStringList MembersOf(const QByteArray& line) {
    QStringList members;
    int depth = 0;
    bool inString = false;
    QString current;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            else
                current += QChar(c);
            continue;
        }
        if (c == '"') {
            inString = true;
            current.clear();
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ':' && depth == 1) {
            members << current;
        }
    }
    return members;
}

// The table of docs/install-log.md: row name -> members, "event" first.
std::map<QString, QStringList> ContractRows() {
    QFile page(QStringLiteral(VOK_SOURCE_DIR) + "/docs/install-log.md");
    EXPECT_TRUE(page.open(QIODevice::ReadOnly | QIODevice::Text));
    std::map<QString, QStringList> rows;
    static const QRegularExpression row(QStringLiteral("^\\| `([\\w-]+)`[^|]*\\| ([^|]+) \\|"));
    static const QRegularExpression word(QStringLiteral("`(\"?)(\\w+)\"?`"));
    for (const QString& text : QString::fromUtf8(page.readAll()).split('\n')) {
        const QRegularExpressionMatch m = row.match(text);
        if (!m.hasMatch())
            continue;
        QString name = m.captured(1);
        QStringList members{QStringLiteral("event")};
        for (auto it = word.globalMatch(m.captured(2)); it.hasNext();) {
            const QRegularExpressionMatch w = it.next();
            if (w.captured(1).isEmpty())
                members << w.captured(2);
            else
                name += ' ' + w.captured(2); // the form's value names the dialog
        }
        rows[name] = members;
    }
    return rows;
}

TEST(LogContract, EveryKindIsWrittenWithTheMembersItsRowNames) {
    const std::map<QString, QStringList> rows = ContractRows();
    ASSERT_FALSE(rows.empty());
    std::set<size_t> kinds;
    std::set<QString> rowsMet;
    for (const LogEvent& event : EveryKind()) {
        kinds.insert(event.index());
        const QByteArray line = LineOf(event);
        ASSERT_TRUE(line.endsWith('\n'));
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        ASSERT_TRUE(doc.isObject()) << line.toStdString();
        const QString name = RowName(doc.object());
        const auto row = rows.find(name);
        ASSERT_NE(row, rows.end()) << "no row in docs/install-log.md for " << name.toStdString();
        EXPECT_EQ(MembersOf(line).join(", ").toStdString(), row->second.join(", ").toStdString())
            << line.toStdString();
        rowsMet.insert(name);
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<LogEvent>) << "a kind of event is not tried here";
    EXPECT_EQ(rowsMet.size(), rows.size()) << "a row of docs/install-log.md has no kind";
}

} // namespace
