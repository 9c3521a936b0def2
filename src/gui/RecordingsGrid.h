// RecordingsGrid: the recordings grid (control 1033), a view of GridModel.
// It paints the model's cells — the heading as the model's gradient, the
// recording rows in their colours with their pictures, the focus cell —
// scrolls by the model's pixel rows, and reports the user's mouse to the
// window, which runs the model's operations and calls Refresh.
//
// Mouse: a press reports the row whose selection is about to change (the
// heading too); every release reports a click, also the one that ends a
// double-click (the model swallows that one); a double-click reports a
// double-click. Presses outside the rows report nothing.
#pragma once

#include "frontend/GridModel.h"

#include <QAbstractScrollArea>

class RecordingsGrid final : public QAbstractScrollArea {
    Q_OBJECT
public:
    RecordingsGrid(GridModel& model, QWidget* parent = nullptr);

    // Shows the model's rows and view: scroll range and position, focus.
    void Refresh();
    // The grid's size in the model follows the widget's; true when the
    // height changed (the window then rebuilds the rows: SetGridDate).
    bool TakeSize();

signals:
    void RowPressed(int row);
    void RowClicked(int row);
    void RowDoubleClicked(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int RowUnder(const QMouseEvent* event) const;

    GridModel& model_;
    QSize modelSize_;
};
