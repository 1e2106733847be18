// Avatars (initials, icon, picture, the light over them) and glass panels
// over a busy background.
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/theme/live_look.h"
#include "app/widgets/glass.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/skeuomorphic.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// A made-up photo for the picture avatars.
QImage samplePicture()
{
    // QPainter draws fastest on a premultiplied format. The two fills and the discs below cover it
    // in order, later ones on top.
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 160);
    sky.setColorAt(0, QColor(0xFF, 0xB3, 0x6B));
    sky.setColorAt(1, QColor(0x6A, 0x3F, 0xA0));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xE0, 0x8A));
    p.drawEllipse(QPointF(100, 62), 26, 26);
    p.setBrush(QColor(0x2B, 0x1B, 0x4A));
    // The centre lies 30 pixels below the picture's edge. With a vertical radius of 80 the ellipse
    // starts at y = 190 - 80 = 110, so only its cap shows, as a hill.
    p.drawEllipse(QPointF(40, 190), 110, 80);
    return image;
}

QWidget* buildAvatars(const SceneOptions&)
{
    // Without a duration the light is at its end position as soon as the mouse event is handled,
    // so the picture does not depend on when it is taken.
    GlossyAvatar::setLightDuration(0);
    // Offered under id 1 before the avatars that ask for picture 1 are made.
    avatarPictures().offer(1, samplePicture());
    auto* board = new Board;
    auto* col = new QVBoxLayout(board);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(14);
    col->addWidget(caption(QStringLiteral("Initials, sizes 18 to 108"), board));
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    // Chosen for how initials are derived: two words, one lower-case word, accented letters, stray
    // spaces with a third word, and no name at all.
    const QStringList names = {QStringLiteral("Anna Petrova"),
                               QStringLiteral("bob"),
                               QStringLiteral("Élodie Martin"),
                               QStringLiteral("  Ken   Watanabe  Jr "),
                               QString(),
                               QStringLiteral("Zoë")};
    const double sizes[] = {18, 28, 40, 56, 72, 108};
    // Names and sizes are paired by index, so both lists must keep at least six entries. The
    // smallest, 18, goes with the first name and 108 with the last.
    for (int i = 0; i < 6; ++i)
        row->addWidget(new GlossyAvatar(names[i], sizes[i]), 0, Qt::AlignBottom);
    row->addStretch(1);
    col->addLayout(row);
    col->addWidget(caption(QStringLiteral("Picture, icon, plain, light following the mouse"), board));
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(18);
    row2->addWidget(new GlossyAvatar(QStringLiteral("Sunset"), 72, 1));
    row2->addWidget(new GlossyAvatar(QStringLiteral("Group"), 72, 0, false, Icons::group));
    row2->addWidget(new GlossyAvatar(QStringLiteral("Plain Disc"), 72, 0, true));
    auto* followed = new GlossyAvatar(QStringLiteral("Mouse Over"), 72);
    // prepareAvatars finds this avatar and the next by object name, so the names there must change
    // with these.
    followed->setObjectName(QStringLiteral("followed"));
    row2->addWidget(followed);
    auto* followedPicture = new GlossyAvatar(QStringLiteral("Sunset"), 72, 1);
    followedPicture->setObjectName(QStringLiteral("followedPicture"));
    row2->addWidget(followedPicture);
    row2->addStretch(1);
    col->addLayout(row2);
    col->addStretch(1);
    return board;
}

