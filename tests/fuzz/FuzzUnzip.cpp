// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as an archive, through the unzip control's first
// pass and, when that accepts it, the unpack. Nothing may be written outside the
// destination folder, nothing through the symbolic link standing in it, and no
// symbolic link may be created.
#include "platform/dos/Dos.h"
#include "platform/unzip/UnzipControl.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The temporary folder's "c" is drive C: of the emulated DOS. Members are built in the order
// declared, so dos must stay above control, which is constructed from it.
struct Harness {
    QTemporaryDir root;
    dos::Dos dos;
    unzip::UnzipControl control{dos};

    Harness() {
        QDir(root.path()).mkpath("c/elsewhere");
        dos.MapDrive('C', root.path() + "/c");
        dos.ChDrive("C:");
    }
    QString host(const QString& rel) const { return root.path() + "/c/" + rel; }

    // Rebuilds "out" before each input. Qt removes the planted link itself and does not follow it,
    // so "elsewhere" survives; it is never emptied here, because anything found in it ends the
    // process.
    void FreshDestination() {
        QDir(host("out")).removeRecursively();
        QDir(host("")).mkpath("out");
        ::symlink(host("elsewhere").toLocal8Bit().constData(),
                  host("out/link").toLocal8Bit().constData());
    }

    // The abort is what makes libFuzzer report the input as a crash.
    static void Fail(const char* what, const QString& path) {
        std::fprintf(stderr, "fuzz_unzip: %s: %s\n", what, path.toLocal8Bit().constData());
        std::abort();
    }

    void CheckInvariants() {
        const QStringList top = QDir(host("")).entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
        // QDir sorts by name ignoring case, which gives this order. A second folder "OUT" beside
        // "out" would also fail here, as DOS paths must resolve to the existing lower-case one.
        if (top != QStringList({"A.ZIP", "elsewhere", "out"}))
            Fail("written beside the destination", top.join(","));
        if (!QDir(host("elsewhere"))
                 .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            Fail("written through a symbolic link", host("elsewhere"));
        // Without FollowSymlinks the iterator lists the planted link but does not descend into it.
        QDirIterator it(host("out"),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            if (info.isSymLink() && path != host("out/link"))
                Fail("symbolic link created", path);
            if (info.fileName().startsWith(".vokunz-"))
                Fail("temporary file left", path);
            // A zip entry can carry Unix mode bits; an unpacked file must not become executable
            // through them.
            if (info.isFile() &&
                (info.permissions() &
                 (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)))
                Fail("mode bits applied", path);
        }
    }

    void Run(const uint8_t* data, size_t size) {
        FreshDestination();
        QFile archive(host("A.ZIP"));
        archive.open(QIODevice::WriteOnly | QIODevice::Truncate);
        archive.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
        archive.close();

        // The control outlives each input, and an accepted one leaves 34 at 8 and 4 at C:\OUT\, so
        // both are set back before the new archive is named.
        control.SetProperty(34, QVariant::fromValue<int16_t>(0));
        control.SetProperty(4, QString());
        control.SetProperty(1, QString("C:\\A.ZIP"));
        control.SetProperty(34, QVariant::fromValue<int16_t>(1));
        // Zero in 24 after the first pass counts as acceptance; only then are the destination and
        // pattern set and the unpack started.
        const bool accepted = control.GetProperty(24).value<int16_t>() == 0;
        if (accepted) {
            control.SetProperty(4, QString("C:\\OUT\\"));
            control.SetProperty(2, QString("*.*"));
            control.SetProperty(23, QVariant::fromValue<int32_t>(1));
            control.SetProperty(34, QVariant::fromValue<int16_t>(8));
        }
        CheckInvariants();
        const QStringList out =
            QDir(host("out"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // After a refusal only the planted link may stand in "out"; an accepted archive may leave
        // anything that passed the checks above.
        if (!accepted && out != QStringList{"link"})
            Fail("refused archive changed the destination", host("out"));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built at the first input and kept for the process, so drive mapping and control are reused
    // and only "out" and the archive are renewed.
    static Harness harness;
    harness.Run(data, size);
    return 0;
}
