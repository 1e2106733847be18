/*
 * Runs the page on which a theme is made or changed, and wears the unfinished theme in the whole
 * program while it is edited. Edits reach _edit() or, for sliders, the throttled slide(); both
 * store the theme in _spec and apply it, and the skin's change signal then brings the sample chat
 * up to date. The theme worn before is kept in _before and put back on each way out except a
 * successful save. leave() ends editing at once through _left, fades the page out and deletes it,
 * and only the destructor completes the future that showThemeCreator() waits for.
 */
#include "app/screens/settings/theme_creator.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/settings.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/textured_background.h"
#include "app/screens/settings/theme_creator_controls.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/theme/theme_effects.h"
#include "app/themes/active_theme.h"
#include "app/themes/backdrop.h"
#include "app/themes/bubble_fx.h"
#include "app/themes/theme_backgrounds.h"
#include "platform/accessibility.h"
#include "app/widgets/kept_text.h"
#include "app/widgets/colour_picker.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"
#include "app/widgets/page_host.h"

namespace kestu {

namespace {

// The constructor gives the page this name and openThemeCreatorOf() finds it by the same one.
const QString kCreatorName = QStringLiteral("themeCreator");

// Fast at first and slow at the end: t = 0.5 already gives 1 - 0.125 = 0.875.
double creatorEaseOutCubic(double t)
{
    const double u = 1 - t;
    return 1 - u * u * u;
}

void creatorNotice(const QString& text)
{
    // Without a toast host the notice is dropped silently.
    if (ToastHost* host = appMessenger())
        host->showSnackBar(noticeSnackBar(text));
}

}  // namespace

// --- rules ---

QString _freshName(const QList<ThemeSpec>& themes)
{
    auto taken = [&themes](const QString& name) {
        return std::any_of(themes.begin(), themes.end(), [&name](const ThemeSpec& s) { return s.name == name; });
    };
    const AppLocalizations& t = appStrings();
    if (!taken(t.themeMyTheme()))
        return t.themeMyTheme();
    // Counting starts at 2, as the plain name stands for the first. With the plain name and number
    // 2 taken, the result is number 3. The list is finite, so the loop ends as long as the
    // translation puts n into the name.
    for (int n = 2;; ++n) {
        const QString name = t.themeMyThemeN(n);
        if (!taken(name))
            return name;
    }
}

// The comparison is exact, so a name that differs only in case or in spaces doesn't count as built
// in. _save() trims the name before asking.
bool isBuiltInThemeName(const QString& name)
{
    const auto& builtIns = KestuSkin::builtInSpecs();
    return std::any_of(builtIns.begin(), builtIns.end(), [&name](const ThemeSpec& s) { return s.name == name; });
}

bool _readable(const ThemeSpec& spec)
{
    if (!spec.backdrop || spec.backdrop->isEmpty())
        return true;
    const double text = luminance(KestuSkin::fromSpec(spec).text);
    double sum = 0;
    for (const Argb colour : *spec.backdrop)
        sum += luminance(QColor::fromRgba(colour));
    const double back = sum / double(spec.backdrop->size());
    const double ratio = (std::max(text, back) + 0.05) / (std::min(text, back) + 0.05);
    return ratio >= 4.5;
}

// Derives a plain main colour that goes with a backdrop: the hue of the colours' mean, with less
// saturation and a fixed lightness. A mean saturation of 0.5 becomes 0.225 at lightness 0.93 for a
// light backdrop, or 0.275 at lightness 0.11 for a dark one. The alpha of the colours is ignored
// and the result is opaque.
Argb mainForBackdrop(const QList<Argb>& colors)
{
    // Keeps the division by the number of colours below from dividing by zero.
    if (colors.isEmpty())
        return 0xFF000000u;
    double r = 0, g = 0, b = 0;
    for (const Argb colour : colors) {
        r += qRed(colour) / 255.0;
        g += qGreen(colour) / 255.0;
        b += qBlue(colour) / 255.0;
    }
    const double n = double(colors.size());
    QColor mean;
    mean.setRgbF(float(r / n), float(g / n), float(b / n), 1.f);
    const bool light = luminance(mean) > 0.35;
    Hsl hsl = hslOf(mean);
    hsl.saturation *= light ? 0.45 : 0.55;
    hsl.lightness = light ? 0.93 : 0.11;
    hsl.alpha = 1;
    return colorOf(hsl).rgba();
}

// Order counts: the same colours in another order are not the same palette. A theme without a
// backdrop matches none.
bool _sameColors(const std::optional<QList<Argb>>& backdrop, const QList<Argb>& palette)
{
    return backdrop && backdrop->size() == palette.size() && *backdrop == palette;
}

const QList<QList<Argb>>& backdropPalettes()
{
    // Made once and never changed, so the returned reference stays good for the rest of the
    // program. Each palette has four opaque colours.
    static const QList<QList<Argb>> palettes = {
        {0xFFC9EBD9, 0xFFE7F5C8, 0xFFBFE3E8, 0xFFDCEFD0}, {0xFFFFD6BA, 0xFFFFE9C7, 0xFFF7C1CC, 0xFFFFDFD3},
        {0xFFDCD3F5, 0xFFF3D9EC, 0xFFD4E2F7, 0xFFE9DDF7}, {0xFFCFE3FA, 0xFFE3F0FF, 0xFFD6E4F7, 0xFFF0F6FF},
        {0xFFFFF1B8, 0xFFFFD8A8, 0xFFFFE8CC, 0xFFFCE7A2}, {0xFFE2E8F0, 0xFFF1F5F9, 0xFFDDE3EA, 0xFFEEF2F6},
        {0xFF2B3A8C, 0xFF6A3FA0, 0xFF1F7A8C, 0xFF3D2A80}, {0xFF0E6B5C, 0xFF3BB78F, 0xFF1C3F7A, 0xFF5B2C83},
        {0xFF7B2CBF, 0xFF00B4D8, 0xFFFF4FD8, 0xFF3A0CA3}, {0xFF0E4D7A, 0xFF127A8A, 0xFF1B3B8C, 0xFF0B6E99},
        {0xFF8C2F1B, 0xFFB4561E, 0xFF5E1F3A, 0xFF9C3D12}, {0xFF1E3A5F, 0xFF5B2A86, 0xFF0F5257, 0xFF6B2737},
        {0xFF232526, 0xFF414345, 0xFF1C1C1C, 0xFF34373B}, {0xFF4A1942, 0xFF893168, 0xFF2E1A47, 0xFFC33C54},
    };
    return palettes;
}

// --- the sample chat ---

namespace {

// One sample bubble: the text and its time flowing together, up to 280 wide.
class PreviewBubble : public QWidget {
public:
    PreviewBubble(QString text, QString time, bool mine, QWidget* parent)
        : QWidget(parent)
        , _text(std::move(text))
        , _time(std::move(time))
        , _mine(mine)
    {
        followSkin(this);
    }

