/*
 * Lays out and paints parsed light markdown and turns clicks on its links and spoilers into
 * actions. Setting a text parses it into blocks and records which runs can be clicked. The text
 * layouts are built later, for the width asked for, and are shared by height queries, painting and
 * hit testing. Changes of text, style, link colour, font or palette, and an uncovered spoiler,
 * discard them through relayout(). A click counts when press and release meet the same run, named
 * by its block and span index.
 */
#include "app/spaces/markdown_lite_view.h"

#include "app/core/browser_launch.h"

#include <cmath>

#include <QtCore/QUrl>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include "app/core/browser_launch.h"

namespace kestu {
namespace {

constexpr qreal kHeadingGap = 12;  // space above a heading
constexpr qreal kBlockGap = 2;     // space above other blocks, and below every block
constexpr qreal kLabelBox = 24;    // width of a list item's label
constexpr qreal kDefaultSize = 14;

void layoutLines(QTextLayout& layout, qreal width, std::optional<qreal> lineHeight)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A list item's text gets the widget's width less the label box, which can be zero or
        // negative in a narrow widget.
        line.setLineWidth(std::max<qreal>(width, 1));
        if (lineHeight) {
            line.setPosition(QPointF(0, y + (*lineHeight - line.height()) / 2));
            y += *lineHeight;
        } else {
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
    }
    layout.endLayout();
}

// Needs the line height that layoutLines() was given. The last line is centred in its slot, so its
// bottom edge alone would leave out the spare space below it.
qreal heightOf(const QTextLayout& layout, std::optional<qreal> lineHeight)
{
    if (layout.lineCount() == 0)
        return 0;
    if (lineHeight)
        return *lineHeight * layout.lineCount();
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.y() + last.height();
}

}  // namespace

// One set of routes for the whole process, returned by reference so that single entries can be
// replaced. The own-link router starts empty, so until one is set no link is taken inside the
// application.
MarkdownLinkRoutes& markdownLinkRoutes()
{
    static MarkdownLinkRoutes routes{
        {},
        [](const QUrl& url) { return openInBrowser(url); },
        [](QWidget*) { qWarning("markdown: could not open a link"); },
    };
    return routes;
}

void openMarkdownLink(QWidget* context, const QString& url)
{
    // The routes run code from elsewhere that may destroy the widget, so it is watched from before
    // the first call and checked again before a failure is reported.
    const QPointer<QWidget> guard(context);
    const MarkdownLinkRoutes& routes = markdownLinkRoutes();
    if (routes.routeOwnLink && routes.routeOwnLink(url))
        return;
    const QUrl uri(url);
    if (!uri.isValid())
        return;
    const QString scheme = uri.scheme();
    if (scheme != u"http" && scheme != u"https")
        return;
    // An unset launcher counts as a failed opening, so the notice still appears.
    const bool opened = routes.launch && routes.launch(uri);
    if (!opened && guard && routes.reportOpenFailure)
        routes.reportOpenFailure(guard);
}

// One block ready to draw, placed in the widget's coordinates. QTextLayout cannot be copied, so
// the list holds these by pointer. The label is null for everything but bullets.
struct MarkdownLite::BlockLayout {
    qreal top = 0;     // of the block's text
    qreal height = 0;  // of the block's text
    qreal textX = 0;
    std::unique_ptr<QTextLayout> label;
    QTextLayout text;
    // Ascending, one entry per span in the same order, so an index here is also the span index.
    // Runs "ab", "cde" and "f" give 0, 2 and 5.
    QList<qsizetype> runStarts;  // where each run begins in the laid-out text
};

MarkdownLite::MarkdownLite(QWidget* parent)
    : MarkdownLite(QString(), parent)
{
}

MarkdownLite::MarkdownLite(const QString& text, QWidget* parent)
    : QWidget(parent)
    , _text(text)
{
    // Without tracking, move events come only while a button is held, and the hand cursor would
    // not appear on a plain hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    ensureParsed();
}

MarkdownLite::~MarkdownLite() { dispose(); }

void MarkdownLite::setText(const QString& text)
{
    _text = text;
    ensureParsed();
}

// The parsed blocks do not depend on the style, so uncovered spoilers stay uncovered.
void MarkdownLite::setTextStyle(const QTextCharFormat& style)
{
    _style = style;
    relayout();
}

void MarkdownLite::setLinkColor(const QColor& color)
{
    _linkColor = color;
    relayout();
}

