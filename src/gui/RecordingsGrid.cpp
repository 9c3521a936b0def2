/*
 * Draws the grid model's rows on a scroll area's viewport and turns mouse events into row signals.
 * No row data is kept here: each paint asks the model for positions, colours and cell contents.
 * The scroll position exists in both the model and the scroll bar: Refresh carries it from the
 * model to the bar, and scrollContentsBy carries the user's scrolling back. After a change in the
 * model, Refresh has to be called for the bar and the picture to follow.
 */
#include "gui/RecordingsGrid.h"

#include "frontend/SkinControls.h"
#include "gui/skin/QtConversions.h"
#include "gui/skin/SkinPictureSource.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr int kTextPadding = 3;
constexpr int kPictureSize = 16;
constexpr int kListIcons = 165;
const QColor kGridLines(0xC0, 0xC0, 0xC0);
const QColor kFocusFrame(0xFF, 0x8A, 0x1F);

}  // namespace

RecordingsGrid::RecordingsGrid(GridModel& model, QWidget* parent) : QAbstractScrollArea(parent), model_(model) {
    setObjectName(QStringLiteral("ctl_%1").arg(ctl::kGrid));
    setFrameShape(QFrame::NoFrame);
    // The grid takes no keyboard focus, so a click on it does not draw key presses away from the
    // widget that has them.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(GridModel::kRowHeight);
    viewport()->setAutoFillBackground(false);
}

bool RecordingsGrid::TakeSize() {
    // modelSize_ starts as an invalid QSize, so the first call goes through and reports a height
    // change. A change of width alone still reaches the model but returns false.
    if (size() == modelSize_) return false;
    const bool heightChanged = height() != modelSize_.height();
    modelSize_ = size();
    model_.SetGridSize(width(), height());
    return heightChanged;
}

void RecordingsGrid::Refresh() {
    QScrollBar* bar = verticalScrollBar();
    // The range comes before the value because the bar clamps a value to its present range.
    bar->setRange(0, model_.MaxScroll());
    // A page is the viewport without the heading, and at least one row, which also covers a
    // viewport lower than the heading.
    bar->setPageStep(std::max(GridModel::kRowHeight, viewport()->height() - GridModel::kHeadingHeight));
    bar->setValue(model_.View().scrollY);
    viewport()->update();
}

// The heading's band stays in place while the rows move, so the viewport is repainted whole
// instead of being shifted by the deltas.
void RecordingsGrid::scrollContentsBy(int, int) {
    model_.ScrolledTo(verticalScrollBar()->value());
    viewport()->update();
}

void RecordingsGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int width = viewport()->width();
    painter.fillRect(viewport()->rect(), ToQColor(model_.Colours().rowBackground));
    const int columnX[2] = {0, model_.ColumnWidth(0)};
    const SkinFrames icons = SkinPictureSource::Shared().Bitmap(kListIcons, devicePixelRatioF());

    const auto paintRow = [&](int row) {
        const int top = model_.RowTop(row);
        const int height = model_.RowHeight(row);
        for (int column = 0; column < 2; ++column) {
            const QRect cell(columnX[column], top, model_.ColumnWidth(column), height);
            const GridCell content = model_.Cell(row, column);
            // Row 0 gets no background of its own, or it would cover the gradient painted just
            // before it.
            if (row != 0) painter.fillRect(cell, ToQColor(content.background));
            QRect text = cell.adjusted(kTextPadding, 0, -kTextPadding, 0);
            if (content.image != RowImage::kNone) {
                // The picture is centred in the row's height: in a row of 20 pixels it starts (20
                // - 16) / 2 = 2 below the top. The text then starts 3 + 16 + 3 = 22 pixels from
                // the cell's left edge.
                painter.drawPixmap(text.left(), cell.top() + (height - kPictureSize) / 2,
                                   icons.Frame(static_cast<int>(content.image)));
                text.setLeft(text.left() + kPictureSize + kTextPadding);
            }
            painter.setPen(ToQColor(content.textColour));
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             QString::fromStdString(content.text));
            painter.setPen(kGridLines);
            painter.drawLine(cell.topRight(), cell.bottomRight());
            painter.drawLine(cell.bottomLeft(), cell.bottomRight());
        }
        if (row != 0 && row == model_.View().focusRow) {
            painter.setPen(QPen(kFocusFrame, 2));
            // The pen is 2 wide and centred on the rectangle's edge, so moving the edge in by 1
            // keeps the frame inside the cell.
            painter.drawRect(QRect(columnX[1], top, model_.ColumnWidth(1), height).adjusted(1, 1, -1, -1));
        }
    };
    // The rows are painted before the heading, so that a row scrolled halfway under it is covered.
    // Rows wholly under the heading are skipped, and the first one below the viewport ends the
    // loop.
    for (int row = 1; row < model_.RowCount(); ++row) {
        const int top = model_.RowTop(row);
        if (top + model_.RowHeight(row) <= GridModel::kHeadingHeight) continue;
        if (top >= viewport()->height()) break;
        paintRow(row);
    }
    // The heading's band, beside the columns too, is the gradient.
    QLinearGradient gradient(0, 0, 0, GridModel::kHeadingHeight);
    gradient.setColorAt(0, ToQColor(model_.Colours().headingGradientTop));
    gradient.setColorAt(1, ToQColor(model_.Colours().headingGradientBottom));
    painter.fillRect(QRect(0, 0, width, GridModel::kHeadingHeight), gradient);
    paintRow(0);
}

// Gives -1 beside the two columns, and the handlers emit nothing for a negative row. The event's
// position is in viewport coordinates, the same that paintEvent draws in.
int RecordingsGrid::RowUnder(const QMouseEvent* event) const {
    const QPoint at = event->position().toPoint();
    if (at.x() < 0 || at.x() >= model_.ColumnWidth(0) + model_.ColumnWidth(1)) return -1;
    return model_.RowAt(at.y());
}

void RecordingsGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int row = RowUnder(event);
    if (row >= 0) emit RowPressed(row);
}

void RecordingsGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int row = RowUnder(event);
    if (row >= 0) emit RowClicked(row);
}

// Qt sends this event in place of the second press, so a double-click emits RowPressed once, then
// RowClicked, RowDoubleClicked and RowClicked again.
void RecordingsGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int row = RowUnder(event);
    if (row >= 0) emit RowDoubleClicked(row);
}
