// Who is here in a space: the pile of online members' avatars that opens the
// who-is-here list, the list itself (in voice, online, offline, with a search
// field) and the sheet that shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_auth.pb.h"

class QVBoxLayout;

class QScrollArea;

namespace kestu {

class InsetField;
class SpaceText;

// Whether a member is here now: the signed-in user always is (they are
// looking), the others when the presence store says they are online. The
// pile, the who-is-here list and the space's "Online" line all count by it.
bool isHereNow(const User& member);

// Up to three avatars of the members online now and their number (all
// members and their total when nobody is online), in a pill; a tap calls
// `onTap`. It follows the presence store.
class HerePile : public QWidget {
    Q_OBJECT
public:
    HerePile(std::vector<User> members, std::function<void()> onTap, QWidget* parent = nullptr);
    ~HerePile() override;

    void setMembers(std::vector<User> members);
    int onlineCount() const;
    QString label() const;
    // The members whose avatars are drawn, in order.
    std::vector<User> shown() const;

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    std::vector<User> _members;
    std::function<void()> _onTap;
    std::vector<QWidget*> _avatars;
    SpaceText* _label;
};

// The members of a space by where they are now, re-drawn whenever the
// presence store, the voice presence or the search text changes.
class HereList : public QWidget {
    Q_OBJECT
public:
    struct Group {
        QString title;
        bool live = false;
        std::vector<User> members;
        std::vector<QString> second;  // the line under each member
    };

    HereList(std::uint64_t spaceId, std::vector<User> members, std::map<std::int64_t, QString> roles,
             QWidget* parent = nullptr);
    ~HereList() override;

    // What a row tap does before the member's page opens (the sheet closes).
    void setOnClose(std::function<void()> onClose) { _onClose = std::move(onClose); }
    void setQuery(const QString& text);
    // The groups drawn now, empty ones left out.
    std::vector<Group> groups() const;

    // The row widgets that exist now: only those in or near the view.
    int rowsMade() const { return int(_shown.size()); }

private:
    // One line of the list: a group's heading (member -1) or a member's row.
    struct Line {
        int group = 0;
        int member = -1;
        int y = 0;
        int height = 0;
    };

    void rebuild();
    void placeRows();
    QString keyOf(const Line& line) const;
    QWidget* makeLine(const Line& line);
    void openMember(std::uint64_t userId);

    std::uint64_t _spaceId;
    std::vector<User> _members;
    std::map<std::int64_t, QString> _roles;
    QString _query;
    std::function<void()> _onClose;
    InsetField* _search;
    QScrollArea* _scroll;
    QWidget* _canvas;
    std::vector<Group> _groups;
    std::vector<Line> _lines;
    // What each made widget shows, so that a row whose look did not change
    // only moves.
    std::map<QString, QWidget*> _shown;
};

// Opens the who-is-here list: a panel at the top right on windows at least
// 900 wide, else a bottom sheet; completes when it is closed.
QCoro::Task<void> showHereSheet(QWidget* context, std::vector<User> members, std::map<std::int64_t, QString> roles,
                                std::uint64_t spaceId);

}  // namespace kestu