// Setting the same text again keeps the uncovered spoilers and the layouts. The flag is needed
// beside the comparison because an empty first text equals the initial _parsedText and must still
// be parsed once.
void MarkdownLite::ensureParsed()
{
    if (_parsed && _text == _parsedText)
        return;
    // Run keys are mere positions, so click targets, a held press and uncovered spoilers of the
    // old text would point at unrelated runs of the new one.
    dispose();
    _revealed.clear();
    _blocks = parseMarkdownLite(_text);
    for (int b = 0; b < _blocks.size(); ++b) {
        const QList<MdSpan>& spans = _blocks[b].spans;
        for (int s = 0; s < spans.size(); ++s) {
            // A spoiler only uncovers, even when it carries a link.
            if (spans[s].spoiler)
                _recognizers.insert(runKey(b, s), Tap::reveal);
            else if (spans[s].link)
                _recognizers.insert(runKey(b, s), Tap::open);
        }
    }
    _parsedText = _text;
    _parsed = true;
    relayout();
}

void MarkdownLite::dispose()
{
    _recognizers.clear();
    _pressed.reset();
}

// Builds nothing itself: no widget is -1 wide, so the next height query, paint or hit test lays
// the text out anew.
void MarkdownLite::relayout()
{
    _layoutWidth = -1;
    _layouts.clear();
    updateGeometry();
    update();
}

QColor MarkdownLite::effectiveLinkColor() const
{
    return _linkColor.isValid() ? _linkColor : palette().color(QPalette::Link);
}

// Scales the base size for headings: from 14, levels 1, 2 and 3 get 21, 17.92 and 15.68. A base
// style without a size counts as 14.
QTextCharFormat MarkdownLite::blockStyle(const MdBlock& block) const
{
    if (block.kind != MdKind::heading)
        return _style;
    QTextCharFormat style = _style;
    const qreal size = fontSizeOf(_style).value_or(kDefaultSize);
    const qreal scale = block.level == 1 ? 1.5 : block.level == 2 ? 1.28 : 1.12;
    setFontSize(style, size * scale);
    style.setFontWeight(block.level == 3 ? QFont::DemiBold : QFont::Bold);
    return style;
}

// Keeps the layouts of one width, the last asked for. Another width or a relayout() destroys them,
// so a caller must not hold the returned reference across either.
const std::vector<std::unique_ptr<MarkdownLite::BlockLayout>>& MarkdownLite::layoutFor(int width) const
{
    if (width == _layoutWidth)
        return _layouts;
    _layouts.clear();
    _layoutWidth = width;

    const QColor link = effectiveLinkColor();
    // The shade behind a hidden spoiler is the style's own text colour at a fifth of full opacity.
    // A style without a colour gets the dots alone.
    const bool styleHasColour = _style.hasProperty(QTextFormat::ForegroundBrush);
    QColor shade = _style.foreground().color();
    shade.setAlphaF(0.2f);

    qreal y = 0;
    for (int b = 0; b < _blocks.size(); ++b) {
        const MdBlock& block = _blocks[b];
        auto layout = std::make_unique<BlockLayout>();
        const QTextCharFormat style = blockStyle(block);
        const QFont font = style.font().resolve(this->font());

        QString text;
        QList<QTextLayout::FormatRange> ranges;
        for (int s = 0; s < block.spans.size(); ++s) {
            const MdSpan& span = block.spans[s];
            const bool hidden = span.spoiler && !_revealed.contains(runKey(b, s));
            QTextLayout::FormatRange range;
            range.start = int(text.size());
            range.format = style;
            if (span.link)
                range.format.setForeground(link);
            if (span.bold)
                range.format.setFontWeight(QFont::Bold);
            if (span.italic)
                range.format.setFontItalic(true);
            if (span.code) {
                range.format.setFontFamilies({QStringLiteral("monospace")});
                range.format.setFontStyleHint(QFont::Monospace);
            }
            // A struck link is not underlined as well; its colour alone marks it as a link.
            if (span.strike) {
                range.format.setFontStrikeOut(true);
            } else if (span.link) {
                range.format.setFontUnderline(true);
                range.format.setUnderlineColor(link);
            }
            if (hidden && styleHasColour)
                range.format.setBackground(shade);
            layout->runStarts.append(text.size());
            text += hidden ? spoilerMask(span.text) : span.text;
            range.length = int(text.size()) - range.start;
            ranges.append(range);
        }

        // Gaps add up between blocks: a paragraph begins 2 + 2 = 4 below a heading, a heading 2 +
        // 12 = 14 below a paragraph.
        y += block.kind == MdKind::heading ? kHeadingGap : kBlockGap;
        if (block.kind == MdKind::bullet) {
            // The label has a layout of its own, so wrapped lines of the item begin beside the
            // label box and not under it.
            const QFont labelFont = _style.font().resolve(this->font());
            layout->label = std::make_unique<QTextLayout>(block.label, labelFont);
            QTextLayout::FormatRange labelRange{0, int(block.label.size()), _style};
            layout->label->setFormats({labelRange});
            layoutLines(*layout->label, kLabelBox, std::nullopt);
            layout->textX = kLabelBox;
        }
        // Only headings fix their line height. Level 1 from a base of 14 gets 21 * 1.3 = 27.3 for
        // each line.
        std::optional<qreal> lineHeight;
        if (block.kind == MdKind::heading)
            lineHeight = fontSizeOf(style).value_or(kDefaultSize) * 1.3;
        // Line breaks inside a paragraph stay breaks; the text layout wants
        // them as line separators (one code unit each, so offsets hold).
        text.replace(u'\n', QChar(QChar::LineSeparator));
        layout->text.setText(text);
        layout->text.setFont(font);
        layout->text.setFormats(ranges);
        layoutLines(layout->text, width - layout->textX, lineHeight);
        layout->top = y;
        layout->height = heightOf(layout->text, lineHeight);
        // A long number can wrap in its box and stand taller than the text beside it; the next
        // block must start below both.
        if (layout->label)
            layout->height = std::max(layout->height, heightOf(*layout->label, std::nullopt));
        y += layout->height + kBlockGap;
        _layouts.push_back(std::move(layout));
    }
    _layoutHeight = y;
    return _layouts;
}

