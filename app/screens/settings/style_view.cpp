/*
 * Shows the theme page: a banner for the theme being worn, a sideways strip of the user's own
 * themes behind a create card, and a grid of built-in ones. Everything visible comes from two
 * app-wide notifiers, one for the theme list and one for the worn skin. StyleView::rebuild() reads
 * both, replaces the banner button and hands fresh cards to the strip and the grid. Taps go out to
 * applyTheme, the theme creator or confirmDelete, and the page changes only when a notifier
 * reports back. Each opening also starts prime(), which syncs themes and loads pictures in the
 * background, then rebuilds if something arrived.
 */
#include "app/screens/settings/style_view.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QSet>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/chat/friendly_error.h"
#include "app/screens/settings/theme_creator.h"
#include "app/widgets/confirm_card.h"
#include "app/theme/skin_paint.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/theme/theme_effects.h"
#include "app/theme/theme_files.h"
#include "app/themes/active_theme.h"
#include "app/themes/ambient.h"
#include "app/themes/theme_backgrounds.h"
#include "app/themes/theme_miniatures.h"
#include "app/theme/live_look.h"
#include "app/widgets/buttons.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"
#include "app/widgets/settings_controls.h"

namespace kestu {

namespace {

constexpr int kStyleSide = 16;
constexpr int kStyleBannerHeight = 168;
constexpr int kStyleStripHeight = 196;
constexpr int kStyleOwnCardWidth = 112;
constexpr int kStyleOwnGap = 12;
constexpr int kStyleRowGap = 14;
constexpr int kStyleColumnGap = 12;
// The height follows from the width: a cell 180 wide is 300 high, name row included.
constexpr double kStyleCellShape = 0.6;  // width to height
// A 6 pixel gap, then an 18 pixel line for the name. frameRect() subtracts the sum and
// paintEvent() draws into it, so the two must change together.
constexpr int kStyleNameRow = 6 + 18;
constexpr int kStyleDragStart = 6;
const QColor kStyleDeleteColour = QColor::fromRgba(0xFFE05252);

// The small round button in a miniature's corner. A plain widget: a second
// press effect inside the card's would not draw in one pass with it.
class StyleCornerButton : public QWidget {
public:
    StyleCornerButton(Icon icon, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
        , _onTap(std::move(onTap))
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }
    void click()
    {
        if (_onTap)
            _onTap();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        _down = event->button() == Qt::LeftButton;
        // The event stops here. If it went on to the card underneath, pressing the button would
        // also count as a tap on the card, which applies its theme.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A tap needs the left button pressed here, never dragged out, and released inside. This
        // is worked out before _down is cleared, and the callback runs last so that no member is
        // touched after it.
        const bool tapped = _down && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        _down = false;
        event->accept();
        if (tapped)
            click();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Leaving the button disarms it for good; coming back does not arm it again. The strip
        // relies on this: when a drag begins it sends a move to (-1000, -1000), which lands here
        // and cancels the tap.
        if (!rect().contains(event->position().toPoint()))
            _down = false;
        event->accept();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, _down ? 140 : 102));
        p.drawEllipse(rect());
        paintIcon(p, _icon, QRectF(rect()), 16, Qt::white);
    }

private:
    Icon _icon;
    std::function<void()> _onTap;
    bool _down = false;
};

