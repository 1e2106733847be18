// Play or pause, speed and close for the video message held by
// videoMessagePlayer: a pill for the bottom docks and the title bar, an
// upright capsule for the side column. Empty while no player is held.
#pragma once

#include <QtCore/QMetaObject>
#include <QtWidgets/QWidget>

namespace kestu {

class VideoMessageDock : public QWidget {
    Q_OBJECT
public:
    VideoMessageDock(bool vertical, bool compact, QWidget* parent = nullptr);
    // The buttons by name: "play", "speed", "close"; null while empty.
    QWidget* button(const QString& name) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    bool _vertical;
    bool _compact;
    QWidget* _content = nullptr;
    QMetaObject::Connection _following;
};

}  // namespace kestu
