/*
 * A flat, non-editable tree view with extended selection whose rows carry a check box in column 0.
 * CheckBoxAt tests whether a point falls in the check box strip at a row's left edge. A press or
 * double click there never reaches the base class, so the selection stays as it is. The release
 * toggles the mark, and every release emits listClicked afterwards.
 */
#include "app/Listview.h"

#include <QMouseEvent>
#include <QStyle>

CheckListView::CheckListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QTreeWidgetItem* CheckListView::CheckBoxAt(const QPoint& point) const {
    QTreeWidgetItem* item = itemAt(point);
    if (item == nullptr || columnAt(point.x()) != 0) return nullptr;
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth);
    const QRect row = visualItemRect(item);
    // The strip is twice the focus margin plus the indicator: with a margin metric of 1 (so 2) and
    // a 13-pixel indicator, x below left + 17 hits.
    return point.x() < row.left() + 2 * margin + box ? item : nullptr;
}

// A click on a check box toggles the mark alone and leaves the selection as it is.
void CheckListView::mousePressEvent(QMouseEvent* event) {
    if (CheckBoxAt(event->position().toPoint()) == nullptr) QTreeWidget::mousePressEvent(event);
}

void CheckListView::mouseReleaseEvent(QMouseEvent* event) {
    if (QTreeWidgetItem* item = CheckBoxAt(event->position().toPoint())) {
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    } else {
        QTreeWidget::mouseReleaseEvent(event);
    }
    emit listClicked();
}

void CheckListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (CheckBoxAt(event->position().toPoint()) == nullptr) QTreeWidget::mouseDoubleClickEvent(event);
}
