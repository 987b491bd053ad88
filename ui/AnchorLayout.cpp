#include "ui/AnchorLayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>

namespace {

// One axis: designed start and length, the container's designed and actual
// length, and whether the start and end edges are anchored.
struct Span {
    int start;
    int length;
};

Span place(int start, int length, int designExtent, int extent, bool startAnchored, bool endAnchored) {
    const int delta = extent - designExtent;
    if (startAnchored && endAnchored) return {start, std::max(0, length + delta)};
    if (endAnchored) return {start + delta, length};
    if (startAnchored || designExtent <= 0) return {start, length};
    const double centre = (start + length / 2.0) * extent / designExtent;
    return {static_cast<int>(std::lround(centre - length / 2.0)), length};
}

}  // namespace

AnchorLayout::AnchorLayout(QWidget* container, QSize designSize)
    : QLayout(container), designSize_(designSize) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

AnchorLayout::~AnchorLayout() {
    for (const Entry& entry : entries_) delete entry.item;
}

void AnchorLayout::addWidget(QWidget* widget, QRect designRect, Qt::Edges anchors, bool sizeToContent) {
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), designRect, anchors, sizeToContent});
    invalidate();
}

QRect AnchorLayout::designedRect(const QWidget* widget) const {
    for (const Entry& entry : entries_)
        if (entry.item->widget() == widget) return entry.design;
    return {};
}

void AnchorLayout::setBottomPane(QWidget* pane, int height) {
    addChildWidget(pane);
    pane_ = pane;
    paneHeight_ = height;
    invalidate();
}

void AnchorLayout::setBottomPaneHeight(int height) {
    paneHeight_ = height;
    invalidate();
}

void AnchorLayout::addItem(QLayoutItem* item) {
    // Items added without a rectangle stay where the container put them.
    entries_.append({item, item->geometry(), Qt::LeftEdge | Qt::TopEdge, false});
}

QLayoutItem* AnchorLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* AnchorLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size()) return nullptr;
    QLayoutItem* item = entries_[index].item;
    entries_.removeAt(index);
    return item;
}

QSize AnchorLayout::minimumSize() const { return {0, 0}; }

QRect AnchorLayout::placement(int index, const QRect& area) const {
    const Entry& entry = entries_[index];
    QSize size = entry.design.size();
    if (entry.sizeToContent) {
        const QSize hint = entry.item->sizeHint();
        if (hint.isValid()) size = hint;
    }
    const Span x = place(entry.design.x(), size.width(), designSize_.width(), area.width(),
                         entry.anchors & Qt::LeftEdge, entry.anchors & Qt::RightEdge);
    const Span y = place(entry.design.y(), size.height(), designSize_.height(), area.height(),
                         entry.anchors & Qt::TopEdge, entry.anchors & Qt::BottomEdge);
    return QRect(area.x() + x.start, area.y() + y.start, x.length, y.length);
}

void AnchorLayout::setGeometry(const QRect& whole) {
    QLayout::setGeometry(whole);
    QRect rect = whole;
    if (pane_ && !pane_->isHidden()) {
        const int height = std::min(paneHeight_, whole.height());
        rect.setHeight(whole.height() - height);
        pane_->setGeometry(whole.x(), rect.bottom() + 1, whole.width(), height);
    }
    // Straight onto the widget: a layout item would bend the rectangle to the
    // widget's own size policy, and the designed rectangle is what counts.
    for (int i = 0; i < entries_.size(); ++i) {
        QLayoutItem* item = entries_[i].item;
        if (QWidget* widget = item->widget()) widget->setGeometry(placement(i, rect));
        else item->setGeometry(placement(i, rect));
    }
}
