// The camera list view: report style rows with check boxes, and a click event after the click is handled.
#pragma once

#include <QTreeWidget>

class CheckListView : public QTreeWidget {
    Q_OBJECT

public:
    explicit CheckListView(QWidget* parent);

signals:
    // A mouse click on the list, after its selection or check box change.
    void listClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The row whose check box lies under the point, if any.
    QTreeWidgetItem* CheckBoxAt(const QPoint& point) const;
};