    // rebuild() hands these corners to the bubble's effects too, so that the effects and the
    // painted shape have the same outline.
    BubbleCorners corners() const
    {
        const KestuSkin& skin = skinOf(this);
        return bubbleRadius(skin.fx.bubbleShape, _mine, skin.radius);
    }

    QSize sizeHint() const override
    {
        // The 26 is the side padding, 14 before the text and 12 after it; the 16 is 8 above and 8
        // below. Rounding up keeps the text from wrapping again in its own box: text of 100.4 by
        // 36.2 gives a bubble of 127 by 53.
        const QRectF text = textRect(280 - 26);
        return QSize(int(std::ceil(text.width())) + 26, int(std::ceil(text.height())) + 16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const BubbleCorners c = corners();
        // Half a pixel in on each side, so that the one pixel wide outline falls on whole pixels
        // and isn't cut at the widget's edge.
        QPainterPath shape = cornersPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), c);
        if (_mine) {
            QLinearGradient fill(0, 0, 0, height());
            fill.setColorAt(0, skin.mineGradient[0]);
            fill.setColorAt(1, skin.mineGradient[1]);
            p.fillPath(shape, fill);
        } else {
            p.fillPath(shape, skin.theirBubble);
        }
        if (skin.fx.bubbleFrame == BubbleFrame::hairline) {
            p.setPen(QPen(skin.hairline, 1));
            p.drawPath(shape);
        }
        QFont body = font();
        body.setPixelSize(textPx(15));
        p.setFont(body);
        p.setPen(skin.text);
        const QRectF text = textRect(width() - 26);
        // One more pixel of width than measured, so that rounding can't push the last word onto a
        // new line.
        drawKeptText(p, QRectF(14, 8, text.width() + 1, text.height()), Qt::TextWordWrap | Qt::AlignLeft, _text);
        QFont small = font();
        small.setPixelSize(textPx(11));
        p.setFont(small);
        p.setPen(skin.subtext);
        // Drawn against the bottom right of the bubble, in the room that measureText() added for
        // it beside or below the text.
        drawKeptText(p, QRectF(0, 0, width() - 12, height() - 8), Qt::AlignRight | Qt::AlignBottom, _time);
    }

private:
    // Goes clockwise from the end of the top left corner. arcTo() counts angles anticlockwise,
    // hence the sweep of -90 at each corner. A radius of 0 leaves a square corner.
    static QPainterPath cornersPath(const QRectF& r, const BubbleCorners& c)
    {
        QPainterPath path;
        path.moveTo(r.left() + c.topLeft, r.top());
        path.lineTo(r.right() - c.topRight, r.top());
        path.arcTo(QRectF(r.right() - 2 * c.topRight, r.top(), 2 * c.topRight, 2 * c.topRight), 90, -90);
        path.lineTo(r.right(), r.bottom() - c.bottomRight);
        path.arcTo(QRectF(r.right() - 2 * c.bottomRight, r.bottom() - 2 * c.bottomRight, 2 * c.bottomRight,
                          2 * c.bottomRight),
                   0, -90);
        path.lineTo(r.left() + c.bottomLeft, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * c.bottomLeft, 2 * c.bottomLeft, 2 * c.bottomLeft), 270, -90);
        path.lineTo(r.left(), r.top() + c.topLeft);
        path.arcTo(QRectF(r.left(), r.top(), 2 * c.topLeft, 2 * c.topLeft), 180, -90);
        path.closeSubpath();
        return path;
    }

