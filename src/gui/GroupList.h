// GroupList: the hidden group list (control 1034). It is never shown; its
// rows are the recording groups (ID, resolution, start, length, estimated
// size, with the group's picture) and its selected row is the current group,
// so that accessibility tools and the Backup dialog's caller read the same
// state the design keeps there.
#pragma once

#include "frontend/RecordingTable.h"
#include "frontend/SkinRecord.h"

#include <QTreeWidget>

class GroupList final : public QTreeWidget {
    Q_OBJECT
public:
    GroupList(const SkinRecord& skin, QWidget* parent = nullptr);

    // Column titles in the current language.
    void SetTitles();
    // One row per group of `table`.
    void Fill(const RecordingTable& table);
    // Selects group `group` (-1: none).
    void SelectGroup(int group);
    int SelectedGroup() const;
};
