// The bell in the home bar and the sheet it opens: the button shows how many
// notices are unseen; the sheet lists the visible notices of `bell()`, one
// row per notice, each opening what it is about, approving a message request
// or swiped away. Closing the sheet, however it closes, marks all seen.
#pragma once

#include <functional>

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "kestu_moderation.pb.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace kestu {

class KestuSkin;

class LabelButton;

// The badge over the bell: empty for none, the count up to 99, else "99+".
QString bellBadgeText(int unseen);
// The count's colour on the accent badge: white on a deep accent, a dark ink
// on a pale one (white vanished on the pale blue of dark skins).
QColor bellBadgeInk(const KestuSkin& skin);

class BellButton : public QWidget {
    Q_OBJECT
public:
    explicit BellButton(double iconSize = 22, QWidget* parent = nullptr);

    QString badge() const { return bellBadgeText(_unseen); }
    bool filled() const { return _unseen > 0; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double _iconSize;
    int _unseen = 0;
};

// The texts of one row.
struct BellRowText {
    QString name;
    QString extra;   // " and N more", or empty
    QString action;  // by kind
    bool star = false;
    QString second;  // the request's text or the post's title
};
BellRowText bellRowText(const Notice& notice, const QString& languageCode);
// The first line as drawn: the name, the others, the action and the star.
QString bellRowLine(const BellRowText& text);

class BellRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShrinkMs = 300;
    static constexpr int kSettleMs = 200;

    BellRow(const Notice& notice, std::function<void(const Notice&)> open,
            std::function<void(const Notice&)> openActor, QWidget* parent = nullptr);

    const Notice& notice() const { return _notice; }
    bool tappable() const;
    bool avatarTappable() const;
    QRect avatarRect() const;
    // A completed swipe to either side: the row shrinks away, then the
    // notice is dismissed.
    void swipeAway(int direction);
    double offset() const { return _offset; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void settle();
    void setOffset(double offset);

    Notice _notice;
    std::function<void(const Notice&)> _open;
    std::function<void(const Notice&)> _openActor;
    BellRowText _text;
    double _offset = 0;
    double _shrink = 1;
    bool _pressed = false;
    bool _dragging = false;
    bool _gone = false;
    QPointF _pressAt;
    double _wheelSum = 0;
    Timer _wheelIdle;
    Timer _goneTimer;
    QVariantAnimation* _animation = nullptr;
    QWidget* _cover = nullptr;
};

class BellSheet : public QWidget {
    Q_OBJECT
public:
    explicit BellSheet(QWidget* parent = nullptr);

    bool clearAllShown() const;
    LabelButton* clearAllButton() const { return _clearAll; }
    std::vector<BellRow*> rows() const;
    BellRow* rowOf(std::uint64_t noticeId) const;
    bool emptyShown() const;
    // What a tap on a row does.
    void open(const Notice& notice);
    QCoro::Task<void> approveRequest(Notice notice);
    void close();
    QSize sizeHint() const override;

private:
    void rebuild();

    QLabel* _title = nullptr;
    LabelButton* _clearAll = nullptr;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _rows = nullptr;
    QLabel* _empty = nullptr;
    bool _closing = false;
};

// Refreshes the bell, shows the sheet over the window of `context` and
// marks everything seen once it has closed.
QCoro::Task<void> showBellSheet(QWidget* context);

// The answer to a message request: true to accept. Tests and the window
// answer it through the dialog it shows.
QCoro::Task<bool> askApproveRequest(QWidget* context, QString title, QString text);

}  // namespace kestu