// Delivers a move event straight to the widget, and the real pointer stays where it is. sendEvent
// returns after the event is handled, so the event can live on the stack.
void moveMouse(QWidget* w, QPointF at)
{
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

// Lights the two avatars from opposite sides: (62, 60) is near the lower right of the 72 pixel
// disc, (10, 40) near its left edge. An avatar that is not found is skipped.
void prepareAvatars(QWidget* board, const SceneOptions&)
{
    if (auto* w = board->findChild<QWidget*>(QStringLiteral("followed")))
        moveMouse(w, QPointF(62, 60));
    if (auto* w = board->findChild<QWidget*>(QStringLiteral("followedPicture")))
        moveMouse(w, QPointF(10, 40));
}

// Stripes and words behind the glass, so the blur has something to show.
// The glass lies at fixed places from the leading edge, mirrored right to
// left.
class Busy : public Board {
public:
    // Takes a rectangle as it would lie left to right; the list keeps it in that form, so each new
    // layout starts from the same numbers and mirroring never adds up.
    void place(QWidget* w, QRect leftToRight)
    {
        _placed.append({w, leftToRight});
        layOut();
    }

protected:
    // A mirrored place is counted from the right edge, so it moves with the board's width.
    void resizeEvent(QResizeEvent*) override { layOut(); }
    void changeEvent(QEvent* e) override
    {
        Board::changeEvent(e);
        if (e->type() == QEvent::LayoutDirectionChange)
            layOut();
    }

    // The base paints the page first; after the discs and words, the glass panels follow as
    // children on top.
    void paintEvent(QPaintEvent* e) override
    {
        Board::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        const QColor colours[] = {skin.accent, skin.success, skin.danger, QColor(0xF2, 0x8E, 0x2B)};
        // Discs step 85 to the right and cycle through three heights and four colours: for i = 4
        // the centre is (380, 130) in the first colour.
        for (int i = 0; i < 9; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(colours[i % 4]);
            p.drawEllipse(QPointF(40 + i * 85, 60 + (i % 3) * 70), 34, 34);
        }
        QFont f = font();
        f.setPixelSize(22);
        f.setBold(true);
        p.setFont(f);
        p.setPen(skin.text);
        p.drawText(QRectF(0, 250, width(), 40), Qt::AlignCenter, QStringLiteral("Behind the glass"));
    }

private:
    void layOut()
    {
        // On a board 640 wide the capsule at x = 24, 46 wide, goes to 640 - 24 - 46 = 570 when
        // mirrored. Widgets deleted since they were placed are skipped.
        for (const auto& [w, r] : _placed)
            if (w)
                w->setGeometry(QStyle::visualRect(layoutDirection(), rect(), r));
    }

    // Guarded pointers, which turn null when a widget is deleted, so the list never has to be
    // told.
    QList<QPair<QPointer<QWidget>, QRect>> _placed;
};

QWidget* buildGlass(const SceneOptions&)
{
    // Called before any glass panel is made.
    initGlass();
    auto* board = new Busy;
    auto* capsuleContent = new QWidget;
    auto* capsuleColumn = new QVBoxLayout(capsuleContent);
    capsuleColumn->setContentsMargins(4, 10, 4, 10);
    capsuleColumn->setSpacing(10);
    for (Icon icon : {Icons::person, Icons::group, Icons::image, Icons::tune})
        capsuleColumn->addWidget(new GlossyCircleButton(
                                     icon, [] {}, {}, 38, true),
                                 0, Qt::AlignHCenter);
    // The returned widget is the one to parent and place, since the content may now sit inside a
    // panel.
    auto* capsule = glassIf(capsuleContent);
    capsule->setParent(board);
    board->place(capsule, QRect(24, 20, 46, 220));

    auto* dockContent = new QLabel(QStringLiteral("Island dock"));
    dockContent->setAlignment(Qt::AlignCenter);
    followSkinText(dockContent, &KestuSkin::text);
    auto* dock = new GlassBlur(18, 18, dockContent, board);
    board->place(dock, QRect(110, 150, 300, 64));

    // This text keeps white in every skin, unlike the dock's label, which follows the skin's text
    // colour.
    auto* badgeText = new QLabel(QStringLiteral("LIVE · 1:24"));
    QPalette white = badgeText->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    badgeText->setPalette(white);
    auto* badge = new ClearGlass(10, 6, badgeText, board);
    board->place(badge, QRect(450, 40, 110, 32));
    return board;
}

}  // namespace

KESTU_SCENE(QStringLiteral("avatars"), {QStringLiteral("glossy avatars: initials, pictures, icons and the light"),
                                        QSize(620, 300), buildAvatars, prepareAvatars});
KESTU_SCENE(QStringLiteral("glass"),
            {QStringLiteral("glass panels; blurred with --variant plain, solid on matte skins"),
             QSize(640, 320),
             buildGlass,
             {}});

}  // namespace kestu::screenshot
