/*
 * Paints the building blocks of a settings page: a rounded card that stacks rows, a capital-letter
 * caption, a row with a switch and a row with an icon, a value and a badge. The card, caption and
 * rows take their colours from the current skin and repaint when it changes. Sizes and painting
 * use the same fonts, so the room a row asks for matches what it draws. Taps arrive through
 * Pressable: SwitchRow turns one into a new value and then tells its owner, while ModuleRow hands
 * its callback on directly.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/settings_controls.h"
#include "app/core/color_math.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtWidgets/QVBoxLayout>

#include "app/theme/theme.h"

namespace kestu {

namespace {

constexpr int kRowPadX = 16;
constexpr int kRowPadY = 12;
constexpr int kRowMinHeight = 56;
constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 26;
constexpr int kThumbInset = 3;
constexpr int kSwitchGap = 16;
constexpr int kTitleSubtitleGap = 2;
constexpr int kGlideMs = 150;

// The faint line between two rows of a card.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The line leaves the rows' padding free on the leading side and runs to the trailing
        // edge.
        const QRect line = layoutDirection() == Qt::RightToLeft ? rect().adjusted(0, 0, -kRowPadX, 0)
                                                                : rect().adjusted(kRowPadX, 0, 0, 0);
        p.fillRect(line, withOpacity(skinOf(this).hairline, skinOf(this).hairline.alphaF() * 0.7));
    }
};

}  // namespace

// --- SettingsPanel ------------------------------------------------------------------------------

SettingsPanel::SettingsPanel(const QList<QWidget*>& rows, QWidget* parent, bool dividers)
    : QWidget(parent)
    , _body(new QWidget(this))
    , _column(new QVBoxLayout(_body))
    , _dividers(dividers)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* outer = new QVBoxLayout(this);
    // One pixel inside the hairline, so the border stays drawn over the rows.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->addWidget(_body);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    for (QWidget* row : rows)
        addRow(row);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] {
        clipBody();
        update();
    });
}

void SettingsPanel::addRow(QWidget* row)
{
    // A line goes in before a row if another row precedes it, so three rows get two lines and
    // neither end of the card gets one.
    if (_dividers && !_rows.isEmpty())
        _column->addWidget(new Divider(_body));
    _column->addWidget(row);
    _rows.append(row);
}

void SettingsPanel::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.panelLight().brush(card));
    p.drawRoundedRect(card, skin.radius, skin.radius);
}

void SettingsPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    clipBody();
}

bool SettingsPanel::event(QEvent* event)
{
    // The layout places the body after the panel's own resize.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        // The base handles the event first, since that is when the body gets its new size; a mask
        // cut earlier would keep the old one.
        const bool handled = QWidget::event(event);
        clipBody();
        return handled;
    }
    return QWidget::event(event);
}

// Cuts the rows to the card's rounded corners, which their backgrounds would otherwise cover. The
// body lies one pixel inside the card, so its radius is one less: 12 becomes 11. The mask is in
// whole pixels and also stops clicks in the cut corners. It depends on the body's size and the
// skin, so a change of either has to end here.
void SettingsPanel::clipBody()
{
    const double radius = std::max(0.0, skinOf(this).radius - 1);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(_body->rect()), radius, radius);
    _body->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

// --- SectionLabel -------------------------------------------------------------------------------

SectionLabel::SectionLabel(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , _caption(caption)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { update(); });
}

SectionLabel::SectionLabel(const QString& caption, Look look, QWidget* parent) : SectionLabel(caption, parent)
{
    _look = look;
}

SectionLabel::TextStyle SectionLabel::shownStyle() const
{
    if (_look == Look::settings)
        return textStyle(this);
    QFont font = this->font();
    font.setPixelSize(textPx(11));
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return {font, skinOf(this).subtext};
}

// Upper case follows the widget's locale, as in Turkish, where i becomes a dotted capital.
// Measuring and painting both call this, so they agree on the width.
QString SectionLabel::text() const { return locale().toUpper(_caption); }

void SectionLabel::setCaption(const QString& caption)
{
    if (caption == _caption)
        return;
    _caption = caption;
    updateGeometry();
    update();
}

SectionLabel::TextStyle SectionLabel::textStyle(const QWidget* context)
{
    QFont font = context ? context->font() : QFont();
    font.setPixelSize(textPx(12));
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return {font, withOpacity(skinOf(context).text, 0.78)};
}

QSize SectionLabel::sizeHint() const
{
    const QFontMetrics metrics(shownStyle().font);
    // 14 px above the text and 6 below; the settings look has 2 above and the same 6 below.
    // paintEvent aligns the text to the bottom and keeps those 6 px free, so the numbers must
    // change together.
    if (_look == Look::shop)
        return {metrics.horizontalAdvance(text()) + 2 * 4, 14 + metrics.height() + 6};
    return {metrics.horizontalAdvance(text()) + 2 * kRowPadX, metrics.height() + 8};
}

QSize SectionLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void SectionLabel::paintEvent(QPaintEvent*)
{
    const TextStyle style = shownStyle();
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(style.font);
    p.setPen(style.color);
    const int side = _look == Look::shop ? 4 : kRowPadX;
    const QRect room = rect().adjusted(side, 0, -side, -6);
    const QString shown = QFontMetrics(style.font).elidedText(text(), Qt::ElideRight, room.width());
    p.drawText(room, int(Qt::AlignBottom | Qt::AlignLeading) | Qt::TextSingleLine, shown);
}

// --- SwitchRow ----------------------------------------------------------------------------------

SwitchRow::SwitchRow(const QString& title, const QString& subtitle, bool value, ChangeAction onChanged, QWidget* parent)
    : Pressable(parent)
    , _title(title)
    , _subtitle(subtitle)
    , _value(value)
    , _thumb(value ? 1.0 : 0.0)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Wrapped text makes the height depend on the width, so the layout has to ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setOnChanged(std::move(onChanged));
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { update(); });
}

void SwitchRow::setOnChanged(ChangeAction onChanged)
{
    _onChanged = std::move(onChanged);
    // Without an action the tap is cleared too, so the switch cannot flip with nobody told.
    setOnTap(_onChanged ? Callback([this] { toggle(); }) : Callback());
    update();
}

// Moves the switch without calling the owner's action; toggle does that, so an owner can push a
// value back from its action without a loop.
void SwitchRow::setValue(bool value)
{
    if (value == _value)
        return;
    _value = value;
    glideTo(value ? 1.0 : 0.0);
}

void SwitchRow::setTitle(const QString& title)
{
    _title = title;
    updateGeometry();
    update();
}

void SwitchRow::setSubtitle(const QString& subtitle)
{
    _subtitle = subtitle;
    updateGeometry();
    update();
}

void SwitchRow::toggle()
{
    if (!_onChanged)
        return;
    setValue(!_value);
    // The action may close the page that holds this row: it runs last.
    const ChangeAction action = _onChanged;
    // Called through the copy, which stays alive if the action deletes the row or replaces
    // _onChanged. The value passed is the new one.
    action(_value);
}

void SwitchRow::glideTo(double target)
{
    if (!_glide) {
        _glide = new QVariantAnimation(this);
        _glide->setEasingCurve(QEasingCurve::OutCubic);
        connect(_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _thumb = v.toDouble();
            update();
        });
    }
    // Stopped before either path, so a running glide cannot overwrite the position set for a
    // hidden row.
    _glide->stop();
    if (!isVisible()) {
        _thumb = target;
        update();
        return;
    }
    _glide->setDuration(kGlideMs);
    // Starts from where the thumb is: a row tapped again at 0.4 on its way to 1 turns back from
    // 0.4 without a jump.
    _glide->setStartValue(_thumb);
    _glide->setEndValue(target);
    _glide->start();
}

QFont SwitchRow::titleFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(15));
    f.setWeight(QFont::Medium);
    return f;
}

QFont SwitchRow::subtitleFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(13));
    return f;
}

// Width left for the text beside the switch: 360 gives 360 - 32 - 16 - 44 = 268. The floor of 40
// keeps the wrapping width positive in a very narrow row.
int SwitchRow::textWidth(int width) const { return std::max(40, width - 2 * kRowPadX - kSwitchGap - kTrackWidth); }

// Height the wrapped texts need at a given width; the 10000 px bound just leaves the height open.
// A title of 18 px and a subtitle of 32 make 18 + 2 + 32 + 24 = 76; a lone title of 18 comes to 42
// and is raised to kRowMinHeight.
int SwitchRow::heightForWidth(int width) const
{
    const int room = textWidth(width);
    const QRect bound(0, 0, room, 10000);
    int text = QFontMetrics(titleFont()).boundingRect(bound, Qt::TextWordWrap, _title).height();
    if (!_subtitle.isEmpty())
        text +=
            kTitleSubtitleGap + QFontMetrics(subtitleFont()).boundingRect(bound, Qt::TextWordWrap, _subtitle).height();
    return std::max(kRowMinHeight, text + 2 * kRowPadY);
}

QSize SwitchRow::sizeHint() const
{
    const int width = 360;
    return {width, heightForWidth(width)};
}

QSize SwitchRow::minimumSizeHint() const { return {2 * kRowPadX + kSwitchGap + kTrackWidth + 40, kRowMinHeight}; }

void SwitchRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int room = textWidth(width());

    // The text column, centred vertically as one block.
    const QRect bound(0, 0, room, 10000);
    // The same measurement as in heightForWidth; if one changes alone, text is cut off or sits off
    // centre.
    const QRect titleBox = QFontMetrics(titleFont()).boundingRect(bound, Qt::TextWordWrap, _title);
    QRect subBox;
    if (!_subtitle.isEmpty())
        subBox = QFontMetrics(subtitleFont()).boundingRect(bound, Qt::TextWordWrap, _subtitle);
    const int block = titleBox.height() + (_subtitle.isEmpty() ? 0 : kTitleSubtitleGap + subBox.height());
    // Right to left, the text starts after the switch and the gap: 360 - 16 - 268 = 76 = 16 + 44 +
    // 16.
    const int left = rtl ? width() - kRowPadX - room : kRowPadX;
    int y = (height() - block) / 2;
    const int align = int(Qt::AlignLeading | Qt::AlignTop) | Qt::TextWordWrap;
    p.setFont(titleFont());
    p.setPen(skin.text);
    p.drawText(QRect(left, y, room, titleBox.height()), align, _title);
    if (!_subtitle.isEmpty()) {
        y += titleBox.height() + kTitleSubtitleGap;
        p.setFont(subtitleFont());
        p.setPen(skin.subtext);
        p.drawText(QRect(left, y, room, subBox.height()), align, _subtitle);
    }

    // The switch: a capsule track and a round thumb that glides along it.
    const double trackX = rtl ? kRowPadX : width() - kRowPadX - kTrackWidth;
    const QRectF track(trackX, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    // The thumb's place is mirrored, but the track's colour below follows _thumb itself, so on
    // looks the same in both directions.
    const double t = rtl ? 1.0 - _thumb : _thumb;
    const QColor off = withOpacity(skin.subtext, 0.35);
    const QColor on = withOpacity(skin.accent, 0.45);
    QColor fill;
    fill.setRgbF(float(off.redF() + (on.redF() - off.redF()) * _thumb),
                 float(off.greenF() + (on.greenF() - off.greenF()) * _thumb),
                 float(off.blueF() + (on.blueF() - off.blueF()) * _thumb),
                 float(off.alphaF() + (on.alphaF() - off.alphaF()) * _thumb));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    // The thumb is 26 - 6 = 20 px wide and travels 44 - 6 - 20 = 18 px, from 3 to 21, which leaves
    // 3 px at either end.
    const double thumbSize = kTrackHeight - 2 * kThumbInset;
    const double travel = kTrackWidth - 2 * kThumbInset - thumbSize;
    const QRectF thumb(track.left() + kThumbInset + travel * t, track.top() + kThumbInset, thumbSize, thumbSize);
    p.setBrush(_value ? skin.accent : (skin.dark ? QColor(0xd9, 0xd9, 0xde) : QColor(Qt::white)));
    p.drawEllipse(thumb);
}

// --- ModuleRow ----------------------------------------------------------------------------------

namespace {
constexpr int kModuleTile = 32;
constexpr int kModuleGap = 14;
constexpr int kModuleIcon = 19;
constexpr int kModuleChevron = 20;
constexpr int kModuleValueGap = 6;
}  // namespace

ModuleRow::ModuleRow(Icon icon, const QColor& tile, const QString& title, const QString& subtitle,
                     const QString& value, Callback onTap, QWidget* parent)
    : Pressable(parent)
    , _icon(icon)
    , _tile(tile)
    , _title(title)
    , _subtitle(subtitle)
    , _value(value)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOnTap(std::move(onTap));
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { update(); });
}

// Used for the texts: an added or removed subtitle can alter the row's height, so the layout must
// ask again besides the repaint.
void ModuleRow::changed()
{
    updateGeometry();
    update();
}

void ModuleRow::setTitle(const QString& title)
{
    _title = title;
    changed();
}

void ModuleRow::setSubtitle(const QString& subtitle)
{
    _subtitle = subtitle;
    changed();
}

void ModuleRow::setValue(const QString& value)
{
    _value = value;
    changed();
}

void ModuleRow::setIcon(Icon icon, const QColor& color)
{
    _icon = icon;
    // An invalid colour stands for the skin's text colour. It counts for an icon without a tile;
    // on a tile the icon is white.
    _iconColor = color;
    update();
}

void ModuleRow::setTrailing(Icon icon, const QColor& color)
{
    _trailing = icon;
    _trailingColor = color;
    update();
}

void ModuleRow::setTitleColor(const QColor& color)
{
    _titleColor = color;
    update();
}

void ModuleRow::setBadge(int count)
{
    _badge = std::max(0, count);
    update();
}

void ModuleRow::setChevron(bool shown)
{
    _chevron = shown;
    update();
}

void ModuleRow::setTitleBold(bool bold)
{
    _bold = bold;
    update();
}

QFont ModuleRow::titleFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(15));
    f.setWeight(_bold ? QFont::Bold : QFont::Medium);
    return f;
}

QFont ModuleRow::subtitleFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(13));
    return f;
}

// The width is a mere wish: longer texts are elided, not wrapped. The height is at least 60 px,
// with or without a subtitle.
QSize ModuleRow::sizeHint() const
{
    int text = QFontMetrics(titleFont()).height();
    if (!_subtitle.isEmpty())
        text += kTitleSubtitleGap + QFontMetrics(subtitleFont()).height();
    return {360, std::max(kRowMinHeight + 4, text + 2 * kRowPadY)};
}

QFont ModuleRow::badgeFont() const
{
    QFont f = subtitleFont();
    f.setWeight(QFont::Bold);
    return f;
}

// Room for the pill, 0 without a badge. A digit 8 px wide gives 20, raised to 22, the pill's
// height, so it is a circle; 25 px of digits give a pill of 37.
int ModuleRow::badgeWidth() const
{
    if (_badge <= 0)
        return 0;
    return std::max(22, QFontMetrics(badgeFont()).horizontalAdvance(QString::number(_badge)) + 12);
}

// Where the texts begin, counted from the leading edge: 16 + 32 + 14 = 62 with an icon or a tile,
// 16 with neither, which closes the empty space.
int ModuleRow::textLeft() const
{
    const bool bare = _icon.isNull() && !_tile.isValid();
    return bare ? kRowPadX : kRowPadX + kModuleTile + kModuleGap;
}

// Width given to the value: its natural width, but at most half the space between the text's start
// and the end icon, so the title keeps the other half. In a 360 px row with an icon that space is
// 324 - 62 = 262 and the cap 131; a badge of 22 takes 28 off first and the cap is 117. paintEvent
// subtracts the same amounts, so both must change together.
int ModuleRow::valueWidth() const
{
    if (_value.isEmpty())
        return 0;
    int textRight = width() - kRowPadX - kModuleChevron;
    if (_badge > 0)
        textRight -= badgeWidth() + kModuleValueGap;
    // Rounded up: a width rounded to the nearest pixel can be a fraction short
    // and cut the last letter off.
    const int natural = int(std::ceil(QFontMetricsF(subtitleFont()).horizontalAdvance(_value)));
    return std::min(natural, std::max(0, (textRight - textLeft()) / 2));
}

QString ModuleRow::shownValue() const
{
    return QFontMetrics(subtitleFont()).elidedText(_value, Qt::ElideRight, valueWidth());
}

QSize ModuleRow::minimumSizeHint() const { return {2 * kRowPadX + kModuleTile + kModuleGap + 60, sizeHint().height()}; }

void ModuleRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Lays a box out from the leading edge.
    auto lead = [&](int x, int w) { return rtl ? width() - x - w : x; };

    // The same test as in textLeft(), so the icon column stays empty just when the text moves into
    // it.
    const bool bare = _icon.isNull() && !_tile.isValid();
    const QRectF tileBox(lead(kRowPadX, kModuleTile), (height() - kModuleTile) / 2.0, kModuleTile, kModuleTile);
    if (bare) {
    } else if (_tile.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(_tile);
        p.drawRoundedRect(tileBox, 9, 9);
        paintIcon(p, _icon, tileBox, kModuleIcon, Qt::white, layoutDirection());
    } else {
        paintIcon(p, _icon, tileBox, 24, _iconColor.isValid() ? _iconColor : skin.text, layoutDirection());
    }

    // The end: the trailing icon or the chevron, and the value before it.
    const QRectF endBox(rtl ? kRowPadX - 4 : width() - kRowPadX - kModuleChevron + 4, (height() - 24) / 2.0,
                        kModuleChevron, 24);
    if (!_trailing.isNull())
        paintIcon(p, _trailing, endBox, 20, _trailingColor.isValid() ? _trailingColor : skin.subtext,
                  layoutDirection());
    else if (_chevron)
        paintIcon(p, Icons::chevronRight, endBox, 22, withOpacity(skin.subtext, 0.8), layoutDirection());

    const int textLeft = this->textLeft();
    int textRight = width() - kRowPadX - kModuleChevron;
    if (_badge > 0) {
        const QString count = QString::number(_badge);
        const int pillWidth = badgeWidth();
        // At 360 px and a pill of 22, textRight goes from 324 to 296 and the pill covers 299 to
        // 321, with half the gap on either side.
        textRight -= pillWidth + kModuleValueGap;
        const QRectF pill(lead(textRight + kModuleValueGap / 2, pillWidth), (height() - 22) / 2.0, pillWidth, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.accent);
        p.drawRoundedRect(pill, 11, 11);
        p.setFont(badgeFont());
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, count);
    }
    if (!_value.isEmpty()) {
        const int valueWidth = this->valueWidth();
        textRight -= valueWidth + kModuleValueGap;
        p.setFont(subtitleFont());
        p.setPen(skin.subtext);
        const QRect valueBox(lead(textRight + kModuleValueGap / 2, valueWidth), 0, valueWidth, height());
        p.drawText(valueBox, int(Qt::AlignVCenter | Qt::AlignTrailing) | Qt::TextSingleLine, shownValue());
    }
    // 8 px keep the title clear of what follows; the floor of 20 keeps a positive width for
    // eliding in a very narrow row.
    const int room = std::max(20, textRight - textLeft - 8);
    const QFontMetrics tm(titleFont());
    const QFontMetrics sm(subtitleFont());
    const int block = tm.height() + (_subtitle.isEmpty() ? 0 : kTitleSubtitleGap + sm.height());
    int y = (height() - block) / 2;
    const int align = int(Qt::AlignLeading | Qt::AlignTop) | Qt::TextSingleLine;
    p.setFont(titleFont());
    p.setPen(_titleColor.isValid() ? _titleColor : skin.text);
    p.drawText(QRect(lead(textLeft, room), y, room, tm.height()), align, tm.elidedText(_title, Qt::ElideRight, room));
    if (!_subtitle.isEmpty()) {
        y += tm.height() + kTitleSubtitleGap;
        p.setFont(subtitleFont());
        p.setPen(skin.subtext);
        p.drawText(QRect(lead(textLeft, room), y, room, sm.height()), align,
                   sm.elidedText(_subtitle, Qt::ElideRight, room));
    }
}

}  // namespace kestu
