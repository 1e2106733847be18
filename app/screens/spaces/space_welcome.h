// What a non-member sees of a space: the welcome panel (header, description,
// welcome text, how one gets in, the door), or, for a banned user, the ban
// with its reason and the appeal box.
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_space.pb.h"

namespace kestu {

class GlossyButton;
class InsetField;
class SpaceDoor;

// The ban of `space.my_ban()`; a sent appeal hands the server's new view of
// the space to `onAppealed`.
class SpaceBannedView : public QWidget {
    Q_OBJECT
public:
    SpaceBannedView(const SpaceResponse& space, std::function<void(SpaceResponse)> onAppealed,
                    QWidget* parent = nullptr);
    ~SpaceBannedView() override;

    bool isBusy() const { return _busy; }
    // None while an appeal waits or after one was accepted.
    InsetField* appealField() const { return _field; }
    // Sends the field's text as an appeal; nothing when it is blank or one
    // is on its way.
    QCoro::Task<void> send();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SpaceResponse _space;
    std::function<void(SpaceResponse)> _onAppealed;
    bool _busy = false;
    InsetField* _field = nullptr;
    GlossyButton* _send = nullptr;
};

class SpaceWelcome : public QWidget {
    Q_OBJECT
public:
    SpaceWelcome(const SpaceResponse& space, std::function<void()> onChanged, QWidget* parent = nullptr);
    ~SpaceWelcome() override;

    // None for a banned user.
    SpaceDoor* door() const { return _door; }
    SpaceBannedView* bannedView() const { return _banned; }
    // The line that says how one gets in.
    QString wayInText() const { return _wayIn; }

private:
    SpaceDoor* _door = nullptr;
    SpaceBannedView* _banned = nullptr;
    QString _wayIn;
};

}  // namespace kestu
