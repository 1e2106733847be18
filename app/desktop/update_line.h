// The round update badge of the bottom bar: nothing while idle or checking,
// else a circle in the accent colour with the state's icon, a progress ring
// while downloading, and a tooltip. A tap installs an offered update or
// checks again after a failure.
#pragma once

#include <QtWidgets/QWidget>

namespace kestu {

class DesktopUpdate;

class UpdateLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 26;

    explicit UpdateLine(DesktopUpdate& update, QWidget* parent = nullptr);

    bool reactsToTaps() const;
    // The tooltip text of the state shown.
    QString tipText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuild();

    DesktopUpdate& _update;
};

}  // namespace kestu
