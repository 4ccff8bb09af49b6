#include "DesktopMenu.h"
#include <QDir>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace progman {

namespace {

constexpr const char* Prefix = "vokprogman-";

bool IsControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// The key that names a group's category, submenu and directory file; the
// index keeps keys apart when long names are cut to the same text.
QString GroupKey(const Group& group, int groupIndex) {
    return QString::number(groupIndex + 1) + "-" + SafeName(group.name);
}

QString ItemFileName(const Group& group, int groupIndex, int itemIndex, const Item& item) {
    return GroupKey(group, groupIndex) + "-" + QString::number(itemIndex + 1) + "-" +
           SafeName(item.title) + ".desktop";
}

QString DirectoryFileName(const Group& group, int groupIndex) {
    return Prefix + GroupKey(group, groupIndex) + ".directory";
}

bool WriteWhole(const QString& path, const QString& text, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit())
        return true;
    if (error)
        *error = path + ": " + file.errorString();
    return false;
}

bool MakeDir(const QString& path, QString* error) {
    if (QDir().mkpath(path))
        return true;
    if (error)
        *error = path + ": cannot create the directory";
    return false;
}

void RemoveOthers(const QString& dir, const QString& pattern, const QSet<QString>& keep) {
    for (const QString& name : QDir(dir).entryList({pattern}, QDir::Files | QDir::System)) {
        if (!keep.contains(name))
            QFile::remove(dir + "/" + name);
    }
}

} // namespace

QString SafeName(const QString& text, int maxLength) {
    QString name;
    for (const char byte : text.toUtf8()) {
        const QChar c = QChar::fromLatin1(byte);
        QString piece = (c.isLetterOrNumber() && c.unicode() < 0x80)
                            ? QString(c)
                            : QString("_%1").arg(uint8_t(byte), 2, 16, QChar('0')).toUpper();
        if (name.size() + piece.size() > maxLength)
            break;
        name += piece;
    }
    return name;
}

QString EscapeDesktopValue(const QString& text) {
    QString value;
    for (const QChar c : text) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else if (c == ' ' && value.isEmpty())
            value += "\\s";
        else if (!IsControl(c))
            value += c;
    }
    return value;
}

QString QuoteExecArgument(const QString& text) {
    QString quoted = "\"";
    for (const QChar c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        if (!IsControl(c))
            quoted += c;
    }
    return quoted + "\"";
}

QString WineExec(const QString& commandLine) {
    return EscapeDesktopValue("wine " + QuoteExecArgument(commandLine));
}

DesktopMenu::DesktopMenu(QString dataHome, QString configHome)
    : dataHome_(std::move(dataHome)), configHome_(std::move(configHome)) {}

DesktopMenu DesktopMenu::ForUser() {
    return DesktopMenu(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString DesktopMenu::ApplicationsDir() const {
    return dataHome_ + "/applications/vokprogman";
}
QString DesktopMenu::DirectoriesDir() const {
    return dataHome_ + "/desktop-directories";
}
QString DesktopMenu::MergeFile() const {
    return configHome_ + "/menus/applications-merged/vokprogman.menu";
}

QString DesktopMenu::ItemEntry(const Group& group, int groupIndex, const Item& item) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" +
           EscapeDesktopValue(item.title) + "\nExec=" + WineExec(item.commandLine) +
           "\nCategories=X-VokProgMan-" + GroupKey(group, groupIndex) + ";\n";
}

QString DesktopMenu::DirectoryEntry(const Group& group) {
    return "[Desktop Entry]\n"
           "Type=Directory\n"
           "Version=1.0\n"
           "Name=" +
           EscapeDesktopValue(group.name) + "\n";
}

QString DesktopMenu::MergeMenu(const QList<Group>& groups) {
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("Menu");
    xml.writeTextElement("Name", "Applications");
    for (int i = 0; i < groups.size(); ++i) {
        xml.writeStartElement("Menu");
        xml.writeTextElement("Name", "VokProgMan-" + GroupKey(groups[i], i));
        xml.writeTextElement("Directory", DirectoryFileName(groups[i], i));
        xml.writeStartElement("Include");
        xml.writeTextElement("Category", "X-VokProgMan-" + GroupKey(groups[i], i));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

bool DesktopMenu::Write(const QList<Group>& groups, QString* error) const {
    if (!MakeDir(ApplicationsDir(), error) || !MakeDir(DirectoriesDir(), error))
        return false;
    QSet<QString> items;
    QSet<QString> directories;
    for (int g = 0; g < groups.size(); ++g) {
        const QString directory = DirectoryFileName(groups[g], g);
        if (!WriteWhole(DirectoriesDir() + "/" + directory, DirectoryEntry(groups[g]), error))
            return false;
        directories << directory;
        for (int i = 0; i < groups[g].items.size(); ++i) {
            const Item& item = groups[g].items[i];
            const QString file = ItemFileName(groups[g], g, i, item);
            if (!WriteWhole(ApplicationsDir() + "/" + file, ItemEntry(groups[g], g, item), error))
                return false;
            items << file;
        }
    }
    RemoveOthers(ApplicationsDir(), "*.desktop", items);
    RemoveOthers(DirectoriesDir(), QString(Prefix) + "*.directory", directories);
    if (groups.isEmpty())
        return QFile::remove(MergeFile()) || !QFile::exists(MergeFile());
    return MakeDir(QFileInfo(MergeFile()).absolutePath(), error) &&
           WriteWhole(MergeFile(), MergeMenu(groups), error);
}

} // namespace progman
