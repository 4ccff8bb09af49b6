// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopMenu.h"
#include "DosLaunch.h"
#include "ProgramIcon.h"
#include "WholeFile.h"
#include "WineLaunch.h"
#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamWriter>
#include <climits>

namespace progman {

namespace {

// Turns the groups into the files a desktop builds its menu from, and deletes those no longer
// wanted. Write leads the way: for each group it writes a directory file, then an icon and a
// desktop file per item, then removes what it did not just write, and puts out the merge files
// last. GroupKey and ItemFileNames supply the names that tie these files together, so a change to
// either must hold for the writers and the merge menu alike. EntryStartOf decides whether an item
// can have an entry, and Write and MergeMenu both ask it.
constexpr const char* Prefix = "vokprogman-";

bool IsControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

constexpr int MaxKeyLength = 60;

// The key that names a group's category, submenu and directory file.
QString GroupKey(const Group& group) {
    // The group's own key wins over its name. Category, submenu and directory file must carry the
    // same key, or the submenu would match no items.
    return group.key.isEmpty() ? NameKey(group.name) : group.key;
}

QString DirectoryFileName(const Group& group) {
    return Prefix + GroupKey(group) + ".directory";
}

QString IconName(const QString& itemFileName) {
    // Only the last suffix is dropped: "A-B.desktop" gives "vokprogman-A-B".
    return Prefix + QFileInfo(itemFileName).completeBaseName();
}

bool WriteWhole(const QString& path, const QString& text, QString* error) {
    return WriteWholeFile(path, text.toUtf8(), error);
}

bool MakeDir(const QString& path, QString* error) {
    if (QDir().mkpath(path))
        return true;
    if (error)
        *error = path + ": cannot create the directory";
    return false;
}

void RemoveOthers(const QString& dir, const QString& pattern, const QSet<QString>& keep) {
    // QDir::System also lists broken links, which QDir::Files alone would pass over. An empty keep
    // set removes each file that matches the pattern.
    for (const QString& name : QDir(dir).entryList({pattern}, QDir::Files | QDir::System)) {
        if (!keep.contains(name))
            QFile::remove(dir + "/" + name);
    }
}

} // namespace

// Works on UTF-8 bytes, not characters: "A B" becomes "A_20B" and "é" becomes "_C3_A9". An
// underscore is itself escaped, as "_5F", so uncut names of different texts stay different.
QString SafeName(const QString& text, int maxLength) {
    QString name;
    for (const char byte : text.toUtf8()) {
        const QChar c = QChar::fromLatin1(byte);
        QString piece = (c.isLetterOrNumber() && c.unicode() < 0x80)
                            ? QString(c)
                            : QString("_%1").arg(uint8_t(byte), 2, 16, QChar('0')).toUpper();
        // A piece goes in whole or ends the name. With a limit of 3, "A B" gives "A", because
        // "_20" no longer fits.
        if (name.size() + piece.size() > maxLength)
            break;
        name += piece;
    }
    return name;
}

QString NameKey(const QString& text) {
    const QString whole = SafeName(text, INT_MAX);
    if (whole.size() <= MaxKeyLength)
        return whole;
    const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    // At most 51 characters of the name, an underscore and 8 hash digits keep the result within
    // MaxKeyLength. The hash is taken over the full text, not over the part that is kept.
    return SafeName(text, MaxKeyLength - 9) + "_" + QString::fromLatin1(hash.toHex().left(8));
}

QString PrefixKey(const QString& prefix) {
    if (prefix.isEmpty())
        return QString();
    // Cleaning first gives "/a/b/" and "/a/b" the same key, and leaves no trailing slash that
    // would make fileName() empty.
    const QString clean = QDir::cleanPath(prefix);
    const QByteArray hash = QCryptographicHash::hash(clean.toUtf8(), QCryptographicHash::Sha1);
    return SafeName(QFileInfo(clean).fileName(), 20) + "_" +
           QString::fromLatin1(hash.toHex().left(8));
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

// The first of two layers: a backslash goes before the characters that stay special inside double
// quotes, and "%" is doubled because a single one starts a field code. So 50%$ becomes "50%%\$".
// EscapeDesktopValue must follow, not come before.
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

namespace {

// The words of an Exec key, each quoted but the plain words that need none.
QString ExecOf(QStringList words, const QStringList& plain) {
    for (QString& word : words) {
        if (!plain.contains(word))
            word = QuoteExecArgument(word);
    }
    // The second layer doubles the backslashes again: a word C:\A is quoted as "C:\\A" and stands
    // in the file as "C:\\\\A".
    return EscapeDesktopValue(words.join(' '));
}

bool IsHelpFile(const QString& program) {
    const QString suffix = program.section('.', -1).toUpper();
    // Without a dot, section() returns the whole string, so a program named just "HLP" would pass
    // for a help file if the dot were not asked for.
    return program.contains('.') && (suffix == "HLP" || suffix == "CHM");
}

} // namespace

QString WineExec(const Item& item) {
    return ExecOf(LaunchWords(item), {"env", "wine", "start"});
}

// A DOS program is recognised from the file on the host, so the item's program is first mapped
// into its prefix. Only this DOSBox branch can refuse; a refusal comes with the other fields
// empty, and callers test it before they use exec.
EntryStart EntryStartOf(const Item& item) {
    const QString program = ItemProgram(item).program;
    if (IsDosProgram(HostPathInPrefix(item.prefix, program))) {
        const DosBoxStart start = DosBoxCommands(item);
        if (!start.refusal.isEmpty())
            return {QString(), QString(), QString(), "it cannot start in DOSBox: " + start.refusal};
        return {ExecOf(DosBoxWords(start), {"dosbox", "-conf", "/dev/null", "-c", "exit"}),
                "dosbox", "dosbox", QString()};
    }
    // A document started through Wine gets an icon for its kind, help or text; a program gets the
    // general one.
    const QString themeIcon = !IsProgramFile(program)
                                  ? (IsHelpFile(program) ? "help-browser" : "text-x-generic")
                                  : "application-x-executable";
    return {WineExec(item), "wine", themeIcon, QString()};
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

QStringList DesktopMenu::MergeFiles() const {
    // The empty prefix comes first, so the first path returned is MergeFile() itself.
    QStringList prefixes{QString()};
    const QString chosen = qEnvironmentVariable("XDG_MENU_PREFIX");
    // The prefix becomes part of a folder name, so a value with a slash in it is left out.
    if (!chosen.isEmpty() && !chosen.contains('/'))
        prefixes << chosen;
    QStringList configDirs{configHome_};
    // The default applies only when the variable is unset; set but empty, it adds no folders.
    configDirs
        << qEnvironmentVariable("XDG_CONFIG_DIRS", "/etc/xdg").split(':', Qt::SkipEmptyParts);
    for (const QString& dir : configDirs) {
        for (const QString& menu :
             QDir(dir + "/menus").entryList({"?*applications.menu"}, QDir::Files)) {
            // What stands before "applications.menu" is the prefix: "kde-applications.menu" gives
            // "kde-". The "?*" in the pattern skips the file without a prefix, which the first
            // entry already covers.
            const QString prefix = menu.chopped(QString("applications.menu").size());
            if (!prefixes.contains(prefix))
                prefixes << prefix;
        }
    }
    QStringList files;
    for (const QString& prefix : prefixes)
        files << configHome_ + "/menus/" + prefix + "applications-merged/vokprogman.menu";
    return files;
}

QString DesktopMenu::IconThemeDir() const {
    return dataHome_ + "/icons/hicolor";
}

// The result runs parallel to group.items, so files[i] belongs to items[i]; refused items keep
// their place and their number too. Titles A, A, B give names ending in "-A", "-A-2" and "-B". An
// item titled "A-2" cannot clash with the second A, since NameKey turns its hyphen into "_2D".
QStringList DesktopMenu::ItemFileNames(const Group& group) {
    QStringList names;
    QHash<QString, int> seen;
    for (const Item& item : group.items) {
        const QString base = GroupKey(group) + "-" + NameKey(item.title);
        const int count = ++seen[base];
        names << base + (count > 1 ? "-" + QString::number(count) : QString()) + ".desktop";
    }
    return names;
}

QString DesktopMenu::ItemEntry(const Group& group, const Item& item, const QString& iconName) {
    const EntryStart start = EntryStartOf(item);
    QString entry = "[Desktop Entry]\n"
                    "Type=Application\n"
                    "Version=1.0\n"
                    "Name=" +
                    EscapeDesktopValue(item.title) + "\nExec=" + start.exec +
                    "\nTryExec=" + start.tryExec + "\n";
    // Path is left out when there is no launch folder, rather than written empty.
    const QString folder = LaunchFolder(item);
    if (!folder.isEmpty())
        entry += "Path=" + EscapeDesktopValue(folder) + "\n";
    entry += "Icon=" + (iconName.isEmpty() ? start.themeIcon : iconName) + "\n";
    // This category must be spelled exactly as in the Include of MergeMenu, which picks the
    // group's items by it.
    return entry + "Categories=" + MainCategories + "X-VokProgMan-" + GroupKey(group) + ";\n";
}

QString DesktopMenu::DirectoryEntry(const Group& group, const QString& title) {
    return "[Desktop Entry]\n"
           "Type=Directory\n"
           "Version=1.0\n"
           "Name=" +
           EscapeDesktopValue(title.isEmpty() ? group.name : title) + "\n";
}

QString DesktopMenu::MergeMenu(const QList<Group>& groups) {
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // The menu file format's own public identifier and DTD address, which menu
    // readers expect as they stand.
    xml.writeDTD("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">");
    xml.writeStartElement("Menu");
    // The root carries the name of the desktop's own applications menu, so the submenus below land
    // in that menu.
    xml.writeTextElement("Name", "Applications");
    for (const Group& group : groups) {
        xml.writeStartElement("Menu");
        xml.writeTextElement("Name", "VokProgMan-" + GroupKey(group));
        xml.writeTextElement("Directory", DirectoryFileName(group));
        xml.writeStartElement("Include");
        xml.writeTextElement("Category", "X-VokProgMan-" + GroupKey(group));
        xml.writeEndElement();
        // The items in the group's own order, not sorted by name.
        xml.writeStartElement("Layout");
        const QStringList files = ItemFileNames(group);
        for (int i = 0; i < group.items.size(); ++i) {
            // Write makes no desktop file for a refused item, so the layout must not name one.
            if (EntryStartOf(group.items[i]).refusal.isEmpty())
                xml.writeTextElement("Filename", Prefix + files[i]);
        }
        // Stands for the entries the layout does not name, which would otherwise not be shown.
        xml.writeEmptyElement("Merge");
        xml.writeAttribute("type", "all");
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

// The last group gone: every file of the menu, and then the folders they were
// written into where nothing else is left in them, deepest first.
void DesktopMenu::RemoveTemporaries() const {
    // The namespace is spelled out because the member of the same name hides the free function.
    progman::RemoveTemporaries(ApplicationsDir(), {"*.desktop"});
    progman::RemoveTemporaries(DirectoriesDir(), {QString(Prefix) + "*.directory"});
    const QString menus = configHome_ + "/menus";
    for (const QString& merged :
         QDir(menus).entryList({"*applications-merged"}, QDir::Dirs | QDir::NoDotAndDotDot))
        progman::RemoveTemporaries(menus + "/" + merged, {"vokprogman.menu"});
    for (const QString& size : QDir(IconThemeDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        progman::RemoveTemporaries(IconThemeDir() + "/" + size + "/apps",
                                   {QString(Prefix) + "*.png"});
}

bool DesktopMenu::RemoveAll() const {
    RemoveOthers(ApplicationsDir(), "*.desktop", {});
    RemoveOthers(DirectoriesDir(), QString(Prefix) + "*.directory", {});
    RemoveIconsExcept(IconThemeDir(), Prefix, {});
    // The merge files of every desktop's merge folder, also of one that has gone since.
    bool mergeGone = true;
    const QString menus = configHome_ + "/menus";
    QStringList folders{ApplicationsDir(), dataHome_ + "/applications", DirectoriesDir()};
    for (const QString& merged :
         QDir(menus).entryList({"*applications-merged"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString file = menus + "/" + merged + "/vokprogman.menu";
        // The removal stands left of &&, so it is still tried after an earlier file has failed. A
        // file that was not there counts as gone.
        mergeGone = (QFile::remove(file) || !QFile::exists(file)) && mergeGone;
        folders << menus + "/" + merged;
    }
    folders << menus;
    // The apps folder goes before the size folder around it, and hicolor before icons, because
    // rmdir only takes a folder that is already empty.
    for (const QString& size : QDir(IconThemeDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders << IconThemeDir() + "/" + size + "/apps" << IconThemeDir() + "/" + size;
    folders << IconThemeDir() << dataHome_ + "/icons";
    for (const QString& folder : folders)
        QDir().rmdir(folder); // only an empty one goes
    // Only the merge files decide the result; other files or folders left behind do not make it
    // fail.
    return mergeGone;
}

bool DesktopMenu::Write(const QList<Group>& groups, QString* error) const {
    if (groups.isEmpty()) {
        if (RemoveAll())
            return true;
        if (error)
            *error = configHome_ + "/menus: a merge file cannot be removed";
        return false;
    }
    // The folders must exist before the first file is written into them.
    if (!MakeDir(ApplicationsDir(), error) || !MakeDir(DirectoriesDir(), error))
        return false;
    QSet<QString> items;
    QSet<QString> directories;
    QSet<QString> icons;
    // Titles are matched to groups by index.
    const QStringList titles = GroupTitles(groups);
    for (int g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const QString directory = DirectoryFileName(group);
        if (!WriteWhole(DirectoriesDir() + "/" + directory, DirectoryEntry(group, titles[g]),
                        error))
            return false;
        directories << directory;
        const QStringList files = ItemFileNames(group);
        for (int i = 0; i < group.items.size(); ++i) {
            const Item& item = group.items[i];
            // A refused item is not added to items either, so a desktop file it had from an
            // earlier run is removed below.
            if (!EntryStartOf(item).refusal.isEmpty())
                continue;
            int index = 0;
            const QString iconFile = IconSource(item, &index);
            QString icon = IconName(files[i]);
            // An icon that cannot be found or installed is no error: the empty name makes
            // ItemEntry fall back to the theme icon.
            if (iconFile.isEmpty() || !InstallIcon(iconFile, index, IconThemeDir(), icon))
                icon.clear();
            if (!WriteWhole(ApplicationsDir() + "/" + files[i], ItemEntry(group, item, icon),
                            error))
                return false;
            items << files[i];
            icons << icon;
        }
    }
    // Removal waits until the entries are written, so an error above returns with the older files
    // still in place.
    RemoveOthers(ApplicationsDir(), "*.desktop", items);
    RemoveOthers(DirectoriesDir(), QString(Prefix) + "*.directory", directories);
    RemoveIconsExcept(IconThemeDir(), Prefix, icons);
    // The merge files come last, so that the menu they describe finds its entries and directory
    // files already there.
    const QString menu = MergeMenu(groups);
    for (const QString& file : MergeFiles()) {
        if (!MakeDir(QFileInfo(file).absolutePath(), error) || !WriteWhole(file, menu, error))
            return false;
    }
    return true;
}

} // namespace progman
