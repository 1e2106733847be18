/*
 * Shows the app templates as tiles and turns a tap into a new document for the editor. The page
 * makes one tile per entry of appTemplates() when it is built, and place() then sets their boxes
 * by hand, again after each resize of the viewport or change of layout direction. A tile keeps the
 * id of its template and takes its texts anew when the language changes. A tap goes back to the
 * page with that id, and the document is built at that moment, in the language then in use.
 */
#include "app/apps/builder/app_templates_screen.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/builder/built_apps.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr int kTemplateColumns = 2;
constexpr int kTemplateInset = 16;
constexpr int kTemplateGap = 12;
// Width over height: a tile 260 wide is 260 / 1.05, about 248, high.
constexpr double kTemplateAspect = 1.05;
// On a wide window the two columns stay at a tile's size instead of growing
// into posters.
constexpr double kTemplateTileMax = 260;
constexpr int kTemplatePad = 14;
constexpr int kTemplateIcon = 30;
constexpr int kTemplateBlurbLines = 3;

// Draws `text` wrapped into `box` from its bottom edge up, in at most
// `maxLines` lines, the last one cut with an ellipsis when more is left;
// gives the height it took.
double paintTemplateBlurb(QPainter& p, const QString& text, const QFont& font, const QRectF& box, int maxLines,
                          Qt::LayoutDirection direction)
{
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line is broken here, so its start and length can be read only after this call.
        line.setLineWidth(box.width());
        // The last line allowed gets all the text that is left, not just what fits, so that
        // elidedText() can tell whether to cut it. With maxLines 3 this happens when two lines are
        // stored. simplified() turns line breaks into spaces, as the line is drawn as a single
        // one.
        if (int(lines.size()) == maxLines - 1) {
            lines << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, box.width());
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // The lines are collected before any is drawn, because their number decides where the first
    // one starts: two lines of 15 in a box ending at 200 start at 170.
    const double height = metrics.height() * double(lines.size());
    double y = box.bottom() - height;
    p.setFont(font);
    for (const QString& line : lines) {
        p.drawText(QRectF(box.left(), y, box.width(), metrics.height()),
                   int(Qt::AlignLeading | Qt::AlignTop) | Qt::TextSingleLine, line);
        y += metrics.height();
    }
    return height;
}

}  // namespace

// --- a tile ---

AppTemplateTile::AppTemplateTile(const AppTemplate& tpl, Callback onTap, QWidget* parent)
    : Pressable(parent)
    , _id(tpl.id)
    , _icon(tpl.icon)
{
    setObjectName(QStringLiteral("template:") + _id);
    setOnTap(std::move(onTap));
    followSkin(this);
    onSkinChange(this, [this] { setBorderRadius(skinOf(this).radius); });
    // The title is the name the template gives a new app in this language.
    const AppTemplate* found = nullptr;
    // The pointer kept for the language callback is to the entry in appTemplates(), a static list
    // that is never changed, and not to `tpl`, which need not outlive the constructor. With an id
    // that is not in the list it stays null and both texts are empty.
    for (const AppTemplate& each : appTemplates()) {
        if (each.id == _id)
            found = &each;
    }
    onLanguageChange(this, [this, found] {
        const AppLocalizations& s = appStrings();
        // A whole document is built just to read its name, so the tile and the app made from it
        // cannot differ; the document itself is dropped.
        _title = found ? found->build(s).name : QString();
        _blurb = found ? appTemplateBlurb(*found, s) : QString();
        setAccessibleName(_title);
        setAccessibleDescription(_blurb);
        update();
    });
}

QFont AppTemplateTile::titleFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(15));
    f.setWeight(QFont::Bold);
    return f;
}

QFont AppTemplateTile::blurbFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(12));
    return f;
}

