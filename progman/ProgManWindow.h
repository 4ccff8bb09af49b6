#pragma once
// The window titled "Program Manager": the groups with their items.
#include "GroupStore.h"
#include <QTreeWidget>

namespace progman {

class ProgManWindow : public QTreeWidget {
  public:
    explicit ProgManWindow(const GroupStore& store);
    void Refresh();

  private:
    const GroupStore& store_;
};

} // namespace progman
