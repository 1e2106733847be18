// The quick reactions at the top of a message's action sheet: six emoji,
// the most recently used first and topped up from a fixed list, and a plus
// cell that opens the full picker.
#pragma once

#include <functional>

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "app/emotes/emoji_picker.h"

namespace kestu {

// The recently used emoji (recentEmoji, rememberEmoji) are the picker's, in
// app/emotes/emoji_picker.h.

// The six emoji the strip shows for a recent list.
QStringList quickReactions(const QStringList& recent);

class ReactionStrip : public QWidget {
    Q_OBJECT
public:
    ReactionStrip(std::function<void(const QString&)> onPick, std::function<void()> onMore, QWidget* parent = nullptr);

    const QStringList& emoji() const { return _emoji; }
    // The cell boxes: one per emoji, then the plus cell.
    QList<QRectF> cells() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int cellAt(QPointF pos) const;

    std::function<void(const QString&)> _onPick;
    std::function<void()> _onMore;
    QStringList _emoji;
    int _hover = -1;
    int _pressed = -1;
};

}  // namespace kestu