    // The text's own box; the time sits after its last line or under it.
    // Kept while the width and the fonts stay: a slider step paints again.
    QRectF textRect(double width) const
    {
        // Holds what the size depends on and what can change later; the two strings are set once
        // in the constructor and so are left out. Only one result is kept: sizeHint() asks for 254
        // and painting for the bubble's real width, so the first paint usually measures again and
        // later ones don't.
        const TextBoxKey key{width, font(), textPx(15), textPx(11)};
        if (_measured && _measuredFor == key)
            return *_measured;
        _measured = measureText(width);
        _measuredFor = key;
        return *_measured;
    }

    QRectF measureText(double width) const
    {
        QFont body = font();
        body.setPixelSize(textPx(15));
        QFont small = font();
        small.setPixelSize(textPx(11));
        const QFontMetricsF text(body);
        // The 8 is the gap between the text and the time beside it.
        const double timeWidth = keptAdvance(small, _time) + 8;
        QRectF box = text.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, _text);
        // Measured without wrapping, only to learn how high a single line is.
        const QRectF oneLine = text.boundingRect(QRectF(0, 0, 100000, 100), 0, _text);
        // The time goes beside the text only if that is one line and both fit. With a width of 254
        // and a time of 38, text of 100 becomes a box 138 wide; text of 230 would need 268, so the
        // box grows by one line of the small font instead. Text of several lines takes the second
        // way in each case.
        if (box.height() <= oneLine.height() + 1 && box.width() + timeWidth <= width)
            box.setWidth(box.width() + timeWidth);
        else
            box.setHeight(box.height() + QFontMetricsF(small).height());
        return box;
    }

    // The pixel sizes are part of the key because textPx() can give other values while the
    // widget's font stays the same.
    struct TextBoxKey {
        double width;
        QFont font;
        int body, small;
        bool operator==(const TextBoxKey&) const = default;
    };

    QString _text;
    QString _time;
    bool _mine;
    // Mutable because the const sizeHint() fills them. _measuredFor means nothing until _measured
    // holds a value.
    mutable std::optional<QRectF> _measured;
    mutable TextBoxKey _measuredFor{};
};

