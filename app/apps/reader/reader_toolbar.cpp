/*
 * Draws the row above a page and lays out its buttons by hand. The toolbar holds the paper, and
 * its buttons ask it for the paper whenever they paint, so setPaper() has to repaint them along
 * with the title. The text-size buttons exist only when their actions are given; otherwise their
 * pointers stay null and the loops over the buttons skip them. placeButtons() and paintEvent()
 * work out the same row separately, so a change to sizes or gaps belongs in both.
 */
#include "app/apps/reader/reader_toolbar.h"

#include <QtGui/QPainter>

#include "app/apps/reader/reader_options.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

// Reaches the reading view through sizeHint(). A button of 40 in a row of 48 leaves 4 pixels above
// and below.
constexpr int kToolbarHeight = 48;
constexpr int kToolButton = 40;

// One of the toolbar's buttons: an icon glyph, or a letter with a sign for
// the text sizes, in the colour its toolbar gives.
class ReaderToolButton : public Pressable {
public:
    ReaderToolButton(Icon icon, QString sign, bool faint, const ReaderToolbar* bar, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _sign(std::move(sign))
        , _faint(faint)
        , _bar(bar)
    {
        setCircle(true);
        setFixedSize(kToolButton, kToolButton);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class goes first so that the glyph lies on top of what it paints.
        Pressable::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read at paint time, so no colour has to be pushed to the button. The bar is also the
        // button's parent and so outlives it.
        const ReaderPaperColours colours = paperColours(_bar->paper());
        const QColor colour = _faint ? colours.faint : colours.ink;
        // A null icon marks a text-size button, which draws the letter and its sign instead.
        if (!_icon.isNull()) {
            paintIcon(painter, _icon, rect(), _faint ? 20 : 26, colour);
            return;
        }
        QFont font = painter.font();
        font.setPixelSize(textPx(15));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("A") + _sign);
    }

private:
    Icon _icon;
    QString _sign;
    bool _faint;
    const ReaderToolbar* _bar;
};

}  // namespace

ReaderToolbar::ReaderToolbar(QString title, Action back, Action smaller, Action larger, QWidget* parent)
    : QWidget(parent)
    , _title(std::move(title))
{
    _back = new ReaderToolButton(Icons::chevronLeft, {}, false, this, this);
    _back->setOnTap(std::move(back));
    onLanguageChange(_back, [button = _back] { button->setToolTip(appStrings().readerLibrary()); });
    // An empty action means no button at all, rather than one that does nothing.
    if (smaller) {
        _smaller = new ReaderToolButton({}, QStringLiteral("\u2212"), true, this, this);
        _smaller->setOnTap(std::move(smaller));
    }
    if (larger) {
        _larger = new ReaderToolButton({}, QStringLiteral("+"), true, this, this);
        _larger->setOnTap(std::move(larger));
    }
    _options = new ReaderToolButton(Icons::moreVert, {}, true, this, this);
    _options->setObjectName(QStringLiteral("readerOptions"));
    _options->setOnTap([this] { showReaderOptions(this); });
    onLanguageChange(this, [this] {
        _options->setToolTip(appStrings().readerOptions());
        update();
    });
}

void ReaderToolbar::setPaper(ReaderPaper paper)
{
    // The reading view passes the paper on at every settings change, so an unchanged one is common
    // and needs no repaint.
    if (paper == _paper)
        return;
    _paper = paper;
    update();
    for (Pressable* button : {_back, _smaller, _larger, _options}) {
        if (button)
            button->update();
    }
}

QSize ReaderToolbar::sizeHint() const { return {320, kToolbarHeight}; }

void ReaderToolbar::resizeEvent(QResizeEvent*) { placeButtons(); }

// Mirroring is done by hand in placeButtons(), so a changed direction must place the buttons
// again.
void ReaderToolbar::changeEvent(QEvent* event)
{
    // A language written the other way round mirrors the row at once.
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeButtons();
        update();
    }
    QWidget::changeEvent(event);
}

// Works in distances from the leading edge and mirrors them for right-to-left. In a row 320 wide
// the back button is at 4 and the options at 276; mirrored, they change places, as 320 - 276 - 40
// is 4.
void ReaderToolbar::placeButtons()
{
    const int top = (height() - kToolButton) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    auto place = [&](Pressable* button, int fromStart) {
        if (button)
            button->move(rtl ? width() - fromStart - kToolButton : fromStart, top);
    };
    place(_back, 4);
    int end = width() - 4;
    // From the trailing edge inwards, so a missing button leaves no gap: 276, 236 and 196 with all
    // three.
    for (Pressable* button : {_options, _larger, _smaller}) {
        if (!button)
            continue;
        end -= kToolButton;
        place(button, end);
    }
}

void ReaderToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ReaderPaperColours colours = paperColours(_paper);
    QFont font = painter.font();
    font.setPixelSize(textPx(16));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(colours.ink);
    // Two gaps of 4 pixels, one at the edge and one between the title and the nearest button. At
    // width 320 with three buttons the title runs from 48 to 192, and the first button starts at
    // 196.
    int end = width() - 8;
    for (Pressable* button : {_smaller, _larger, _options}) {
        if (button)
            end -= kToolButton;
    }
    // In a very narrow row the width is held at 0 instead of going negative.
    QRect area(4 + kToolButton + 4, 0, std::max(0, end - (4 + kToolButton + 4)), height());
    if (layoutDirection() == Qt::RightToLeft)
        area.moveLeft(width() - area.right() - 1);
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeading,
                     painter.fontMetrics().elidedText(_title, Qt::ElideRight, area.width()));
}

}  // namespace kestu
