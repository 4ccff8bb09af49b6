// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Floppy images made for tests with Debian's tools (dosfstools, mtools), and
// the few byte edits that make a damaged one.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace floppy {

// Runs a tool; false with its output in log when it fails. Started with
// posix_spawn rather than QProcess, whose clone() ThreadSanitizer cannot follow.
inline bool Run(const QString& program, const QStringList& args, QString* log = nullptr,
                QString* out = nullptr) {
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& arg : args)
        words.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    QByteArray output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<qsizetype>(n));
    ::close(pipeFds[0]);
    int status = -1;
    const bool ran = spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    const QString text = QString::fromLocal8Bit(output);
    if (out)
        *out = text;
    if (!ran && log)
        *log += program + u' ' + args.join(u' ') + QStringLiteral(": ") + text;
    return ran;
}

inline bool Tools() {
    return !QStandardPaths::findExecutable(QStringLiteral("mkfs.fat")).isEmpty() ||
           QFile::exists(QStringLiteral("/usr/sbin/mkfs.fat"));
}

inline QString MkfsFat() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("mkfs.fat"));
    return found.isEmpty() ? QStringLiteral("/usr/sbin/mkfs.fat") : found;
}

// An empty floppy image of sizeKb (720, 1440, 1680, 2880), with a label.
inline bool Format(const QString& image, int sizeKb, const QString& label, QString* log) {
    QFile::remove(image);
    QStringList args{QStringLiteral("-C")};
    if (!label.isEmpty())
        args << QStringLiteral("-n") << label;
    args << image << QString::number(sizeKb);
    return Run(MkfsFat(), args, log);
}

// Every file and folder of folder copied into the image's root (mcopy -s -m:
// subfolders, modification times kept).
inline bool CopyIn(const QString& image, const QString& folder, QString* log) {
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (names.isEmpty())
        return true;
    QStringList args{QStringLiteral("-i"), image, QStringLiteral("-s"), QStringLiteral("-m"),
                     QStringLiteral("-Q")};
    for (const QString& name : names)
        args << QDir(folder).filePath(name);
    args << QStringLiteral("::/");
    return Run(QStringLiteral("mcopy"), args, log);
}

inline bool Attrib(const QString& image, const QStringList& flags, const QString& path,
                   QString* log) {
    return Run(QStringLiteral("mattrib"),
               QStringList{QStringLiteral("-i"), image} + flags +
                   QStringList{QStringLiteral("::") + path},
               log);
}

inline QByteArray Read(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool Write(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Where the 8.3 entry of name11 ("LOOP    TXT") stands in the image; -1 if nowhere.
inline qsizetype EntryOffset(const QByteArray& image, const QByteArray& name11) {
    for (qsizetype at = image.indexOf(name11); at >= 0; at = image.indexOf(name11, at + 1))
        if (at % 32 == 0)
            return at;
    return -1;
}

inline quint16 U16(const QByteArray& b, qsizetype at) {
    return static_cast<quint16>(static_cast<uchar>(b[at]) | (static_cast<uchar>(b[at + 1]) << 8));
}

inline void SetU16(QByteArray& b, qsizetype at, quint16 v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

inline void SetU32(QByteArray& b, qsizetype at, quint32 v) {
    SetU16(b, at, static_cast<quint16>(v & 0xFFFF));
    SetU16(b, at + 2, static_cast<quint16>(v >> 16));
}

// A FAT12 entry in one FAT copy (0 the first) of a floppy made by mkfs.fat.
inline void SetFat12(QByteArray& b, int copy, quint32 cluster, quint16 value) {
    const qsizetype fat = U16(b, 14) * U16(b, 11) + copy * U16(b, 22) * U16(b, 11);
    const qsizetype at = fat + cluster + cluster / 2;
    quint16 v = U16(b, at);
    if (cluster & 1)
        v = static_cast<quint16>((v & 0x000F) | (value << 4));
    else
        v = static_cast<quint16>((v & 0xF000) | (value & 0x0FFF));
    SetU16(b, at, v);
}

inline quint16 FirstCluster(const QByteArray& b, qsizetype entry) {
    return U16(b, entry + 26);
}

} // namespace floppy