// The sample chat's title bar, painted in one go from the skin: a rounded box, a round avatar with
// the name's first letter, the name over the status, and a call icon.
class PreviewHeader : public QWidget {
public:
    explicit PreviewHeader(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(52);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        const AppLocalizations& t = appStrings();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        const double r = skin.radius + 6;
        // The wash style gets the flat bar colour; the others get the header colours from left to
        // right at 92 % of their own alpha.
        if (skin.fx.headerStyle == HeaderStyle::wash) {
            p.setBrush(skin.barColor);
        } else {
            const SkinGradient colours = skin.headerColors();
            QLinearGradient fill(0, 0, width(), 0);
            QColor first = colours.first();
            // A header of one colour is used for both ends, so the gradient becomes an even fill.
            QColor last = colours.count > 1 ? colours.last() : first;
            first.setAlphaF(first.alphaF() * 0.92f);
            last.setAlphaF(last.alphaF() * 0.92f);
            fill.setColorAt(0, first);
            fill.setColorAt(1, last);
            p.setBrush(fill);
        }
        p.setPen(QPen(skin.hairline, 0.5));
        p.drawRoundedRect(box, r, r);
        // The centre lies at 12 of margin plus 17 of radius. The letter's box below runs from 12
        // to 46 and so shares the centre of 29.
        const QPointF avatar(12 + 17, height() / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFF59A14F));
        p.drawEllipse(avatar, 17, 17);
        QFont letter = font();
        letter.setBold(true);
        letter.setPixelSize(textPx(15));
        p.setFont(letter);
        p.setPen(Qt::white);
        const QString name = t.themePreviewName();
        drawKeptText(p, QRectF(12, 0, 34, height()), Qt::AlignCenter, name.left(1));
        QFont title = font();
        title.setPixelSize(textPx(15));
        title.setWeight(QFont::DemiBold);
        p.setFont(title);
        p.setPen(skin.text);
        // The text starts at 56, behind the avatar, and the other 44 of the 100 keep it clear of
        // the call icon, which takes 22 with a margin of 12.
        drawKeptText(p, QRectF(56, 7, width() - 100, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
        QFont status = font();
        status.setPixelSize(textPx(12));
        p.setFont(status);
        p.setPen(skin.accentText);
        drawKeptText(p, QRectF(56, 27, width() - 100, 18), Qt::AlignLeft | Qt::AlignVCenter, t.themePreviewStatus());
        paintIcon(p, Icons::call, QRectF(width() - 12 - 22, (height() - 22) / 2.0, 22, 22), 22, skin.text);
    }
};

// The sample chat's input row. The send button is a widget of its own, so that ButtonFx can be
// attached to it, but it has no paint code: this class watches its events and paints it from
// eventFilter().
class PreviewComposer : public QWidget {
public:
    explicit PreviewComposer(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(40);
        followSkin(this);
        _send = new QWidget(this);
        _send->setFixedSize(40, 40);
        _send->setAttribute(Qt::WA_TransparentForMouseEvents);
        _send->installEventFilter(this);
        _ring = new ButtonFx(_send);
    }

protected:
    void resizeEvent(QResizeEvent*) override { _send->move(rtl() ? 0 : width() - 40, 0); }
    void changeEvent(QEvent* event) override
    {
        // A change of direction doesn't resize the row, so resizeEvent() alone would leave the
        // button on the old side.
        if (event->type() == QEvent::LayoutDirectionChange)
            _send->move(rtl() ? 0 : width() - 40, 0);
        QWidget::changeEvent(event);
    }
    bool rtl() const { return layoutDirection() == Qt::RightToLeft; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true ends the event here, after the button has been painted in the skin's
        // colours.
        if (watched == _send && event->type() == QEvent::Paint) {
            const KestuSkin& skin = skinOf(this);
            QPainter p(_send);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(skin.primaryButton());
            p.drawEllipse(QRectF(_send->rect()));
            paintIcon(p, Icons::send, QRectF(_send->rect()), 20, skin.onPrimary());
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The field leaves 48 free for the button, 40 for itself and 8 as a gap, and starts behind
        // it when the layout runs from right to left.
        const QRectF field(rtl() ? 48.25 : 0.25, 0.25, width() - 48 - 0.5, 39.5);
        p.setPen(QPen(skin.hairline, 0.5));
        p.setBrush(skin.inset);
        p.drawRoundedRect(field, 20, 20);
        QFont hint = font();
        hint.setPixelSize(textPx(14));
        p.setFont(hint);
        p.setPen(skin.subtext);
        drawKeptText(p, field.adjusted(14, 0, -14, 0), Qt::AlignLeading | Qt::AlignVCenter, appStrings().themePreviewInput());
    }

private:
    QWidget* _send;
    ButtonFx* _ring;
};

}  // namespace

ThemePreviewChat::ThemePreviewChat(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("previewChat"));
    // The chat is only a picture: clicks go through it to the page.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    rebuild(false);
    onLanguageChange(this, [this] { rebuild(false); });
}

// Throws the sample chat away and makes it again from the skin worn now. Callers must not hold
// pointers to its bubbles across this call, nor make it from an event of one of its children, as
// these are deleted at once. With arrivals true the bubbles play their entrance.
void ThemePreviewChat::rebuild(bool arrivals)
{
    _arrivals = arrivals;
    // Remembered for follow(), which compares them with the next skin to tell whether the bubbles
    // still fit.
    _skinName = skinNotifier().value().name;
    _fx = skinNotifier().value().fx;
    // The old layout has to go first, since a widget takes no second layout while it has one.
    delete layout();
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // The list points at widgets that have just been deleted.
    _bubbles.clear();
    const AppLocalizations& t = appStrings();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->addWidget(new PreviewHeader(this));
    column->addLayout(headerRow);
    column->addStretch(1);
    struct Sample {
        QString text;
        const char* time;
        bool mine;
        std::int64_t seed;
    };
    const Sample samples[] = {
        {t.themePreviewMsg1(), "21:40", false, 1},
        {t.themePreviewMsg2(), "21:41", true, 3},
        {t.themePreviewMsg3(), "21:42", false, 6},
    };
    const KestuSkin& skin = skinNotifier().value();
    for (const Sample& sample : samples) {
        auto* bubble = new PreviewBubble(sample.text, QString::fromLatin1(sample.time), sample.mine, nullptr);
        // The size is fixed before the effects are attached and before the entrance wraps the
        // bubble, so both work with the final size.
        bubble->setFixedSize(bubble->sizeHint());
        BubbleFx::attach(bubble, skin, bubble->corners(), sample.mine, sample.seed, arrivals);
        auto* entrance = new BubbleEntranceFx(bubble, skin.fx.bubbleEntrance, sample.mine, arrivals, this);
        _bubbles << entrance;
        auto* row = new QHBoxLayout;
        row->setContentsMargins(14, 3, 14, 3);
        // The stretch goes before the user's own bubble and after the others, which pushes them to
        // opposite sides.
        if (sample.mine)
            row->addStretch(1);
        row->addWidget(entrance);
        if (!sample.mine)
            row->addStretch(1);
        column->addLayout(row);
    }
    column->addSpacing(10);
    auto* composerRow = new QHBoxLayout;
    composerRow->setContentsMargins(12, 0, 12, 0);
    composerRow->addWidget(new PreviewComposer(this));
    column->addLayout(composerRow);
    // A widget made under a parent that is already visible starts hidden, so a rebuild on the open
    // page has to show its parts itself.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->show();
}