// The strip's first card: a plus in a circle over its label.
class StyleCreateCard : public Pressable {
public:
    explicit StyleCreateCard(QWidget* parent)
        : Pressable(parent)
    {
        // StyleView::createCard() finds the card by this name, so the two strings must stay equal.
        setObjectName(QStringLiteral("create theme"));
        setCursor(Qt::PointingHandCursor);
        setBorderRadius(skinOf(this).radius);
        onLanguageChange(this, [this] {
            setAccessibleName(appStrings().themeCreate());
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = skin.text;
        fill.setAlphaF(0.04f);
        p.setBrush(fill);
        p.setPen(QPen(skin.hairline, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(QFont::DemiBold);
        // The height of 1000 is only room to measure in; the width is what makes the label wrap,
        // and the painted rectangle below uses the same width.
        const QRectF label(8, 0, width() - 16, 1000);
        const QRectF text = QFontMetricsF(f).boundingRect(label, Qt::AlignHCenter | Qt::TextWordWrap,
                                                          appStrings().themeCreate());
        // Circle, gap and wrapped label are centred as one block. On a card 184 high with a 32
        // pixel label the block is 90, so the circle starts at 47 and the text at 47 + 58 = 105.
        const double block = 48 + 10 + text.height();
        const double top = (height() - block) / 2;
        const QRectF circle(width() / 2.0 - 24, top, 48, 48);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.primaryButton());
        p.drawEllipse(circle);
        paintIcon(p, Icons::add, circle, 28, skin.onPrimary());
        p.setFont(f);
        p.setPen(skin.text);
        p.drawText(QRectF(8, top + 58, width() - 16, text.height()), Qt::AlignHCenter | Qt::TextWordWrap,
                   appStrings().themeCreate());
    }
};

// The caption, the name and the border over the banner's background.
class StyleBannerFace : public QWidget {
public:
    explicit StyleBannerFace(QWidget* parent)
        : QWidget(parent)
    {
        // This layer covers the whole banner, so it lets mouse events through instead of catching
        // them over everything beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followSkin(this);
    }
    void setName(QString name)
    {
        _name = std::move(name);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<TextShadow> halo = textHaloFor(skin);
        QFont caption = font();
        caption.setPixelSize(textPx(12));
        caption.setBold(true);
        caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        QColor captionColour = skin.text;
        captionColour.setAlphaF(0.8);
        const QRectF inner = QRectF(rect()).adjusted(16, 16, -16, -16);
        const Qt::Alignment leading = isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
        const QString wearing = appStrings().themeWearing();
        const double captionHeight = QFontMetricsF(caption).height();
        paintShadowedText(p, QRectF(inner.left(), inner.top(), inner.width(), captionHeight),
                          leading | Qt::AlignTop, wearing, caption, captionColour, halo);
        QFont name = font();
        name.setPixelSize(textPx(26));
        name.setBold(true);
        // The name gets a single line, so a long one is cut with an ellipsis at the inner width,
        // which is the banner less 16 pixels on each side.
        const QString shown = QFontMetricsF(name).elidedText(_name, Qt::ElideRight, inner.width());
        paintShadowedText(p, QRectF(inner.left(), inner.top() + captionHeight + 4, inner.width(), 34),
                          leading | Qt::AlignTop, shown, name, skin.text, halo);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(Qt::NoBrush);
        // The same radius + 6 is given to the backdrop by StyleView; if only one changes, the
        // border no longer follows the picture's corners.
        const double r = skin.radius + 6;
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }

private:
    QString _name;
};

}  // namespace

// One column per 170 pixels, kept between 2 and 6: 300 gives 1 and becomes 2, 850 gives 5, 1200
// gives 7 and becomes 6. The lower bound also keeps callers from dividing by zero.
int styleGalleryColumns(int windowWidth) { return std::clamp(windowWidth / 170, 2, 6); }

// --- the cards ---

StyleThemeCard::StyleThemeCard(ThemeSpec spec, bool current, Callback onEdit, Callback onDelete, QWidget* parent)
    : Pressable(parent)
    , _spec(std::move(spec))
    , _current(current)
    , _mini(new MiniBackdrop(_spec, true, this))
{
    setObjectName(QStringLiteral("theme card"));
    setCursor(Qt::PointingHandCursor);
    // The corners are the worn skin's, not the card's own theme's.
    onSkinChange(this, [this] {
        // The miniature sits 3 pixels inside the frame, so the outer radius is 3 larger and the
        // two curves run parallel: a skin radius of 12 gives 15 outside and 12 inside.
        setBorderRadius(skinOf(this).radius + 3);
        _mini->setCornerRadius(skinOf(this).radius);
    });
    // A corner button exists only if its callback was given. Cards for built-in themes are made
    // with empty callbacks, so every later use of _edit and _delete has to allow for null.
    if (onEdit) {
        _edit = new StyleCornerButton(Icons::tune, std::move(onEdit), this);
        _edit->setObjectName(QStringLiteral("edit theme"));
    }
    if (onDelete) {
        _delete = new StyleCornerButton(Icons::deleteForever, std::move(onDelete), this);
        _delete->setObjectName(QStringLiteral("delete theme"));
    }
    onLanguageChange(this, [this] {
        setAccessibleName(themeDisplayName(_spec.name));
        if (_edit)
            _edit->setAccessibleName(appStrings().themeCustomize());
        if (_delete)
            _delete->setAccessibleName(appStrings().commonDelete());
    });
}

bool StyleThemeCard::lacksItsPicture() const
{
    // True when the miniature was built without a background but a file for it can be found now.
    // prime() uses this to decide whether cards must be made again after a sync.
    return !_mini->skin().backgroundPath && themeBackgroundPath(_spec.backgroundImage, _spec.madeHere);
}

QRectF StyleThemeCard::frameRect() const
{
    // The part above the name row. It stays at zero height, never negative, while the card is
    // still smaller than that row.
    return QRectF(0, 0, width(), std::max(0, height() - kStyleNameRow));
}

void StyleThemeCard::tapEdit()
{
    // Runs the button's callback directly, without a mouse event, and does nothing on a card that
    // has no such button. The cast holds because the constructor puts only a StyleCornerButton
    // here.
    if (_edit)
        static_cast<StyleCornerButton*>(_edit)->click();
}

void StyleThemeCard::tapDelete()
{
    if (_delete)
        static_cast<StyleCornerButton*>(_delete)->click();
}

void StyleThemeCard::resizeEvent(QResizeEvent* event)
{
    Pressable::resizeEvent(event);
    // The miniature is 3 pixels inside the frame on each side, which leaves room for the border of
    // 2.5 pixels on the current card.
    const QRect inner = frameRect().adjusted(3, 3, -3, -3).toAlignedRect();
    _mini->setGeometry(inner);
    placeCorner();
}

void StyleThemeCard::placeCorner()
{
    const QRect inner = frameRect().adjusted(3, 3, -3, -3).toAlignedRect();
    // From the top trailing corner: edit, then delete beyond it.
    int right = inner.right() + 1 - 6;
    // Places one button and moves the edge inward for the next. On a card 112 by 184 the inner
    // area ends at 109, so the first button starts at 103 - 28 = 75 and the second at 71 - 28 =
    // 43. Positions are computed left to right and visualRect mirrors them for right-to-left
    // layouts.
    const auto put = [&](QWidget* button) {
        button->setGeometry(QStyle::visualRect(layoutDirection(), rect(),
                                               QRect(right - button->width(), inner.top() + 6, button->width(),
                                                     button->height())));
        right -= button->width() + 4;
    };
    // Delete goes first and so takes the corner itself; edit lands beside it, towards the middle.
    // Without a delete button, edit would take the corner.
    if (_delete)
        put(_delete);
    if (_edit)
        put(_edit);
}

void StyleThemeCard::changeEvent(QEvent* event)
{
    // A change of direction brings no resize of its own, so the buttons have to be mirrored here.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeCorner();
    Pressable::changeEvent(event);
}

void StyleThemeCard::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = _current ? 2.5 : 1.0;
    p.setPen(QPen(_current ? skin.text : skin.hairline, border));
    p.setBrush(Qt::NoBrush);
    const double r = skin.radius + 3;
    // A stroke is centred on its path, so the path moves in by half the border. At 2.5 pixels that
    // is 1.25, and the outer edge then meets the widget's edge instead of being clipped.
    p.drawRoundedRect(frameRect().adjusted(border / 2, border / 2, -border / 2, -border / 2), r, r);

    QFont f = font();
    f.setPixelSize(textPx(13));
    f.setWeight(_current ? QFont::Bold : QFont::Medium);
    p.setFont(f);
    p.setPen(skin.text);
    const QRectF row(0, frameRect().bottom() + 6, width(), 18);
    // The current card keeps 20 pixels for the check mark, 16 for the icon and 4 for the gap. At a
    // width of 112 the name is therefore cut to fit 92.
    const double check = _current ? 16 + 4 : 0;
    const QString name =
        QFontMetricsF(f).elidedText(themeDisplayName(_spec.name), Qt::ElideRight, std::max(0.0, row.width() - check));
    const bool rtl = isRightToLeft();
    p.drawText(QRectF(rtl ? row.left() + check : row.left(), row.top(), row.width() - check, row.height()),
               Qt::AlignLeading | Qt::AlignVCenter, name);
    if (_current)
        paintIcon(p, Icons::checkCircle, QRectF(rtl ? row.left() : row.right() - 16, row.top() + 1, 16, 16), 16,
                  skin.text);
}

// --- the strip of own themes: scrolls sideways, dragged with the mouse too ---

class StyleStrip : public QScrollArea {
public:
    StyleStrip(Pressable* create, QWidget* parent)
        : QScrollArea(parent)
        , _row(new Row(this))
        , _create(create)
    {
        setObjectName(QStringLiteral("own themes"));
        setFrameShape(QFrame::NoFrame);
        setFixedHeight(kStyleStripHeight);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The row keeps the size place() gives it. If the scroll area stretched it to the
        // viewport, there would be nothing to scroll.
        setWidgetResizable(false);
        setWidget(_row);
        // The create card belongs to the row but is not in _cards, so setCards() can delete all
        // theme cards and leave this one in place.
        _create->setParent(_row);
        _row->watch(_create);
    }

