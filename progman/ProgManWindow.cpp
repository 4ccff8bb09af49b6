// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgManWindow.h"
#include "DesktopMenu.h"
#include "EntryLaunch.h"
#include "platform/forms/FamilyIcon.h"
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>

namespace progman {

namespace {

// Where a row's item sits in the store: its group and its place there.
constexpr int GroupRole = Qt::UserRole;
constexpr int ItemRole = Qt::UserRole + 1;

} // namespace

ProgManWindow::ProgManWindow(const GroupStore& store, const DesktopMenu* menu)
    : store_(store), menu_(menu) {
    setWindowTitle("Program Manager");
    setWindowIcon(QPixmap::fromImage(forms::FamilyIcon()));
    setColumnCount(2);
    setHeaderLabels({"Group / item", "Command line"});
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setTextElideMode(Qt::ElideNone);
    // Double-click and Enter, as the platform's item views activate.
    connect(this, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* row) { StartActivated(row); });
    Refresh();
    resize(560, 400);
    // The window comes up while the installer's notice asks the user to wait:
    // it leaves the focus where it is.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void ProgManWindow::Refresh() {
    clear();
    const QList<Group>& groups = store_.groups();
    const QStringList titles = GroupTitles(groups);
    for (int g = 0; g < groups.size(); ++g) {
        auto* groupRow = new QTreeWidgetItem(this, {titles[g], groups[g].file});
        for (int i = 0; i < groups[g].items.size(); ++i) {
            const Item& item = groups[g].items[i];
            auto* row = new QTreeWidgetItem(groupRow, {item.title, item.commandLine});
            row->setData(0, GroupRole, g);
            row->setData(0, ItemRole, i);
        }
        groupRow->setExpanded(true);
    }
    resizeColumnToContents(0);
}

void ProgManWindow::PlaceOnScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The installer's dialogs and its notice stand in the middle of the
    // screen, a little above it: the window takes the lower right, below the
    // middle band, with room for the window manager's frame around it.
    const QSize frameRoom(40, 80);
    const int top = free.y() + free.height() * 2 / 3;
    const int roomBelow = free.bottom() + 1 - top - frameRoom.height() / 2;
    const int wanted = columnWidth(0) + qMax(columnWidth(1), 240) + 40;
    const QSize size(qBound(320, wanted, free.width() - frameRoom.width()),
                     qBound(80, roomBelow, 400));
    resize(size);
    move(free.right() + 1 - frameRoom.width() / 2 - size.width(), top);
}

QString ProgManWindow::EntryFileOf(const QTreeWidgetItem* row) const {
    if (!menu_ || !row || !row->data(0, GroupRole).isValid())
        return QString();
    const int g = row->data(0, GroupRole).toInt();
    const int i = row->data(0, ItemRole).toInt();
    // A row older than the store may point past its end; the item's index is checked below in the
    // same way.
    if (g >= store_.groups().size())
        return QString();
    const QStringList files = DesktopMenu::ItemFileNames(store_.groups()[g]);
    return i < files.size() ? menu_->ApplicationsDir() + "/" + files[i] : QString();
}

bool ProgManWindow::Start(const QTreeWidgetItem* row, QString* error) {
    const QString entry = EntryFileOf(row);
    // A group's row, or a window without a menu, leaves error untouched. StartActivated relies on
    // that: an empty error means there is nothing to warn about.
    if (entry.isEmpty())
        return false;
    const std::optional<EntryLaunch> launch = ReadEntryLaunch(entry);
    if (!launch) {
        if (error)
            *error = entry + " has no command to start";
        return false;
    }
    return StartEntry(*launch, error);
}

void ProgManWindow::StartActivated(QTreeWidgetItem* row) {
    QString error;
    if (Start(row, &error) || error.isEmpty())
        return;
    QMessageBox::warning(this, "Program Manager",
                         QString("\"%1\" cannot be started: %2").arg(row->text(0), error));
}

} // namespace progman