void ThemePreviewChat::follow()
{
    // Bubble effects are made from the skin: new effects need new bubbles,
    // which stand still unless the creator asks for arrivals.
    const KestuSkin& skin = skinNotifier().value();
    // Steps that change only colours take the cheap way and keep the bubbles. The name is compared
    // as well, so putting on another theme makes them new even when its effects are equal.
    if (skin.fx != _fx || skin.name != _skinName)
        rebuild(false);
    else
        update();
}

// --- the page ---

ThemeCreator::ThemeCreator(QWidget* window, std::optional<ThemeSpec> editing, std::optional<ThemeSpec> startFrom)
    : QWidget(window)
    , _before(activeThemeSpec())
{
    setObjectName(kCreatorName);
    setFocusPolicy(Qt::StrongFocus);
    // A theme being edited keeps its name. A new one copies the given theme or the one worn now
    // and starts without a name, which firstFrame() fills in.
    if (editing) {
        _spec = *editing;
    } else {
        _spec = startFrom ? *startFrom : activeThemeSpec();
        _spec.name = QString();
    }
    // The copy may come from a built-in theme, but what this page makes is always the user's own.
    _spec.builtIn = false;

    _top = new QWidget(this);
    _top->setObjectName(QStringLiteral("creatorTop"));
    auto* row = new QHBoxLayout(_top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* cancel = new IconButton(Icons::close, 24, _top);
    cancel->setObjectName(QStringLiteral("creatorCancel"));
    cancel->setOnTap([this] { leave(false); });
    row->addWidget(cancel);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(0);
    _name = new QLineEdit(_spec.name, _top);
    _name->setObjectName(QStringLiteral("creatorName"));
    _name->setAlignment(Qt::AlignCenter);
    _name->setMaxLength(40);
    _name->setFrame(false);
    _nameError = new QLabel(_top);
    _nameError->setObjectName(QStringLiteral("creatorNameError"));
    _nameError->setAlignment(Qt::AlignCenter);
    _nameError->setWordWrap(true);
    _nameError->hide();
    nameColumn->addWidget(_name);
    nameColumn->addWidget(_nameError);
    row->addLayout(nameColumn, 1);
    auto* save = new GlossyButton(appStrings().commonSave(), [this] { runLogged(_save(), QStringLiteral("theme save")); },
                                  true, 0.8, {}, _top);
    save->setObjectName(QStringLiteral("creatorSave"));
    row->addWidget(save);
    // textEdited comes only from the user's typing, not from setText(), so filling in the name by
    // code leaves an error standing.
    connect(_name, &QLineEdit::textEdited, this, [this] { showNameError({}); });
    onSkinChange(this, [this] {
        const KestuSkin& skin = skinNotifier().value();
        QFont f = _name->font();
        f.setPixelSize(textPx(17));
        f.setWeight(QFont::DemiBold);
        _name->setFont(f);
        // A palette, not a style sheet: this runs on every step of a slider.
        QPalette palette = _name->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, skin.text);
        palette.setColor(QPalette::PlaceholderText, skin.subtext);
        _name->setPalette(palette);
        QPalette error = _nameError->palette();
        error.setColor(QPalette::WindowText, skin.danger);
        _nameError->setPalette(error);
        update();
    });
    onLanguageChange(this, [this, cancel, save] {
        _name->setPlaceholderText(appStrings().themeNameHint());
        cancel->setToolTip(appStrings().commonCancel());
        save->setLabel(appStrings().commonSave());
        // The built-in name error is the one _save() shows, so a visible error can be put into the
        // new language without knowing its cause.
        if (_nameError->isVisible())
            _nameError->setText(appStrings().themeNameBuiltIn());
    });

    _background = new TexturedBackground(this);
    _background->setShape(false, 0.0);
    _background->lower();
    _preview = new ThemePreviewChat(this);
    _panel = new ThemeCreatorPanel(this);
    connect(&skinNotifier(), &SkinNotifier::changed, this, [this] { _preview->follow(); });

    // Leaving the program with the page open leaves the theme worn before
    // stored, not the unsaved one.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { restoreBefore(); });
    // Watching the whole application lets the page see Escape and the mouse's back button
    // whichever widget gets them. leave() and the destructor end it.
    qApp->installEventFilter(this);
    // Tells place() when the window is resized. leave() doesn't take this filter away, so the page
    // keeps fitting the window while it fades out.
    window->installEventFilter(this);
    setGeometry(window->rect());

    // Enter: fade in along an ease-out cubic, growing from 94 % unless the
    // desktop asks for less motion.
    auto* fade = new QGraphicsOpacityEffect(this);
    // Transparent before show(), so the page doesn't flash up in full before the animation's first
    // step.
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    _motion = new QVariantAnimation(this);
    _motion->setStartValue(0.0);
    _motion->setEndValue(1.0);
    _motion->setDuration(kEnterMs);
    connect(_motion, &QVariantAnimation::valueChanged, this, [this, fade](const QVariant& v) {
        _shown = creatorEaseOutCubic(v.toDouble());
        fade->setOpacity(_shown);
        place();
    });
    connect(_motion, &QVariantAnimation::finished, this, [this, fade] {
        if (!_left) {
            fade->setOpacity(1);
            setGraphicsEffect(nullptr);
            // Once in, the page paints all of itself: what lies under it is
            // not painted again on every step of a slider.
            setAttribute(Qt::WA_OpaquePaintEvent);
        }
    });
    show();
    raise();
    _motion->start();
    place();
    // The new theme is put on only when the event loop runs again, after the page has been set up
    // and shown. The timer is tied to the page and dies with it.
    QTimer::singleShot(0, this, [this] { firstFrame(); });
}