    // Takes over the given cards and deletes the previous ones, so pointers obtained earlier from
    // cards() are dead afterwards.
    void setCards(QList<StyleThemeCard*> cards)
    {
        // The old names are collected first because they live in the cards that qDeleteAll is
        // about to free.
        QSet<QString> before;
        for (const StyleThemeCard* card : _cards)
            before.insert(card->spec().name);
        // Themes are compared by name, so a renamed theme counts as new as well. On the first fill
        // every card is new, which is why an empty earlier set is ruled out further down.
        const bool arrived = std::any_of(cards.begin(), cards.end(), [&](const StyleThemeCard* card) {
            return !before.contains(card->spec().name);
        });
        qDeleteAll(_cards);
        _cards = std::move(cards);
        _create->show();
        for (StyleThemeCard* card : _cards) {
            card->setParent(_row);
            card->show();
            // Comes after the card is complete: watch() covers only the children that exist when
            // it is called.
            _row->watch(card);
        }
        place();
        // A theme just made stands first: the strip goes back to show it.
        if (arrived && !before.isEmpty())
            horizontalScrollBar()->setValue(isRightToLeft() ? horizontalScrollBar()->maximum() : 0);
    }
    const QList<StyleThemeCard*>& cards() const { return _cards; }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            place();
        QScrollArea::changeEvent(event);
    }

private:
    // The create card leads, on the reading side.
    void place()
    {
        const int h = kStyleStripHeight - 12;
        const int count = int(_cards.size()) + 1;
        // Side margins, cards and the gaps between them. Two own themes plus the create card give
        // 32 + 3 * 112 + 2 * 12 = 392, with cards at 16, 140 and 264. The row is resized before
        // the cards are placed, and the same rectangle serves to mirror them.
        const QRect row(0, 0, kStyleSide * 2 + count * kStyleOwnCardWidth + (count - 1) * kStyleOwnGap, h);
        _row->resize(row.size());
        int x = kStyleSide;
        auto put = [&](QWidget* card) {
            card->setGeometry(QStyle::visualRect(layoutDirection(), row, QRect(x, 0, kStyleOwnCardWidth, h)));
            x += kStyleOwnCardWidth + kStyleOwnGap;
        };
        put(_create);
        for (StyleThemeCard* card : _cards)
            put(card);
    }

private:
    // Presses on the row or on any card: past a few pixels sideways they
    // become a drag of the strip, and the card under the press lets go.
    class Row : public QWidget {
    public:
        explicit Row(StyleStrip* strip)
            : _strip(strip)
        {
        }
        void watch(QWidget* card)
        {
            card->installEventFilter(this);
            // The corner buttons get their mouse events directly and accept them, so a filter on
            // the card alone would miss a drag that starts on a button.
            for (QWidget* child : card->findChildren<QWidget*>())
                child->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(watched);
            return widget && pointer(widget, event);
        }
        // Presses on the gaps between cards reach the row itself and run through the same state,
        // so the strip can be dragged from there too.
        void mousePressEvent(QMouseEvent* event) override { pointer(this, event); }
        void mouseMoveEvent(QMouseEvent* event) override { pointer(this, event); }
        void mouseReleaseEvent(QMouseEvent* event) override { pointer(this, event); }