void AppTemplateTile::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(skin.panel);
    p.drawRoundedRect(QRectF(rect()), skin.radius, skin.radius);

    const QRectF inner = QRectF(rect()).adjusted(kTemplatePad, kTemplatePad, -kTemplatePad, -kTemplatePad);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // These are QRectF edges, so right() is left plus width and needs no correction by one, unlike
    // the QRect in place().
    const QRectF iconBox(rtl ? inner.right() - kTemplateIcon : inner.left(), inner.top(), kTemplateIcon,
                         kTemplateIcon);
    paintIcon(p, appIconOf(_icon), iconBox, kTemplateIcon, skin.accent, layoutDirection());

    p.setPen(skin.subtext);
    // The blurb is painted first because the title stands directly on top of it. In a tile 248
    // high the inner box ends at 234; a blurb of 45 and a title of 18 put the title's top at 171.
    const double blurb = paintTemplateBlurb(p, _blurb, blurbFont(), inner, kTemplateBlurbLines, layoutDirection());
    const QFontMetricsF tm(titleFont());
    const QRectF titleBox(inner.left(), inner.bottom() - blurb - tm.height(), inner.width(), tm.height());
    p.setFont(titleFont());
    p.setPen(skin.text);
    p.drawText(titleBox, int(Qt::AlignLeading | Qt::AlignTop) | Qt::TextSingleLine,
               tm.elidedText(_title, Qt::ElideRight, inner.width()));
}

// --- the page ---

AppTemplatesScreen::AppTemplatesScreen(EditBuiltApp edit, QWidget* parent)
    : QWidget(parent)
    , _edit(std::move(edit))
    , _scroll(new QScrollArea(this))
    , _grid(new QWidget)
{
    setObjectName(QStringLiteral("appTemplates"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scroll);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // place() sizes the grid itself, so the scroll area must not stretch it to the viewport.
    _scroll->setWidgetResizable(false);
    for (const AppTemplate& tpl : appTemplates()) {
        // The callback holds its own copy of the id, since it runs long after the loop.
        const QString id = tpl.id;
        _tiles.append(new AppTemplateTile(tpl, [this, id] { pick(id); }, _grid));
    }
    // The scroll area takes ownership of the grid here, and the tiles go with it as the grid's
    // children.
    _scroll->setWidget(_grid);
    seeThroughScroll(_scroll);
    _scroll->viewport()->installEventFilter(this);
    place();
}

void AppTemplatesScreen::pick(const QString& id)
{
    // With no editor hook a tap does nothing.
    if (!_edit)
        return;
    for (const AppTemplate& tpl : appTemplates()) {
        // Each tap makes a new app with an id of its own.
        if (tpl.id == id) {
            _edit(this, tpl.build(appStrings()), true);
            return;
        }
    }
}

void AppTemplatesScreen::place()
{
    const int width = _scroll->viewport()->width();
    // A viewport of 400 gives (400 - 32 - 12) / 2 = 178; one of 1000 gives 478, held at 260, with
    // the spare room left on the trailing side. Below 44 the result would be negative and is held
    // at 0.
    const double tileWidth = std::clamp(
        double(width - 2 * kTemplateInset - (kTemplateColumns - 1) * kTemplateGap) / kTemplateColumns, 0.0,
        kTemplateTileMax);
    const double tileHeight = tileWidth / kTemplateAspect;
    // Rounds up, so that an odd last tile gets a row: 6 tiles give 3 rows, 7 give 4.
    const int rows = (int(_tiles.size()) + kTemplateColumns - 1) / kTemplateColumns;
    const int height =
        int(std::ceil(2 * kTemplateInset + rows * tileHeight + std::max(0, rows - 1) * kTemplateGap));
    _grid->resize(width, height);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < int(_tiles.size()); ++i) {
        const int column = i % kTemplateColumns;
        const int row = i / kTemplateColumns;
        const double x = kTemplateInset + column * (tileWidth + kTemplateGap);
        const double y = kTemplateInset + row * (tileHeight + kTemplateGap);
        QRect at(int(std::lround(x)), int(std::lround(y)), int(std::lround(tileWidth)), int(std::lround(tileHeight)));
        // Mirrors the box. QRect::right() is left plus width minus 1, hence the extra 1: at left
        // 16 and width 178 it is 193, and in a width of 400 the new left is 206, which leaves 16
        // on the right.
        if (rtl)
            at.moveLeft(width - at.right() - 1);
        _tiles[i]->setGeometry(at);
    }
}

bool AppTemplatesScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport narrows when the scroll bar comes.
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize)
        place();
    // The base does not swallow the event, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

bool AppTemplatesScreen::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A change of direction swaps the columns without any resize, so the viewport's filter would
    // not notice it.
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
    return handled;
}

}  // namespace kestu