ThemeCreator::~ThemeCreator()
{
    qApp->removeEventFilter(this);
    // The page's parts go first: putting the old theme back must not reach
    // them half torn down.
    disconnect(&skinNotifier(), nullptr, this, nullptr);
    delete _panel;
    delete _preview;
    // Reached without leave() when the window is destroyed with the page open; the unsaved theme
    // must not stay on then either.
    if (!_left)
        restoreBefore();
    // Completed here and not in leave(), so whoever waits goes on only after the fade, when the
    // page is going away.
    _gone.complete(true);
}

void ThemeCreator::firstFrame()
{
    if (_left)
        return;  // left before its first frame: nothing of it is worn
    // Empty for a new theme, or for an edited one stored without a name.
    if (_name->text().isEmpty())
        _name->setText(_freshName(themesNotifier().value()));
    // From here on the draft is what the program wears, even before the user has changed anything.
    _edit(_spec.copyWith({.name = _name->text()}));
    _name->setFocus(Qt::OtherFocusReason);
}

QString ThemeCreator::nameError() const { return _nameError->isVisible() ? _nameError->text() : QString(); }

void ThemeCreator::setTab(int tab)
{
    if (tab == _tab)
        return;
    _tab = tab;
    _panel->showTab(tab);
}

void ThemeCreator::_edit(ThemeSpec spec)
{
    // Once the page is left, nothing it started (a slider released during
    // the fade, a picture's upload answering) puts its theme on again.
    if (_left)
        return;
    // This edit is applied at once, so a slider step still waiting is dropped; it would only apply
    // a theme again.
    _frame.stop();
    _slid = false;
    spec.builtIn = false;
    _spec = std::move(spec);
    applyTheme(_spec);
    // The panel's controls are brought in line with the new theme; slide() leaves this out.
    _panel->refresh();
}

void ThemeCreator::_editFx(ThemeSpec spec)
{
    ++_replays;
    // The edit comes first, so that the bubbles are made from the new skin. follow() may already
    // have made them standing still; the rebuild below makes them again with their arrivals.
    _edit(std::move(spec));
    _preview->rebuild(_replays > 0);
}

// Limits how often a moving slider re-skins the program. The first step is applied at once; steps
// within the next kFrameMs are only stored, and the timer applies the newest. Of three quick steps
// A, B and C, A and C are worn and B is skipped, so the last position is never lost.
void ThemeCreator::slide(ThemeSpec spec)
{
    if (_left)
        return;
    spec.builtIn = false;
    _spec = std::move(spec);
    if (_frame.isActive()) {
        _slid = true;
        return;
    }
    applyTheme(_spec);
    _frame.start(kFrameMs, [this] {
        if (!_slid)
            return;
        _slid = false;
        // Going through slide() again starts another interval, so a slider that keeps moving stays
        // limited. The theme is passed by value, so _spec can be overwritten inside.
        slide(_spec);
    });
}

// Changes the draft without wearing it: the program keeps its look, but a save from now on stores
// this theme.
void ThemeCreator::previewOnly(ThemeSpec spec)
{
    spec.builtIn = false;
    _spec = std::move(spec);
}