    private:
        // True when the event was taken for the drag.
        bool pointer(QWidget* target, QEvent* event)
        {
            const auto type = event->type();
            if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
                return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Global coordinates are needed because the row and its cards move under the pointer
            // while the strip scrolls; a local position would shift with every step.
            const double x = mouse->globalPosition().x();
            if (type == QEvent::MouseButtonPress) {
                _pressed = mouse->button() == Qt::LeftButton;
                _dragging = false;
                _from = x;
                // The press still goes on to the card, since at this point it may turn out to be
                // an ordinary tap.
                return false;
            }
            if (type == QEvent::MouseButtonRelease) {
                const bool was = _dragging;
                _pressed = false;
                _dragging = false;
                // A card or button is still given the release that ends a drag, so it can finish
                // its own press; its tap was cancelled when the drag began.
                return was && target == this;
            }
            // Skips plain hovering, and also a press whose release never arrived here, because
            // then the left button is no longer held.
            if (!_pressed || !(mouse->buttons() & Qt::LeftButton))
                return false;
            if (!_dragging) {
                // After a press at 300, a move to 304 is left to the card, while 307 starts the
                // drag. _from is still 300 then, so the first step scrolls the full 7 pixels and
                // the strip does not lag behind the pointer.
                if (std::abs(x - _from) < kStyleDragStart)
                    return false;
                _dragging = true;
                if (target != this) {
                    // A move far outside cancels the card's tap.
                    QMouseEvent away(QEvent::MouseMove, QPointF(-1000, -1000), QPointF(-1000, -1000), Qt::NoButton,
                                     Qt::LeftButton, Qt::NoModifier);
                    // The filter comes off for this one send. Otherwise the made-up event would
                    // come back into pointer() as a real move of the drag and scroll the strip by
                    // the distance to -1000.
                    target->removeEventFilter(this);
                    QCoreApplication::sendEvent(target, &away);
                    target->installEventFilter(this);
                }
            }
            // Right to left the bar counts from the right end.
            QScrollBar* bar = _strip->horizontalScrollBar();
            const int moved = int(std::lround(x - _from));
            // Pulling 20 pixels to the left gives moved = -20, which adds 20 to the bar in a
            // left-to-right layout and takes 20 off in a right-to-left one.
            bar->setValue(bar->value() + (_strip->isRightToLeft() ? moved : -moved));
            _from = x;
            return true;
        }

