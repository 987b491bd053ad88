#pragma once
// Places each widget at its designed rectangle and moves or stretches it with
// the edges it is anchored to: anchored to both sides of an axis it stretches,
// to one side it keeps its distance from that side, to neither it keeps its
// centre at the same fraction of the container. The container's designed size
// is the reference; growing or shrinking by d moves what follows by d.

#include <QLayout>
#include <QList>
#include <QPointer>
#include <QRect>

class AnchorLayout : public QLayout {
public:
    explicit AnchorLayout(QWidget* container, QSize designSize);
    ~AnchorLayout() override;

    // `sizeToContent`: the widget takes its size hint (a label that sizes itself
    // to its text); its designed size then only seeds the hint-less case.
    void addWidget(QWidget* widget, QRect designRect, Qt::Edges anchors, bool sizeToContent = false);

    QSize designSize() const { return designSize_; }
    // The designed rectangle `widget` was added with; empty for one not added.
    QRect designedRect(const QWidget* widget) const;

    // A pane docked along the bottom edge, below everything placed by its
    // rectangle: while it is not hidden it takes the container's bottom
    // `height` pixels across its width, and the rest is placed as in a
    // container that much shorter.
    void setBottomPane(QWidget* pane, int height);
    void setBottomPaneHeight(int height);
    int bottomPaneHeight() const { return paneHeight_; }

    // QLayout
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(entries_.size()); }
    QSize sizeHint() const override { return designSize_; }
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // Where a widget goes when the container's content rectangle is `area`.
    QRect placement(int index, const QRect& area) const;

private:
    struct Entry {
        QLayoutItem* item;
        QRect design;
        Qt::Edges anchors;
        bool sizeToContent;
    };
    QList<Entry> entries_;
    QSize designSize_;
    QPointer<QWidget> pane_;
    int paneHeight_ = 0;
};
