// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A disk copy pass on temporary drives: the medium in A: (or D:\DISK1), the
// program directory C:\VOKANDW\, the chassis data directory D:\CHASSIS\.
#include "copy/CopyMediaPass.h"
#include "media/ChassisFiles.h"
#include "media/StpChooF.h"
#include "platform/answers/Answers.h"
#include "setup/VokSetup1.h"
#include "support/TestPlatform.h"
#include <QDirIterator>
#include <gtest/gtest.h>
#include <zip.h>

struct PassFixture {
    TestPlatform p;
    QString recordHost; // the host file of C:\VOKANDW\UDListLast.txt when C: is moved

    explicit PassFixture(const QString& source = "A:\\") {
        SetupState& s = p.s();
        s.SourcePath = source;
        s.DestPath = "C:\\VOKANDW\\";
        s.ChassisDataPath = "D:\\CHASSIS\\";
        s.DestDrive = "C";
        s.LineBreak = QString(QChar(10)) + QChar(13);
        s.ProgressStep = 1;
        s.ProgressTotal = 0;
        s.ChassisFileList.resize(ChassisFileListSlots);
        QDir().mkpath(p.hostOf('C') + "/VOKANDW");
        QDir().mkpath(p.hostOf('D') + "/CHASSIS");
        Answer("");
        Directories({source});
    }
    SetupState& s() { return p.s(); }
    VokSetup1& w() { return p.s().main(); }

    // Every message box must be answered by these steps; any other box fails the test.
    void Answer(const QString& responses) {
        p.answers.UseResponses(answers::ParseResponses(responses, "."));
    }
    void Directories(const QStringList& lines) {
        w().List1.Clear();
        for (const QString& l : lines)
            w().List1.AddItem(l);
    }
    void Offer(const QString& chassisFile, bool chosen) {
        const int i = s().chooseFiles().LstChoose.ListCount();
        s().ChassisFileList[static_cast<size_t>(i)].FileName = chassisFile;
        s().chooseFiles().LstChoose.AddItem(QString(chosen ? ChosenMark : NotChosenMark) + "Maker");
        s().ChassisFileLast = static_cast<int16_t>(i);
    }
    void Run() {
        try {
            CopyMediaPass(s());
        } catch (const answers::Unanswered& u) {
            ADD_FAILURE() << "unanswered: " << u.message.toStdString();
        }
    }

    // The update record's lines after its two header lines.
    QStringList Record() const {
        QFile file(recordHost.isEmpty() ? p.hostOf('C') + "/VOKANDW/UDListLast.txt" : recordHost);
        const QString all =
            file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
        QStringList lines = all.split("\r\n");
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines.mid(2);
    }
    // The record's file names, in copy order.
    QStringList Recorded() const {
        QStringList names;
        const QStringList lines = Record();
        for (qsizetype i = 0; i + 2 < lines.size(); i += 3)
            names << lines[i];
        return names;
    }
    // Every file below a host folder of a drive, as relative paths.
    QStringList Files(QChar drive, const QString& folder) const {
        QStringList out;
        const QString base = p.hostOf(drive) + "/" + folder;
        QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(base).relativeFilePath(it.next());
        out.sort();
        return out;
    }
};

// A zip archive of the given members (name, content), deflated.
inline QByteArray ZipOf(const std::vector<std::pair<std::string, QByteArray>>& members) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.zip";
    int error = 0;
    zip_t* za = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : members)
        zip_file_add(za, name.c_str(), zip_source_buffer(za, data.constData(), data.size(), 0),
                     ZIP_FL_ENC_UTF_8);
    zip_close(za);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return members.empty() ? QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') : f.readAll();
}