        StyleStrip* _strip;
        double _from = 0;
        bool _pressed = false;
        bool _dragging = false;
    };

    Row* _row;
    Pressable* _create;
    QList<StyleThemeCard*> _cards;
};

// --- the gallery grid ---

class StyleGallery : public QWidget {
public:
    explicit StyleGallery(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("theme gallery"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Lets the page's layout ask heightForWidth(), since the number and size of the rows
        // depend on the width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setCards(QList<StyleThemeCard*> cards)
    {
        qDeleteAll(_cards);
        _cards = std::move(cards);
        for (StyleThemeCard* card : _cards) {
            card->setParent(this);
            card->show();
        }
        place();
        // The number of rows may have changed, so the layout is told to ask for the height again.
        updateGeometry();
    }
    const QList<StyleThemeCard*>& cards() const { return _cards; }
    // The page's width counts: beside the chat list on a wide window the
    // page is a pane, not the whole window.
    int columns() const
    {
        const QWidget* page = parentWidget() ? parentWidget() : this;
        return styleGalleryColumns(page->width() > 0 ? page->width() : window()->width());
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int cols = columns();
        // Division rounding up: 7 cards in 3 columns make (7 + 2) / 3 = 3 rows. At a width of 600
        // a cell is 302 high, so the total is 3 * 302 + 2 * 14 = 934. With no cards the height is
        // 0, with no gap counted.
        const int rows = (int(_cards.size()) + cols - 1) / cols;
        return rows == 0 ? 0 : rows * cellHeight(width) + (rows - 1) * kStyleRowGap;
    }
    QSize sizeHint() const override { return {400, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            place();
        QWidget::changeEvent(event);
    }

private:
    double cellWidth(int width) const
    {
        const int cols = columns();
        // What remains after the margins and gaps, shared by the columns: (600 - 32 - 24) / 3 =
        // 181.33. The floor of 1 keeps the size positive when the width is too small for them.
        return std::max(1.0, double(width - 2 * kStyleSide - (cols - 1) * kStyleColumnGap) / cols);
    }
    int cellHeight(int width) const { return int(std::lround(cellWidth(width) / kStyleCellShape)); }

    void place()
    {
        const int cols = columns();
        const double w = cellWidth(width());
        const int h = cellHeight(width());
        for (int i = 0; i < int(_cards.size()); ++i) {
            const int row = i / cols;
            const int col = i % cols;
            // The fractional width is kept until the final toRect(), so rounding does not add up
            // from one column to the next.
            const double x = kStyleSide + col * (w + kStyleColumnGap);
            _cards[i]->setGeometry(
                QStyle::visualRect(layoutDirection(), rect(), QRectF(x, row * (h + kStyleRowGap), w, h).toRect()));
        }
    }

    QList<StyleThemeCard*> _cards;
};

// --- the screen ---

StyleView::StyleView(QWidget* parent)
    : QWidget(parent)
    , _scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("style"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is always there because one that came and went would change the page's width, and
    // with it the gallery's columns and height.
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(_scroll);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, kStyleSide, 0, 24);
    column->setSpacing(0);

    _banner = new QWidget(body);
    _banner->setObjectName(QStringLiteral("wearing"));
    _banner->setFixedHeight(kStyleBannerHeight);
    _bannerBackdrop = new MiniBackdrop(activeThemeSpec(), false, _banner);
    onSkinChange(_bannerBackdrop, [this] { _bannerBackdrop->setCornerRadius(skinOf(this).radius + 6); });
    _bannerFace = new StyleBannerFace(_banner);
    _bannerButton = nullptr;
    // The banner has no layout. Its layers are sized by eventFilter() when it is resized, so
    // without this filter they would keep their initial geometry.
    _banner->installEventFilter(this);
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(kStyleSide, 0, kStyleSide, 0);
    bannerRow->addWidget(_banner);
    column->addLayout(bannerRow);
    _bannerFace->setObjectName(QStringLiteral("wearing face"));

    column->addSpacing(24);
    auto* mine = new SectionLabel(appStrings().themeMine(), body);
    onLanguageChange(mine, [mine] { mine->setCaption(appStrings().themeMine()); });
    _mineCaption = mine;
    auto* mineRow = new QHBoxLayout;
    mineRow->setContentsMargins(kStyleSide, 0, kStyleSide, 8);
    mineRow->addWidget(mine);
    column->addLayout(mineRow);
    auto* create = new StyleCreateCard(body);
    // The tap may come when the view is already gone, so it is reached through a QPointer that
    // turns null.
    QPointer<StyleView> creating(this);
    create->setOnTap([creating] {
        if (creating)
            runLogged(showThemeCreator(creating), QStringLiteral("theme creator"));
    });
    _strip = new StyleStrip(create, body);
    column->addWidget(_strip);

    column->addSpacing(20);
    auto* gallery = new SectionLabel(appStrings().themeGallery(), body);
    onLanguageChange(gallery, [gallery] { gallery->setCaption(appStrings().themeGallery()); });
    auto* galleryRow = new QHBoxLayout;
    galleryRow->setContentsMargins(kStyleSide, 0, kStyleSide, 8);
    galleryRow->addWidget(gallery);
    column->addLayout(galleryRow);
    _gallery = new StyleGallery(body);
    column->addWidget(_gallery);
    column->addStretch(1);
    _scroll->setWidget(body);

    connect(&themesNotifier(), &ThemesNotifier::changed, this, &StyleView::rebuild);
    // A theme change animates through many skins: only a new name moves the
    // check mark; the colours of the frames just repaint.
    connect(&skinNotifier(), &SkinNotifier::changed, this, [this] {
        if (skinNotifier().value().name != _skinName)
            rebuild();
        else
            update();
    });
    // Has to come last: rebuild() uses the banner, the strip and the gallery without checking
    // them.
    rebuild();
}

StyleView::~StyleView() = default;

ThemeSpec StyleView::wearing() const
{
    const QString name = skinNotifier().value().name;
    // The skin carries only a name, so the full theme is looked up in the list. A worn theme that
    // is not in it falls back to the active spec.
    for (const ThemeSpec& spec : themesNotifier().value())
        if (spec.name == name)
            return spec;
    return activeThemeSpec();
}

QList<StyleThemeCard*> StyleView::ownCards() const { return _strip->cards(); }

Pressable* StyleView::createCard() const { return _strip->findChild<Pressable*>(QStringLiteral("create theme")); }

// Every rebuild() replaces this button, so the pointer should be fetched again after a theme
// change and not kept.
Pressable* StyleView::wearingButton() const { return _bannerButton; }

QList<StyleThemeCard*> StyleView::galleryCards() const { return _gallery->cards(); }

int StyleView::galleryColumns() const { return _gallery->columns(); }

// Makes the page anew from the notifiers and can be called as often as needed. It replaces the
// banner button, the particle layer and all theme cards, while the create card, banner and
// containers stay.
void StyleView::rebuild()
{
    const ThemeSpec worn = wearing();
    _bannerBackdrop->setSpec(worn);
    const QString shownName = themeDisplayName(worn.name);
    static_cast<StyleBannerFace*>(_bannerFace)->setName(shownName);
    _banner->setAccessibleName(appStrings().themeWearing() + QLatin1Char(' ') + shownName);
    // A built-in theme is copied into a new one; an own theme is changed.
    QPointer<StyleView> self(this);
    if (_bannerButton) {
        // Later: this may run inside the old button's own tap.
        _bannerButton->hide();
        // The old button lives until the event loop runs again. Clearing its name keeps a lookup
        // of "wearing action" from finding it instead of the new one.
        _bannerButton->setObjectName(QString());
        _bannerButton->deleteLater();
    }
    if (worn.builtIn) {
        _bannerButton = new GlossyButton(appStrings().themeMakeOwn(), [self, worn] {
            if (self)
                runLogged(showThemeCreator(self, std::nullopt, worn), QStringLiteral("theme creator"));
        }, true, 0.8, Icons::contentCopy, _banner);
    } else {
        _bannerButton = new GlossyButton(appStrings().themeCustomize(), [self, worn] {
            if (self)
                runLogged(showThemeCreator(self, worn), QStringLiteral("theme creator"));
        }, true, 0.8, Icons::tune, _banner);
    }
    _bannerButton->setObjectName(QStringLiteral("wearing action"));
    onLanguageChange(_bannerButton, [button = static_cast<GlossyButton*>(_bannerButton), builtIn = worn.builtIn] {
        button->setLabel(builtIn ? appStrings().themeMakeOwn() : appStrings().themeCustomize());
    });
    _bannerButton->show();
    placeBannerButton();

    // The current skin's particles play over the banner.
    const KestuSkin& skin = skinNotifier().value();
    delete _ambient;
    _ambient = nullptr;
    if (skin.fx.ambient != AmbientEffect::none) {
        _ambient = new AmbientLayer(skin.fx.ambient, skin.dark, skin.accent, _banner);
        // Set by hand because the filter on the banner acts only on a resize, and none need
        // follow. The explicit show() is needed as well, since a child added to a visible parent
        // starts hidden.
        _ambient->setGeometry(_banner->rect());
        _ambient->show();
        // The particles play under the words and the button.
        _bannerFace->raise();
        _bannerButton->raise();
    }

    const QString skinName = skin.name;
    // The skin handler in the constructor compares against this. It must be stored on each
    // rebuild, or every frame of a theme animation would build all the cards again.
    _skinName = skinName;
    QList<StyleThemeCard*> own;
    QList<StyleThemeCard*> builtIns;
    for (const ThemeSpec& spec : themesNotifier().value()) {
        const bool current = spec.name == skinName;
        StyleThemeCard* card = nullptr;
        if (spec.builtIn) {
            // Empty callbacks mean no edit or delete button on a built-in theme.
            card = new StyleThemeCard(spec, current, {}, {});
            builtIns.append(card);
        } else {
            card = new StyleThemeCard(
                spec, current,
                [self, spec] {
                    if (self)
                        runLogged(showThemeCreator(self, spec), QStringLiteral("theme creator"));
                },
                [self, spec] {
                    if (self)
                        runLogged(self->confirmDelete(spec), QStringLiteral("theme delete"));
                });
            // The shelf keeps themes in the order they were made; the
            // strip shows the newest first, beside the create card.
            own.prepend(card);
        }
        // The card keeps its own copy of the theme and does not need the view. The check mark
        // moves later, when the skin notifier reports the new name.
        card->setOnTap([spec] { applyTheme(spec); });
    }
    _strip->setCards(std::move(own));
    _gallery->setCards(std::move(builtIns));
}

bool StyleView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _banner && event->type() == QEvent::Resize) {
        // Backdrop, particles and text each fill the banner. Buttons are left out, both the
        // current one and an old one awaiting deletion, because they keep their own size.
        for (QWidget* layer : _banner->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!qobject_cast<Pressable*>(layer))
                layer->setGeometry(_banner->rect());
        _bannerBackdrop->setCornerRadius(skinOf(this).radius + 6);
        placeBannerButton();
    }
    return QWidget::eventFilter(watched, event);
}

