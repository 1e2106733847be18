// The call's buttons at the foot of the call screen: answer, decline and
// silence while it rings; microphone, camera, more and end while it is dialled
// or runs. More opens the options sheet with the peer's volume and the
// screen. Both views keep no state: they show the controller they are given.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/widgets/window_modal.h"

class QSlider;

namespace kestu {

class CallController;

class CallControls : public QWidget {
    Q_OBJECT
public:
    CallControls(CallController& call, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The buttons shown, by object name, in order (for the tests).
    QStringList buttonNames() const;
    QWidget* button(const QString& name) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void place();

    CallController& _call;
    QString _shape;  // what the row was built for
    QList<QWidget*> _buttons;
};

// The voice row and, while the peer shares a screen, the stream row: 0–200 %
// in steps of 5 %.
class CallVolume : public QWidget {
    Q_OBJECT
public:
    CallVolume(CallController& call, QWidget* parent = nullptr);
    QSlider* voiceSlider() const { return _voice; }
    QSlider* streamSlider() const { return _stream; }
    QWidget* streamRow() const { return _streamRow; }

private:
    void refresh();

    CallController& _call;
    QSlider* _voice = nullptr;
    QSlider* _stream = nullptr;
    QWidget* _streamRow = nullptr;
};

// The options sheet; it closes itself once the call leaves `active`.
class CallOptionsSheet : public WindowModal {
    Q_OBJECT
public:
    CallOptionsSheet(CallController& call, QWidget* window);
    CallVolume* volume() const { return _volume; }
    QWidget* screenTile() const { return _screen; }
    QWidget* qualityTile() const { return _quality; }

private:
    void refresh();

    CallController& _call;
    CallVolume* _volume = nullptr;
    QWidget* _screen = nullptr;
    QWidget* _quality = nullptr;
    bool _closing = false;
};

// The Screen tile: stops a running share, or asks the picker for a source
// and shares it; a dismissed picker changes nothing.
QCoro::Task<void> callToggleScreen(CallController& call, QPointer<QWidget> window);

// Opens the options sheet over the window of `from`.
CallOptionsSheet* showCallOptions(CallController& call, QWidget* from);

}  // namespace kestu
