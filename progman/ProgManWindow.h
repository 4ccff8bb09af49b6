// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window titled "Program Manager": the groups with their items. An item
// starts on double-click or Enter exactly as its menu entry starts it.
#include "GroupStore.h"
#include <QTreeWidget>

namespace progman {

class DesktopMenu;

class ProgManWindow : public QTreeWidget {
  public:
    // menu: where the items' entries are; null: the items do not start.
    explicit ProgManWindow(const GroupStore& store, const DesktopMenu* menu = nullptr);
    void Refresh();
    // Sizes the window to its whole titles, within the screen's free area, and
    // places it at the lower right of that area, below the middle band where
    // the installer's windows stand.
    void PlaceOnScreen();

    // The desktop entry of the item on that row; empty for a group's row.
    QString EntryFileOf(const QTreeWidgetItem* row) const;
    // Starts the item of that row; false with the reason when it does not start.
    bool Start(const QTreeWidgetItem* row, QString* error);

  private:
    void StartActivated(QTreeWidgetItem* row);

    const GroupStore& store_;
    const DesktopMenu* menu_;
};

} // namespace progman
