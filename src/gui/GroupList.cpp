/*
 * Mirrors the recording groups of a table as flat rows, row n standing for group n, with at most
 * one selected. Fill rebuilds the rows in table order, and SelectGroup and SelectedGroup use the
 * row number as the group index, so the rows must not be sorted or nested.
 */
#include "gui/GroupList.h"

#include "frontend/GridModel.h"
#include "frontend/SkinControls.h"
#include "gui/skin/QtConversions.h"
#include "gui/skin/SkinPictureSource.h"

#include <QHeaderView>

namespace {
constexpr int kListIcons = 165;
}

GroupList::GroupList(const SkinRecord& skin, QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("ctl_%1").arg(ctl::kGroupList));
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setColumnCount(static_cast<int>(kGroupListColumns.size()));
    QPalette colours = palette();
    colours.setColor(QPalette::Text, ToQColor(skin.listText));
    colours.setColor(QPalette::Base, Qt::white);
    setPalette(colours);
    for (size_t column = 0; column < kGroupListColumns.size(); ++column)
        setColumnWidth(static_cast<int>(column), kGroupListColumns[column].width);
    SetTitles();
    hide();
}

void GroupList::SetTitles() {
    QStringList titles;
    for (const GroupListColumn& column : kGroupListColumns)
        titles << QString::fromStdString(LoadLangString(column.title));
    setHeaderLabels(titles);
}

void GroupList::Fill(const RecordingTable& table) {
    // Clearing also loses the selection; a caller that wants a current group selects it again
    // after Fill.
    clear();
    const SkinFrames icons = SkinPictureSource::Shared().Bitmap(kListIcons, devicePixelRatioF());
    for (const RecordingGroup& group : table.Groups()) {
        auto* row = new QTreeWidgetItem(this);
        const std::string texts[] = {group.id, group.resolution, group.startText, group.lengthText, group.sizeText};
        for (int column = 0; column < 5; ++column) row->setText(column, QString::fromStdString(texts[column]));
        // The group's image value is used directly as the frame number in the icon strip.
        row->setIcon(0, icons.Frame(static_cast<int>(group.image)));
    }
}

void GroupList::SelectGroup(int group) {
    clearSelection();
    // -1 and an index past the last row both end as null, which leaves the list with nothing
    // selected.
    QTreeWidgetItem* row = group >= 0 ? topLevelItem(group) : nullptr;
    if (row == nullptr) return;
    row->setSelected(true);
    setCurrentItem(row);
    scrollToItem(row);
}

int GroupList::SelectedGroup() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
}
