// The pieces of a space's home: its header (picture, name, handle, member
// count or description), the about card with the description and how many
// people talk in its voice rooms now, and the empty spacer that keeps content
// clear of the floating title bar and the docks.
#pragma once

#include <QtWidgets/QWidget>

#include "kestu_space.pb.h"

namespace kestu {

class SpaceText;

// The compact layout: a 56 avatar beside the name, the handle and the member
// count (none when 0). The centred one: an 84 avatar over the name, the
// handle and the description (at most four lines).
class SpaceHeader : public QWidget {
    Q_OBJECT
public:
    SpaceHeader(const Chat& chat, int memberCount, bool centered, const QString& description,
                QWidget* parent = nullptr);
    ~SpaceHeader() override;

    // The title, else "@" and the handle.
    static QString nameOf(const Chat& chat);

private:
    void followClearance();
};

// The description and the live count of people in the space's voice rooms;
// takes no room when the space has neither a description nor a voice room.
class SpaceAbout : public QWidget {
    Q_OBJECT
public:
    explicit SpaceAbout(const SpaceResponse& space, QWidget* parent = nullptr);
    ~SpaceAbout() override;

    // The sum of the participants the voice presence knows for the rooms.
    int inVoice() const;
    QString statsText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshStats();

    SpaceResponse _space;
    QWidget* _stats = nullptr;
    SpaceText* _statsText = nullptr;
};

// As tall as the floating header's clearance plus 8 plus the docks' room.
class SpaceClearance : public QWidget {
    Q_OBJECT
public:
    explicit SpaceClearance(QWidget* parent = nullptr);
    static int clearance();

private:
    void refresh();
};

}  // namespace kestu
