// A still frame of a local video with a play mark, wherever a studio video
// must not play: its poster (asked once), cropped to fill, over a dimmed ground.
#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/studio/story_edits.h"

namespace kestu {

class DraftVideoStill : public QWidget {
    Q_OBJECT
public:
    explicit DraftVideoStill(QString file, QWidget* parent = nullptr);

    const QString& file() const { return _file; }
    // The poster once it has come; null while it loads or when there is none.
    const QImage& poster() const { return _poster; }
    bool asked() const { return _asked; }
    // The colour effect on the poster.
    void setEffect(StoryEffect effect);
    // The poster as drawn, under the effect.
    const QImage& shownPoster();

signals:
    void posterArrived();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> _load();

    QString _file;
    QImage _poster;
    bool _asked = false;
    StoryEffect _effect = StoryEffect::original;
    QImage _shown;
    bool _shownStale = true;
};

}  // namespace kestu
