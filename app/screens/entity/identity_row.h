// The identity line of a person's page: the avatar in its story ring, the
// name with its emblem and marks, the handle and status line, the follower
// count, and a trailing element. Laid out at least 380 wide; in less room
// the whole line is laid out at 380 and drawn scaled down to fit.
#pragma once

#include <cstdint>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "kestu.pb.h"

namespace kestu {

class GlossyAvatar;
class SpaceText;
class StoryRing;

struct IdentityRowArgs {
    QString name;
    QString handle;
    std::uint32_t followerCount = 0;
    std::uint64_t avatarId = 0;
    bool plainAvatar = false;
    std::uint64_t storyUser = 0;
    bool verified = false;
    bool bot = false;
    QString emblem;
    QString frame;
    // One's own page: the frame is worn whatever the stories (one's own are
    // never unseen to oneself).
    bool frameWorn = false;
    QString statusLine;
    // Whose decoration dresses the name and the ornament layer.
    Profile decorated;
    QWidget* trailing = nullptr;    // taken over; null: an empty space 48 wide
    std::vector<QWidget*> extraRows;  // taken over, shown below the line
};

// The follower count over its word, shrunk to fit when room is short.
class EntityStat : public QWidget {
public:
    EntityStat(std::uint32_t count, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    std::uint32_t count() const { return _count; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint32_t _count;
};

class ProfileIdentityRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int layoutMin = 380;
    static constexpr double avatarSize = 84;

    explicit ProfileIdentityRow(IdentityRowArgs args, QWidget* parent = nullptr);

    // How much the line is scaled down now (1: not at all).
    double scale() const { return _scale; }
    double layoutWidth() const;
    // The name column's width at the current layout width.
    double nameColumnWidth() const;
    GlossyAvatar* avatar() const { return _avatar; }
    EntityStat* stat() const { return _stat; }
    QWidget* nameWidget() const { return _name; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The parts, laid out at the layout width; drawn scaled when the row is
    // narrower than that.
    QWidget* content() const { return _content; }
    // The height the line takes in this row, without the extra rows below.
    int lineHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Places the parts at layout width `width`; gives the height they take.
    int place(int width, bool apply, int* line = nullptr);
    void forwardMouse(QMouseEvent* event);

    IdentityRowArgs _args;
    double _scale = 1;
    QWidget* _content = nullptr;
    QPointer<QWidget> _pressed;
    GlossyAvatar* _avatar = nullptr;
    StoryRing* _ring = nullptr;
    QWidget* _name = nullptr;
    QWidget* _emblem = nullptr;
    QWidget* _botMark = nullptr;
    QWidget* _verified = nullptr;
    SpaceText* _handle = nullptr;
    SpaceText* _status = nullptr;
    EntityStat* _stat = nullptr;
    QWidget* _trailing = nullptr;
};

}  // namespace kestu
