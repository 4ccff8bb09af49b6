// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceFile.h"
#include "Conversation.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace progman {

namespace {

// The bus splits Exec like a shell does: a path with other characters is put
// in single quotes.
QString ShellWord(const QString& text) {
    static const QRegularExpression plain("^[A-Za-z0-9/._+-]+$");
    if (plain.match(text).hasMatch())
        return text;
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    return "'" + QString(text).replace("'", "'\\''") + "'";
}

} // namespace

QString ServiceFilePath(const QString& dataHome) {
    return dataHome + "/dbus-1/services/" + BusName + ".service";
}

QString ServiceFileText(const QString& executable) {
    // Both values go in through one arg call, so a %1 or %2 within the path is not taken for a
    // placeholder.
    return QString("[D-BUS Service]\nName=%1\nExec=%2\n").arg(BusName, ShellWord(executable));
}

bool InstallService(const QString& dataHome, const QString& executable, QString* error) {
    const QString path = ServiceFilePath(dataHome);
    QSaveFile file(path);
    // The folder has to exist before open, as QSaveFile puts its temporary there. A service file
    // already in place is replaced only by commit.
    if (QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
        file.write(ServiceFileText(executable).toUtf8()) >= 0 && file.commit())
        return true;
    if (error)
        *error =
            path + ": " + (file.errorString().isEmpty() ? "cannot be written" : file.errorString());
    return false;
}

} // namespace progman
