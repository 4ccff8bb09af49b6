#include "ProgManWindow.h"

namespace progman {

ProgManWindow::ProgManWindow(const GroupStore& store) : store_(store) {
    setWindowTitle("Program Manager");
    setColumnCount(2);
    setHeaderLabels({"Group / item", "Command line"});
    resize(560, 400);
    Refresh();
}

void ProgManWindow::Refresh() {
    clear();
    for (const Group& group : store_.groups()) {
        auto* groupRow = new QTreeWidgetItem(this, {group.name, group.file});
        for (const Item& item : group.items)
            new QTreeWidgetItem(groupRow, {item.title, item.commandLine});
        groupRow->setExpanded(true);
    }
}

} // namespace progman
