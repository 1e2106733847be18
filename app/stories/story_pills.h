// The pills of a story: its link sticker (coloured and outlined as the
// sticker says) and its place, each a rounded pill with an icon and one
// line of text, at most 240 px wide.
#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QPushButton>

class QPainter;

namespace kestu {

class Story;
class StoryLinkSticker;

struct StoryPill {
    QString text;
    QString icon;  // a symbol drawn before the text
    QColor foreground = Qt::white;
    QColor background = QColor::fromRgba(0xDD000000);
    bool outlined = false;
    double radius = 24;
};

// The link pill: the explicit label when given, else the sticker's own
// label, else the link.
StoryPill storyLinkPill(const QString& link, const QString& label, const StoryLinkSticker* sticker);
StoryPill storyPlacePill(const Story& story);
QSizeF storyPillSize(const StoryPill& pill, const QFont& base);
void paintStoryPill(QPainter& painter, const QRectF& box, const StoryPill& pill);

class StoryPillButton : public QPushButton {
    Q_OBJECT
public:
    explicit StoryPillButton(QWidget* parent = nullptr);
    void setPill(StoryPill pill);
    const StoryPill& pill() const { return _pill; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StoryPill _pill;
};

}  // namespace kestu