QCoro::Task<void> ThemeCreator::_save()
{
    // A second tap on the button while the first save is still running does nothing.
    if (_saving)
        co_return;
    _saving = true;
    // The page can be deleted while the save is awaited, so after that no member may be touched
    // before this pointer is checked.
    QPointer<ThemeCreator> self(this);
    QString name = _name->text().trimmed();
    if (name.isEmpty())
        name = _freshName(themesNotifier().value());
    // An own theme named like a built-in one would hide behind it.
    if (isBuiltInThemeName(name)) {
        showNameError(appStrings().themeNameBuiltIn());
        _saving = false;
        co_return;
    }
    _spec = _spec.copyWith({.name = name});
    _spec.builtIn = false;
    // A copy of its own, because the user can go on editing _spec during the wait. What is worn at
    // the end is exactly what was stored.
    const ThemeSpec stored = _spec;
    bool kept = false;
    QString failure;
    try {
        auto saving = saveCustomTheme(stored);
        kept = co_await saving;
    } catch (const ThemeStoreFailed& e) {
        // Only noted here. The notice waits until it is known that the page still exists and
        // hasn't been left.
        failure = QString::fromStdString(e.what());
    } catch (...) {
        failure = friendlyError(std::current_exception());
    }
    if (!self)
        co_return;
    // Cleared before the checks below, so that after a failure or a full shelf the page stays open
    // and the user can save again.
    _saving = false;
    if (_left)
        co_return;  // cancelled while it was being kept: the old theme stays on
    if (!failure.isEmpty()) {
        creatorNotice(failure);
        co_return;
    }
    // No error, but the theme wasn't taken because there is no room for another own theme.
    if (!kept) {
        creatorNotice(appStrings().qthemeShelfFull(kCustomThemeShelf));
        co_return;
    }
    applyTheme(stored);
    leave(true);
}

// Leaving, quitting the program and the destructor can each get here, one after another. _restored
// lets only the first put the old theme on.
void ThemeCreator::restoreBefore()
{
    if (_restored)
        return;
    _restored = true;
    applyTheme(_before);
}

void ThemeCreator::leave(bool saved)
{
    if (_left)
        return;
    // Set before the old theme goes back on: _edit() and slide() check it, so nothing set off by
    // that change can bring the draft back.
    _left = true;
    // A slider frame still pending would put the unsaved theme back on.
    _frame.stop();
    _slid = false;
    if (!saved)
        restoreBefore();
    qApp->removeEventFilter(this);
    // Sent when the fade begins; the future from gone() completes only when the page is deleted.
    Q_EMIT closed(saved);
    // Clicks during the fade already reach what lies under the page.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The fading picture lets the window show through, so the page no longer covers its whole
    // area.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The page fades out as one picture of itself: its parts wear effects of
    // their own, which cannot be drawn inside an effect over the whole page.
    _motion->stop();
    // The entrance handlers use the opacity effect, which is deleted below or already gone, so
    // they have to be cut off before the animation is used again.
    _motion->disconnect(this);
    setGraphicsEffect(nullptr);
    // Taken without the effect and before the parts are hidden, so the picture is at full opacity
    // even when the page is left halfway in; paintEvent() adds the fading.
    _leaving = grab();
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->hide();
    // Starts from the opacity reached so far: a page left at 0.6 of its entrance fades from 0.6
    // and doesn't jump to full first.
    _motion->setStartValue(_shown);
    _motion->setEndValue(0.0);
    _motion->setDuration(kLeaveMs);
    connect(_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _shown = v.toDouble();
        place();
        update();
    });
    // Deletion through the event loop, as the animation belongs to the page and is still sending
    // its signal.
    connect(_motion, &QVariantAnimation::finished, this, &QObject::deleteLater);
    _motion->start();
}

void ThemeCreator::showNameError(const QString& text)
{
    _nameError->setText(text);
    _nameError->setVisible(!text.isEmpty());
    // A shown or hidden error changes the height of the top bar, so the preview has to move.
    place();
}

void ThemeCreator::place()
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    QRect full = window->rect();
    if (!platform::accessibility().reduceMotion() && _shown < 1) {
        // Halfway in, at _shown = 0.5, the scale is 0.97: a window of 1000 by 800 gives a page of
        // 970 by 776 around the same centre.
        const double scale = 0.94 + 0.06 * _shown;
        const QSizeF size(full.width() * scale, full.height() * scale);
        full = QRectF(QPointF(full.center()) - QPointF(size.width() / 2, size.height() / 2), size).toRect();
    }
    // The new size brings a resizeEvent(), which calls place() again. The geometry then matches
    // and the parts are laid out once, for the final size.
    if (geometry() != full) {
        setGeometry(full);
        return;  // resizeEvent lays out the content
    }
    const int w = width();
    const int h = height();
    _background->setGeometry(rect());
    const int topHeight = 48 + (_nameError->isVisible() ? _nameError->sizeHint().height() : 0);
    if (w >= kWideFrom) {
        // The panel stands 12 from the right edge and the preview ends 12 before the panel, which
        // makes the 24.
        const int left = w - kPanelWidth - 24;
        _top->setGeometry(8, 4, left - 16, topHeight);
        _preview->setGeometry(0, 4 + topHeight + 4, left, h - topHeight - 8);
        _panel->setGeometry(w - 12 - kPanelWidth, 12, kPanelWidth, h - 24);
        _panel->setWide(true);
    } else {
        // In a narrow window the panel takes 48 % at the bottom. With a height of 800 and no name
        // error that is 384; the preview then runs from 56 to 416, where the panel begins.
        const int panelHeight = int(std::lround(h * 0.48));
        _top->setGeometry(8, 4, w - 16, topHeight);
        _preview->setGeometry(0, 4 + topHeight + 4, w, h - panelHeight - topHeight - 8);
        _panel->setGeometry(0, h - panelHeight, w, panelHeight);
        _panel->setWide(false);
    }
    // Mirrors the finished left-to-right layout, so the sums above needn't know the direction. In
    // a width of 1000, a part at 8 that is 600 wide moves to 392.
    if (layoutDirection() == Qt::RightToLeft) {
        for (QWidget* part : {static_cast<QWidget*>(_top), static_cast<QWidget*>(_preview),
                              static_cast<QWidget*>(_panel)}) {
            const QRect at = part->geometry();
            part->move(w - at.x() - at.width(), at.y());
        }
    }
}

