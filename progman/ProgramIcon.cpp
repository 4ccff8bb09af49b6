// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramIcon.h"
#include "WholeFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace progman {

namespace {

// Turns the icon of a program or an .ICO file into the PNG files of an icon theme folder.
// InstallIcon has IconFile settle on an .ICO, either the given file or one that wrestool extracts
// into a scratch folder, lets icotool unpack it there, and copies one image of each size through
// WriteWholeFile. RemoveIconsExcept deletes icons by their name prefix, in whatever size folders
// it finds. The tools run one after another and block the caller, each for up to this many
// milliseconds before it is killed.
constexpr int ToolTimeoutMs = 10000;

bool RunTool(const QString& tool, const QStringList& args, QByteArray* output = nullptr) {
    QProcess process;
    process.start(tool, args);
    // The wait also fails when the tool could not be started, so a missing tool comes back as
    // false like one that hangs.
    if (!process.waitForFinished(ToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The name of the index-th group icon (resource type 14) in wrestool's listing.
QString GroupIconName(const QString& program, int index) {
    QByteArray listing;
    if (!RunTool("wrestool", {"--list", "--type=14", program}, &listing))
        return QString();
    // The back-reference asks for a closing quote only where one opened: --name='APP' gives APP
    // and --name=3 gives 3.
    static const QRegularExpression name("--name=('?)([^' \\[]+)\\1");
    QStringList names;
    for (const QByteArray& line : listing.split('\n')) {
        const QRegularExpressionMatch match = name.match(QString::fromLocal8Bit(line));
        if (match.hasMatch())
            names << match.captured(2);
    }
    return index >= 0 && index < names.size() ? names[index] : QString();
}

// The .ICO file to take the images from: the file itself, or the group icon
// extracted from a program.
QString IconFile(const QString& hostFile, int index, const QString& scratch) {
    QFile file(hostFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = file.read(4);
    // The length is passed because the literal holds zero bytes: without it the array would end at
    // the first one and be empty.
    if (head == QByteArray("\0\0\1\0", 4))
        return hostFile;
    if (!head.startsWith("MZ"))
        return QString();
    const QString group = GroupIconName(hostFile, index);
    const QString extracted = scratch + "/icon.ico";
    if (group.isEmpty() || !RunTool("wrestool", {"--extract", "--type=14", "--name=" + group,
                                                 "--output=" + extracted, hostFile}))
        return QString();
    // A missing file has size 0 too, so a wrestool run that ends well without writing anything
    // still counts as no icon.
    return QFileInfo(extracted).size() > 0 ? extracted : QString();
}

} // namespace

bool InstallIcon(const QString& hostFile, int index, const QString& themeDir, const QString& name) {
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    const QString ico = IconFile(hostFile, index, scratch.path());
    const QString images = scratch.path() + "/images";
    if (ico.isEmpty() || !QDir().mkpath(images) ||
        !RunTool("icotool", {"--extract", "--output=" + images, ico}))
        return false;
    // icotool names each image <base>_<n>_<W>x<H>x<depth>.png; the deepest of a size wins.
    static const QRegularExpression size("_(\\d+)x(\\d+)x(\\d+)\\.png$");
    QMap<QString, QPair<int, QString>> best;
    for (const QString& image : QDir(images).entryList({"*.png"}, QDir::Files)) {
        const QRegularExpressionMatch match = size.match(image);
        // Only square images are taken.
        if (!match.hasMatch() || match.captured(1) != match.captured(2))
            continue;
        const QString dimensions = match.captured(1) + "x" + match.captured(2);
        const int depth = match.captured(3).toInt();
        // Only a greater depth replaces an entry: for 32x32, depth 8 takes the place of 4, and a
        // second image of depth 8 leaves the first.
        if (!best.contains(dimensions) || best[dimensions].first < depth)
            best[dimensions] = {depth, images + "/" + image};
    }
    // One size written is enough for success; a size that fails is passed over and the others
    // still go in.
    bool written = false;
    for (auto it = best.cbegin(); it != best.cend(); ++it) {
        const QString dir = themeDir + "/" + it.key() + "/apps";
        const QString target = dir + "/" + name + ".png";
        QFile image(it.value().second);
        if (QDir().mkpath(dir) && image.open(QIODevice::ReadOnly) &&
            WriteWholeFile(target, image.readAll()))
            written = true;
    }
    return written;
}

// keep holds names without .png. Only the last suffix is cut before the comparison, so a.b.png is
// looked up as a.b. An empty keep removes every PNG with the prefix.
void RemoveIconsExcept(const QString& themeDir, const QString& prefix, const QSet<QString>& keep) {
    for (const QString& size : QDir(themeDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = themeDir + "/" + size + "/apps";
        for (const QString& file : QDir(dir).entryList({prefix + "*.png"}, QDir::Files)) {
            if (!keep.contains(QFileInfo(file).completeBaseName()))
                QFile::remove(dir + "/" + file);
        }
    }
}

} // namespace progman