void StyleView::placeBannerButton()
{
    if (!_bannerButton)
        return;
    const QSize size = _bannerButton->sizeHint();
    // Bottom corner on the reading side, 16 pixels from both edges: in the 168 high banner a
    // button 40 high sits at y = 112. visualRect moves it to the right for right-to-left.
    _bannerButton->setGeometry(QStyle::visualRect(
        layoutDirection(), _banner->rect(),
        QRect(kStyleSide, _banner->height() - kStyleSide - size.height(), size.width(), size.height())));
    _bannerButton->raise();
}

void StyleView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        placeBannerButton();
    QWidget::changeEvent(event);
}

void StyleView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The shell keeps the screen between openings: every opening (not a
    // window coming back from the task bar) takes what other devices saved.
    if (event->spontaneous())
        return;
    runLogged(prime(), QStringLiteral("theme backgrounds"));
}

QCoro::Task<void> StyleView::prime()
{
    QPointer<StyleView> self(this);
    // The sync may replace the own themes later; the list rebuilds the
    // screen. The sync fetches the pictures of the themes it brought after
    // that: cards made before their picture was here are made again.
    runLogged([](QPointer<StyleView> view) -> QCoro::Task<void> {
        // The view comes in as a parameter, not a capture. A coroutine copies its parameters into
        // its own frame, while captures would be lost with the temporary lambda at the first
        // suspension. Running this separately also means a slow sync does not hold up the steps
        // below.
        auto syncing = syncCustomThemes();
        co_await syncing;
        if (!view || !view->isVisible())
            co_return;
        const QList<StyleThemeCard*> cards = view->ownCards();
        if (std::any_of(cards.begin(), cards.end(), [](const StyleThemeCard* card) { return card->lacksItsPicture(); }))
            view->rebuild();
    }(self), QStringLiteral("theme sync"));
    auto priming = primeThemeBackgrounds(themesNotifier().value());
    const bool primed = co_await priming;
    // The view may be closed or destroyed during any wait, so self is checked after each one and
    // the members are reached only through it. A hidden page is not rebuilt.
    if (primed && self && self->isVisible())
        self->rebuild();
    auto migrating = migrateLegacyWallpapers();
    const bool migrated = co_await migrating;
    if (!migrated)
        co_return;
    // The list is read afresh, since the migration may have changed which themes need a picture.
    auto again = primeThemeBackgrounds(themesNotifier().value());
    const bool primedAgain = co_await again;
    if (primedAgain && self && self->isVisible())
        self->rebuild();
}

