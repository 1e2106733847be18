// A row of equal-width tabs in a rounded box, and the red attention dot that
// marks a tab or a button with something new.
#pragma once

#include <functional>

#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class QVariantAnimation;

namespace kestu {

// A filled red circle of the given diameter.
class AttentionDot : public QWidget {
public:
    explicit AttentionDot(int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The tabs keep no selection of their own: a tap hands the tab's index to
// `onSelect`, and the owner passes the new selection back with setSelected.
class SegmentedTabs : public QWidget {
    Q_OBJECT
public:
    using SelectAction = std::function<void(int)>;

    SegmentedTabs(const QStringList& labels, int selected, SelectAction onSelect, const QSet<int>& attention = {},
                  QWidget* parent = nullptr);
    // The labels read from `labels` now and again in every new language.
    SegmentedTabs(std::function<QStringList()> labels, int selected, SelectAction onSelect,
                  const QSet<int>& attention = {}, QWidget* parent = nullptr);

    void setSelected(int index);
    void setLabels(const QStringList& labels);
    void setAttention(const QSet<int>& attention);
    int selected() const { return _selected; }
    const QStringList& labels() const { return _labels; }
    // The area of tab `index`.
    QRect tabRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont labelFont(bool selected) const;

    QStringList _labels;
    int _selected;
    int _previous = -1;
    double _blend = 1;  // how far the selection has moved from _previous
    SelectAction _onSelect;
    QSet<int> _attention;
    QVariantAnimation* _move = nullptr;
};

}  // namespace kestu