int MarkdownLite::heightForWidth(int width) const
{
    // Called for its effect on _layoutHeight, which belongs to the width last laid out.
    layoutFor(width);
    return int(std::ceil(_layoutHeight));
}

QSize MarkdownLite::sizeHint() const
{
    const int width = _layoutWidth > 0 ? _layoutWidth : 320;
    return QSize(width, heightForWidth(width));
}

QSize MarkdownLite::minimumSizeHint() const { return QSize(kLabelBox * 2, 0); }

void MarkdownLite::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The pen colours the text whose format names no colour, so links keep theirs.
    const QColor textColour = _style.hasProperty(QTextFormat::ForegroundBrush) ? _style.foreground().color()
                                                                               : palette().color(QPalette::WindowText);
    painter.setPen(textColour);
    for (const auto& layout : layoutFor(width())) {
        if (layout->label)
            layout->label->draw(&painter, QPointF(0, layout->top));
        layout->text.draw(&painter, QPointF(layout->textX, layout->top));
    }
}

std::optional<quint64> MarkdownLite::runAt(const QPoint& pos) const
{
    const auto& layouts = layoutFor(width());
    for (int b = 0; b < int(layouts.size()); ++b) {
        const BlockLayout& layout = *layouts[size_t(b)];
        const QPointF local = QPointF(pos) - QPointF(layout.textX, layout.top);
        if (local.y() < 0 || local.y() >= layout.height)
            continue;
        for (int i = 0; i < layout.text.lineCount(); ++i) {
            const QTextLine line = layout.text.lineAt(i);
            // The natural width ends with the text, so the empty space right of a short line is
            // not clickable.
            const QRectF rect(line.x(), line.y(), line.naturalTextWidth(), line.height());
            if (!rect.contains(local))
                continue;
            const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            // Finds the first run that starts after the character; the one before it holds the
            // character. With starts 0, 2, 5 and character 3 it stops at index 2, which gives run
            // 1.
            const auto next = std::upper_bound(layout.runStarts.begin(), layout.runStarts.end(), at);
            if (next == layout.runStarts.begin())
                return std::nullopt;
            return runKey(b, int(next - layout.runStarts.begin()) - 1);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void MarkdownLite::tap(quint64 key)
{
    const auto it = _recognizers.constFind(key);
    if (it == _recognizers.constEnd())
        return;
    if (*it == Tap::reveal) {
        _revealed.insert(key);
        relayout();
        return;
    }
    // Undoes runKey(): 0x0000000200000003 is block 2, span 3.
    const int block = int(key >> 32);
    const int span = int(key & 0xffffffffu);
    // A copy, because the code that opens the link may set a new text and so replace the blocks.
    const std::optional<QString> link = _blocks[block].spans[span].link;
    if (link)
        openMarkdownLink(this, *link);
}

void MarkdownLite::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = runAt(event->position().toPoint());
    if (!_pressed || !_recognizers.contains(*_pressed))
        _pressed.reset();
    // Accepted over plain text too, so a left press does not pass on to the parent widget.
    event->accept();
}

void MarkdownLite::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const quint64 pressed = *_pressed;
    _pressed.reset();
    // Letting go over another run, or over none, cancels the click.
    if (runAt(event->position().toPoint()) == pressed)
        tap(pressed);
    event->accept();
}

void MarkdownLite::mouseMoveEvent(QMouseEvent* event)
{
    const std::optional<quint64> run = runAt(event->position().toPoint());
    if (run && _recognizers.contains(*run))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void MarkdownLite::leaveEvent(QEvent* event)
{
    unsetCursor();
    QWidget::leaveEvent(event);
}

void MarkdownLite::changeEvent(QEvent* event)
{
    // The layouts hold fonts resolved against the widget's font and the palette's link colour, so
    // either change outdates them.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        relayout();
    QWidget::changeEvent(event);
}

}  // namespace kestu