// The theme is taken by value because the card that asked may be deleted by a rebuild while the
// question is still open.
QCoro::Task<void> StyleView::confirmDelete(ThemeSpec theme)
{
    QPointer<StyleView> self(this);
    const AppLocalizations& t = appStrings();
    const KestuSkin& skin = skinOf(this);
    auto asking = askConfirmCard(window(), {QStringLiteral("theme delete"), t.themeDeleteTitle(theme.name),
                                            t.themeDeleteBody(), t.commonDelete(), QStringLiteral("delete"),
                                            kStyleDeleteColour, skin.subtext});
    // From here on only the theme copy and app-wide functions are used, so the coroutine can
    // finish even if the screen is gone.
    const bool yes = co_await asking;
    if (!yes)
        co_return;
    // A failed delete is told, not thrown out of the screen.
    try {
        // The cards are not updated here; that is left to the notifier connections made in the
        // constructor.
        auto deleting = deleteCustomTheme(theme.name);
        co_await deleting;
    } catch (...) {
        QString failure;
        try {
            // Rethrown to sort the failure by type: a ThemeStoreFailed brings its own message,
            // anything else is put into words by friendlyError. Nothing leaves the coroutine from
            // here as a result of the failed delete.
            throw;
        } catch (const ThemeStoreFailed& e) {
            failure = QString::fromStdString(e.what());
        } catch (...) {
            failure = friendlyError(std::current_exception());
        }
        // Without a toast host the message is dropped.
        if (ToastHost* host = appMessenger())
            host->showSnackBar(noticeSnackBar(failure));
    }
}

}  // namespace kestu
