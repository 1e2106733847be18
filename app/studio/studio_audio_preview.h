// A row that plays one local audio file inside the studio: a play or pause
// button before the file's name. The player is made on the first tap and
// goes with the row; one tap is handled at a time.
#pragma once

#include <memory>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

namespace kestu {

class MpvPlayer;
class Pressable;

class StudioAudioPreview : public QWidget {
    Q_OBJECT
public:
    explicit StudioAudioPreview(QString file, QWidget* parent = nullptr);
    ~StudioAudioPreview() override;

    const QString& file() const { return _file; }
    // Whether the button shows pause: playing and not at the end.
    bool showsPause() const;
    bool hasPlayer() const { return bool(_player); }
    bool busy() const { return _busy; }
    MpvPlayer* player() const { return _player.get(); }
    void tap();
    // Drawn in this colour instead of the skin's text (on a page of its own).
    void setColour(const QColor& colour)
    {
        _colour = colour;
        update();
    }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QCoro::Task<void> handleTap();
    void forgetPlayer();

    QString _file;
    std::shared_ptr<MpvPlayer> _player;
    bool _busy = false;
    QColor _colour;
};

}  // namespace kestu
