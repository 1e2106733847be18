// What shows saves to disk in progress (SaveTracker): the pill at the top
// of the window, which follows the oldest save and counts the others, and
// the dimmed ring over a video bubble whose file is being saved. Neither
// takes pointer input.
#pragma once

#include <cstdint>

#include <QtWidgets/QWidget>

#include "app/core/clock.h"

namespace kestu {

// The pill's text: the label alone while the save is at 0, else the label,
// the percentage and, with more saves running, "  (+N)".
QString savePillText(double value, int saves);

class SaveStrip : public QWidget {
    Q_OBJECT
public:
    // Lies over all of `root`.
    explicit SaveStrip(QWidget* root);
    // The pill's box, empty when nothing is saved.
    QRectF pillRect() const;
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    Timer _spin;
};

class SaveProgressOverlay : public QWidget {
    Q_OBJECT
public:
    // Lies over all of `covered` while that attachment is being saved.
    SaveProgressOverlay(std::int64_t attachmentId, QWidget* covered);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    std::int64_t _id;
    Timer _spin;
};

}  // namespace kestu