void ThemeCreator::resizeEvent(QResizeEvent*) { place(); }

void ThemeCreator::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
    QWidget::changeEvent(event);
}

void ThemeCreator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // While leaving, the stored picture is drawn over the whole rectangle, so it shrinks along
    // with the page when place() makes it smaller.
    if (!_leaving.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(_shown);
        p.drawPixmap(rect(), _leaving);
        return;
    }
    const KestuSkin& skin = skinOf(this);
    // Fills every pixel, which WA_OpaquePaintEvent requires of the page once it is in.
    p.fillRect(rect(), skin.main);
}

void ThemeCreator::keyPressEvent(QKeyEvent* event)
{
    // The application filter normally takes Escape before it gets here. Should both run, leave()
    // ignores the second call.
    if (event->key() == Qt::Key_Escape) {
        leave(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Tells whether a key sent to target belongs to this page: yes for the page and its parts and for
// what it covers in the window, no for widgets above it, for other windows and while the page is
// hidden.
bool ThemeCreator::coversKeysOf(QWidget* target) const
{
    if (target == this || isAncestorOf(target))
        return true;
    QWidget* host = parentWidget();
    if (!host || !isVisible() || (target != host && !host->isAncestorOf(target)))
        return false;
    // The child of the window that holds the target: below the page it is
    // covered, above it (a dialog over the page) it keeps its keys.
    QWidget* top = target;
    while (top->parentWidget() && top->parentWidget() != host)
        top = top->parentWidget();
    if (top == host)
        return true;
    // Qt keeps children in stacking order, and raise() and lower() move them in this list. With
    // the page at 5, settings at 2 lie under it and a dialog at 6 lies over it.
    const QObjectList& order = host->children();
    return order.indexOf(top) < order.indexOf(const_cast<ThemeCreator*>(this));
}

bool ThemeCreator::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type == QEvent::Resize && watched == parentWidget()) {
        place();
        // The window still has to handle its own resize, so the event goes on.
        return false;
    }
    if (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The application filter also sees objects that are not widgets, such as the native
        // window's; for those the cast gives null and the event passes.
        auto* target = qobject_cast<QWidget*>(watched);
        if (mouse->button() == Qt::BackButton && target && (target == this || isAncestorOf(target))) {
            // The press is swallowed as well but the page leaves on the release, so neither half
            // of the click reaches a widget as a back command of its own.
            if (type == QEvent::MouseButtonRelease)
                leave(false);
            return true;
        }
    }
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* target = qobject_cast<QWidget*>(watched);
        // Escape over an overlay of the page (the colour dialog) is that
        // overlay's; everywhere on the page it leaves, and so it does when
        // the focus sits on what the page covers (a re-skin makes the
        // settings below again and the focus can land there).
        if (target && coversKeysOf(target) && !_left) {
            leave(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Opens the page over the window that holds context and returns when the page has been deleted,
// saved or not. The result doesn't tell which; closed() does.
QCoro::Task<void> showThemeCreator(QWidget* context, std::optional<ThemeSpec> editing,
                                   std::optional<ThemeSpec> startFrom)
{
    QWidget* window = pageHostOf(context);
    if (!window)
        co_return;
    auto* creator = new ThemeCreator(window, std::move(editing), std::move(startFrom));
    // Held in a local, because the page deletes itself during the wait; creator must not be used
    // after it.
    const Future<bool> gone = creator->gone();
    co_await gone;
}

// Finds the page while it is visible, which includes one that is still fading out. Gives null
// without a window or an open page.
ThemeCreator* openThemeCreatorOf(QWidget* window)
{
    if (!window)
        return nullptr;
    for (auto* child : window->findChildren<ThemeCreator*>(kCreatorName)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

}  // namespace kestu
