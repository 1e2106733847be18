/*
 * Shows a page of block markup and turns clicks into uncovered spoilers, followed links, opened
 * attachments and ticked check boxes. ensureParsed() splits the text into blocks and inline runs,
 * layoutFor() gives each block a box for one width with a guessed text height, and shapeNear()
 * replaces the guesses with real line layout near the band being drawn or hit. relayout() only
 * throws the boxes away; the next layoutFor() builds them again. Painting, hit testing and size
 * queries share these lazily filled caches, even from const methods. Blocks and runs are known by
 * index, so _blocks, _spans and a built _laid must keep the same order and length.
 */
#include "app/screens/work/doc_reader.h"

#include <array>
#include <cmath>

#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include "app/media/media.h"
#include "app/media_views/attachment_view.h"
#include "app/block_editor/doc_styles.h"
#include "app/spaces/markdown_lite_view.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {
namespace {

// Shared by all readers. It counts real parses only: a call that finds its text already parsed
// leaves it alone.
int docReaderParses = 0;

// Leads and side padding come off the text width before wrapping: in a reader 360 wide a numbered
// block wraps at 360 - 26 = 334, a callout at 360 - 30 - 2 * 12 = 306.
constexpr qreal kBulletLead = 22;
constexpr qreal kNumberLead = 26;
constexpr qreal kCheckLead = 26;  // the box of 20 and 6 after it
constexpr qreal kQuoteLead = 15;  // the rule of 3 and 12 after it
constexpr qreal kCalloutPadX = 12;
constexpr qreal kCalloutPadY = 10;
constexpr qreal kCalloutLead = 30;  // the icon of 20 and 10 after it
constexpr qreal kDividerHeight = 24;
constexpr qreal kMissingNameSize = 13;
constexpr qreal kFirstScreen = 1200;
constexpr qreal kNearView = 600;  // shaped beyond the drawn band, above and below

void layOutText(QTextLayout& layout, qreal width, qreal lineHeight)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // setTextOption() replaces the whole option, so the alignment shape() has set must be carried
    // over.
    option.setAlignment(layout.textOption().alignment());
    layout.setTextOption(option);
    // No glyph cache: a long page keeps its lines, and only what is drawn is
    // shaped again.
    layout.setCacheEnabled(false);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A very narrow reader can leave no room after the lead, such as 20 - 26 = -6; the line
        // width still stays positive.
        line.setLineWidth(std::max<qreal>(width, 1));
        const qreal step = lineHeight > 0 ? std::max(lineHeight, line.height()) : line.height();
        line.setPosition(QPointF(0, y + (step - line.height()) / 2));
        y += step;
    }
    layout.endLayout();
}

// Gets the full height from the last line alone by undoing the centring of layOutText(): for the
// two lines above, 27 - 3 + 24 = 48. The step must be worked out as it is there, or the heights of
// blocks drift from their lines.
qreal laidHeight(const QTextLayout& layout, qreal lineHeight)
{
    const int count = layout.lineCount();
    if (count == 0)
        return 0;
    const QTextLine last = layout.lineAt(count - 1);
    const qreal step = lineHeight > 0 ? std::max(lineHeight, last.height()) : last.height();
    return last.y() - (step - last.height()) / 2 + step;
}

// "doc:" and a decimal signed 64-bit id, nothing else.
std::optional<std::int64_t> docLinkId(const QString& link)
{
    // Anchored at both ends of the string with \z, because $ would also accept a trailing line
    // break.
    static const QRegularExpression digits(QStringLiteral("\\A-?[0-9]+\\z"));
    // Needs a link of at least four characters; follow() has checked the "doc:" prefix before
    // calling.
    const QString rest = link.sliced(4);
    if (!digits.match(rest).hasMatch())
        return std::nullopt;
    // Digits alone don't make it fit: 9223372036854775808 passes the pattern but is one past the
    // largest signed 64-bit value, and is refused here.
    bool ok = false;
    const qlonglong id = rest.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return std::int64_t(id);
}

}  // namespace

// The box of one block, at the same index as in _blocks. Besides its places it keeps all that
// shape() needs later (text, formats, font, spacing), so shaping doesn't work out styles again.
struct DocReader::Laid {
    DocKind kind = DocKind::paragraph;
    qreal top = 0;      // of the block's box, spacing above included
    qreal height = 0;   // of the box, spacing included; an estimate until shaped
    // Dividers and media start out true, since their height is exact from the beginning.
    bool shaped = false;
    // The places below are from the block's top.
    QPointF textAt;     // where the text is drawn
    QRectF lead;        // the bullet, number, box, rule or icon
    QRectF box;         // callout box, divider line, or attachment
    // For media it holds the name line shown when the attachment isn't found, and is empty
    // otherwise.
    QString label;      // the lead's text
    QTextCharFormat style;
    QFont font;
    // Null until shape() runs, and for good on dividers and media, so users of it check first.
    std::unique_ptr<QTextLayout> text;
    QList<QTextLayout::FormatRange> ranges;
    // Where each run begins in `shown`, in ascending order. The position in this list is the run's
    // index in _spans.
    QList<qsizetype> runStarts;
    // The text as displayed, with hidden spoilers masked and line breaks replaced. Offsets in
    // ranges and runStarts refer to this, not to the markup.
    QString shown;
    qreal lineHeight = 0;
    qreal leadWidth = 0;
    qreal padX = 0;
    qreal padY = 0;
    qreal above = 0;
    qreal below = 0;
    qreal textWidth = 0;
};

int DocReader::parseCount() { return docReaderParses; }

DocReader::DocReader(DocReaderArgs args, QWidget* parent)
    : QWidget(parent)
    , _args(std::move(args))
{
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // on hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask heightForWidth(), since the height follows from wrapping at the
    // given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Colours live in the laid-out formats: a new skin lays out again.
    onSkinChange(this, [this] { relayout(); });
}

DocReader::~DocReader() { dropRecognizers(); }

// Setting the text already parsed costs only a comparison and keeps revealed spoilers and shaped
// blocks.
void DocReader::setText(const QString& text)
{
    _args.text = text;
    ensureParsed();
}

// viewFor() gives a view its attachment and the gallery when it makes it, so the old views go and
// are made anew on demand. The gallery has to be gathered before that happens. The text isn't
// parsed again.
void DocReader::setAttachments(std::vector<Attachment> attachments)
{
    _args.attachments = std::move(attachments);
    _views.clear();
    gatherGallery();
    relayout();
}

// Both members name runs by index, which means nothing after a new parse. Dropping the press also
// keeps a click begun on the old text from ending on the new one.
void DocReader::dropRecognizers()
{
    _recognizers.clear();
    _pressed.reset();
}

void DocReader::ensureParsed()
{
    // _parsedText is optional, so an empty text still gets its one parse; comparing with a plain
    // empty string would skip it.
    if (_parsedText && *_parsedText == _args.text)
        return;
    ++docReaderParses;
    dropRecognizers();
    _revealed.clear();
    _views.clear();
    // A given style means slide mode: the parser is told, and layoutFor() drops most of the
    // spacing between blocks.
    const bool slide = _args.style.has_value();
    _blocks = parseDocBlocks(_args.text, slide);
    _spans.clear();
    _spans.reserve(_blocks.size());
    for (int b = 0; b < _blocks.size(); ++b) {
        const DocBlock& block = _blocks[b];
        if (block.kind == DocKind::divider || block.kind == DocKind::media) {
            // An empty entry for blocks without inline text keeps _spans[b] in step with
            // _blocks[b].
            _spans.append(QList<MdSpan>());
            continue;
        }
        _spans.append(parseMarkdownInline(block.text));
        const QList<MdSpan>& runs = _spans.back();
        for (int s = 0; s < runs.size(); ++s) {
            // A spoiler that is also a link only uncovers.
            if (runs[s].spoiler)
                _recognizers.insert(runKey(b, s), Tap::reveal);
            else if (runs[s].link)
                _recognizers.insert(runKey(b, s), Tap::follow);
        }
    }
    _parsedText = _args.text;
    // Needs the new _blocks, and must come before any view is made from them.
    gatherGallery();
    relayout();
}

// Points into _args.attachments, so it holds only until setAttachments() replaces them. Null if
// the block isn't media, carries no id, or its id isn't in the list; with duplicate ids the first
// one wins.
const Attachment* DocReader::attachmentOf(const DocBlock& block) const
{
    if (block.kind != DocKind::media || !block.attachmentId)
        return nullptr;
    for (const Attachment& attachment : _args.attachments)
        if (attachment.id() == *block.attachmentId)
            return &attachment;
    return nullptr;
}

// Follows the order of the page, not that of the attachment list. Attachments no block refers to
// are left out, and one used by two blocks appears twice.
void DocReader::gatherGallery()
{
    _gallery.clear();
    for (const DocBlock& block : _blocks) {
        const Attachment* found = attachmentOf(block);
        if (!found)
            continue;
        const MediaKind kind = mediaKindOf(*found);
        if (kind == MediaKind::image || kind == MediaKind::video || kind == MediaKind::gif)
            _gallery.push_back(*found);
    }
}

// Makes the view on first use and keeps it in _views, which owns it; the returned pointer dies
// when _views is cleared. A miss returns null and isn't stored, and callers then show the block's
// name.
AttachmentView* DocReader::viewFor(int block) const
{
    auto it = _views.find(block);
    if (it != _views.end())
        return it->second.get();
    const Attachment* found = attachmentOf(_blocks[block]);
    if (!found)
        return nullptr;
    AttachmentViewArgs args;
    args.attachment = *found;
    args.gallery = _gallery;
    auto view = std::make_unique<AttachmentView>(args);
    view->setOnScreen(true);
    auto* self = const_cast<DocReader*>(this);
    QObject::connect(view.get(), &AttachmentPiece::changed, self, [self] { self->update(); });
    return _views.emplace(block, std::move(view)).first->second.get();
}

bool DocReader::showsAttachment(int block) const
{
    return block >= 0 && block < _blocks.size() && attachmentOf(_blocks[block]) != nullptr;
}

// Builds nothing itself: -1 matches no real width, so the next layoutFor() starts over. The parent
// is told as well, since the height may change.
void DocReader::relayout()
{
    _layoutWidth = -1;
    _laid.clear();
    updateGeometry();
    update();
}

// Returns _laid itself, not a copy, so later shaping shows through the reference. It lays out
// whatever was last parsed and doesn't parse, so callers that need the current text run
// ensureParsed() first.
const std::vector<std::unique_ptr<DocReader::Laid>>& DocReader::layoutFor(int width) const
{
    if (width == _layoutWidth)
        return _laid;
    // Set before the boxes are built because shape(), reached through shapeNear() at the end,
    // reads it to place them.
    _layoutWidth = width;
    _laid.clear();
    _shaped = 0;
    _laid.reserve(size_t(_blocks.size()));
    const KestuSkin& skin = skinOf(this);
    const bool slide = _args.style.has_value();
    const QColor link = skin.accentText;
    struct KindType {
        bool ready = false;
        DocLineStyle line;
        QFont font;
        qreal charWidth = 0;
        qreal lineStep = 0;
    };
    // Indexed by kind and by whether the block is a ticked check. The size counts on callout being
    // the last kind; one declared after it would index past the end.
    std::array<std::array<KindType, 2>, size_t(DocKind::callout) + 1> types;
    qreal y = 0;
    int number = 0;
    for (int b = 0; b < _blocks.size(); ++b) {
        const DocBlock& block = _blocks[b];
        auto laid = std::make_unique<Laid>();
        laid->kind = block.kind;
        laid->top = y;
        // Only neighbouring numbered blocks count on: numbered, numbered, paragraph, numbered
        // gives 1, 2, then 1 again.
        number = block.kind == DocKind::numbered ? number + 1 : 0;
        const bool struck = block.kind == DocKind::check && block.done;
        // The style and font of a kind are worked out once per layout.
        KindType& type = types[size_t(block.kind)][struck ? 1 : 0];
        if (!type.ready) {
            type.line = docLineStyle(skin, block.kind, _args.style, DocStyleUse::reader);
            if (struck && !slide)
                type.line.format.setForeground(skin.subtext);
            // Whatever the style leaves open, such as the family, is taken from the widget's font.
            type.font = type.line.format.font().resolve(this->font());
            type.ready = true;
        }
        const DocLineStyle& lineStyle = type.line;
        const QTextCharFormat& style = lineStyle.format;
        laid->style = style;
        const QFont& font = type.font;
        const qreal fontSize = fontSizeOf(style).value_or(16);
        // The style gives a multiple of the font size: 1.5 at size 16 makes 24. Zero stays zero
        // and means natural line height.
        const qreal lineHeight = lineStyle.lineHeight > 0 ? lineStyle.lineHeight * fontSize : 0;

        qreal above = 0;
        qreal below = 0;
        qreal leadWidth = 0;
        qreal padX = 0;
        qreal padY = 0;
        switch (block.kind) {
        case DocKind::paragraph:
            above = below = slide ? 0 : 4;
            break;
        case DocKind::h1:
        case DocKind::h2:
        case DocKind::h3:
            // A heading that opens the page gets no space above it.
            above = slide || b == 0 ? 0 : 14;
            below = slide ? 0 : 4;
            break;
        case DocKind::bullet:
            above = below = slide ? 0 : 2;
            leadWidth = kBulletLead;
            laid->label = QStringLiteral("•");
            break;
        case DocKind::numbered:
            above = below = slide ? 0 : 2;
            leadWidth = kNumberLead;
            laid->label = QString::number(number) + u'.';
            break;
        case DocKind::check:
            above = below = slide ? 0 : 2;
            leadWidth = kCheckLead;
            break;
        case DocKind::quote:
            above = below = 4;
            leadWidth = kQuoteLead;
            break;
        case DocKind::callout:
            above = below = 6;
            padX = kCalloutPadX;
            padY = kCalloutPadY;
            leadWidth = kCalloutLead;
            break;
        case DocKind::divider:
            laid->height = kDividerHeight;
            laid->shaped = true;
            // A line one unit thick in the middle of the 24: from 11.5 to 12.5.
            laid->box = QRectF(0, kDividerHeight / 2 - 0.5, width, 1);
            y += laid->height;
            _laid.push_back(std::move(laid));
            // Continues the loop over blocks, skipping the text part below, so the height must be
            // added to y and the box stored before this point.
            continue;
        case DocKind::media: {
            above = below = 6;
            qreal inner = 0;
            // The view is measured once per layout, against this width and the window's size. With
            // no attachment, one line of small text holds the name.
            if (AttachmentView* view = viewFor(b)) {
                const QSizeF size = view->size(width, window()->size());
                laid->box = QRectF(0, above, size.width(), size.height());
                inner = size.height();
            } else {
                QFont small = this->font();
                small.setPixelSize(int(kMissingNameSize));
                inner = QFontMetricsF(small).height();
                laid->box = QRectF(0, above, width, inner);
                laid->label = QStringLiteral("📎 ") + block.name;
            }
            laid->height = above + inner + below;
            laid->shaped = true;
            y += laid->height;
            _laid.push_back(std::move(laid));
            continue;
        }
        }

        QString shown;
        QList<QTextLayout::FormatRange> ranges;
        const QList<MdSpan>& runs = _spans[b];
        QColor shade = style.foreground().color();
        // A faint tint of the text's own colour marks hidden spoilers.
        shade.setAlphaF(0.2f);
        const bool hasColour = style.hasProperty(QTextFormat::ForegroundBrush);
        for (int s = 0; s < runs.size(); ++s) {
            const MdSpan& run = runs[s];
            // A spoiler is masked until its key is in _revealed, and tap() lays out again after
            // adding one.
            const bool hidden = run.spoiler && !_revealed.contains(runKey(b, s));
            QTextLayout::FormatRange range;
            range.start = int(shown.size());
            range.format = style;
            if (run.link)
                range.format.setForeground(link);
            if (run.bold)
                range.format.setFontWeight(QFont::Bold);
            if (run.italic)
                range.format.setFontItalic(true);
            if (run.code) {
                range.format.setFontFamilies({QStringLiteral("monospace")});
                range.format.setFontStyleHint(QFont::Monospace);
            }
            if (hidden && hasColour)
                range.format.setBackground(shade);
            // Struck text isn't underlined even if it is a link; the link colour alone then marks
            // it.
            if (struck || run.strike) {
                range.format.setFontStrikeOut(true);
            } else if (run.link) {
                range.format.setFontUnderline(true);
                range.format.setUnderlineColor(link);
            }
            laid->runStarts.append(shown.size());
            shown += hidden ? spoilerMask(run.text) : run.text;
            // Measured from what was appended, not from run.text, so the range fits whatever
            // length the mask has.
            range.length = int(shown.size()) - range.start;
            ranges.append(range);
        }
        if (runs.isEmpty() && slide)
            shown = QStringLiteral(" ");
        // QTextLayout breaks lines at this separator, not at '\n'. One character replaces one, so
        // the offsets gathered above stay right.
        shown.replace(u'\n', QChar(QChar::LineSeparator));
        laid->shown = shown;
        laid->ranges = std::move(ranges);
        laid->font = font;
        laid->lineHeight = lineHeight;
        laid->leadWidth = leadWidth;
        laid->padX = padX;
        laid->padY = padY;
        laid->above = above;
        laid->below = below;
        laid->textWidth = width - leadWidth - 2 * padX;
        // Until the block comes near view, its height is guessed from the
        // length of its text at the kind's average character width.
        if (type.charWidth <= 0) {
            const QFontMetricsF metrics(font);
            type.charWidth = std::max<qreal>(metrics.averageCharWidth(), 1);
            type.lineStep = lineHeight > 0 ? std::max(lineHeight, metrics.height()) : metrics.height();
        }
        // For example, width 334 and 8 per character give 41 characters a line; 100 characters
        // then count as 3 lines, and at a step of 24 the guess is 72.
        const qreal perLine = std::max<qreal>(std::floor(std::max<qreal>(laid->textWidth, 1) / type.charWidth), 1);
        int lines = 0;
        // Each piece between forced breaks counts as at least one line, so blank lines take up
        // height too.
        for (const QStringView piece : QStringView(shown).split(QChar(QChar::LineSeparator)))
            lines += std::max(1, int(std::ceil(qreal(piece.size()) / perLine)));
        // Places the block by the guess; shape() calls the same function again with measured
        // values.
        placeText(*laid, lines * type.lineStep, type.lineStep, width);
        y += laid->height;
        _laid.push_back(std::move(laid));
    }
    _layoutHeight = y;
    // The first screen is shaped at once, so a short body has its true height.
    shapeNear(0, kFirstScreen);
    return _laid;
}

// Turns a text height, guessed or measured, into the block's places and total height. A callout
// with text 48 high becomes 6 + 10 + 48 + 10 + 6 = 80. Minimum heights must be applied before the
// height is added up, or a short text would let the lead stick out of its block.
void DocReader::placeText(Laid& laid, qreal textHeight, qreal firstLine, qreal width)
{
    const qreal contentTop = laid.above + laid.padY;
    laid.textAt = QPointF(laid.padX + laid.leadWidth, contentTop);
    switch (laid.kind) {
    case DocKind::bullet:
    case DocKind::numbered:
        laid.lead = QRectF(0, contentTop, laid.leadWidth, std::max(firstLine, laid.lineHeight));
        break;
    case DocKind::check:
        laid.lead = QRectF(0, contentTop + 2, 20, 20);
        // The box starts 2 down and is 20 high, so even one low line needs 22.
        textHeight = std::max<qreal>(textHeight, 22);
        break;
    case DocKind::quote:
        laid.lead = QRectF(0, contentTop, 3, textHeight);
        break;
    case DocKind::callout:
        laid.lead = QRectF(laid.padX, contentTop, 20, 20);
        textHeight = std::max<qreal>(textHeight, 20);
        // Inset by half a unit so that the border, one unit wide, falls on whole pixels and inside
        // the block.
        laid.box = QRectF(0.5, laid.above + 0.5, width - 1, textHeight + 2 * laid.padY - 1);
        break;
    default:
        break;
    }
    laid.height = laid.above + laid.padY + textHeight + laid.padY + laid.below;
}

// Lays out the real lines of one block and corrects its height. The tops of the blocks below are
// stale afterwards until restack() runs, so callers must follow up with it.
void DocReader::shape(size_t i) const
{
    Laid& laid = *_laid[i];
    if (laid.shaped)
        return;
    laid.shaped = true;
    ++_shaped;
    laid.text = std::make_unique<QTextLayout>(laid.shown, laid.font);
    laid.text->setFormats(laid.ranges);
    QTextOption option;
    option.setAlignment(_args.textAlign);
    laid.text->setTextOption(option);
    layOutText(*laid.text, laid.textWidth, laid.lineHeight);
    qreal textHeight = laidHeight(*laid.text, laid.lineHeight);
    // A text without measurable height still takes one line, so the block doesn't collapse.
    if (textHeight <= 0)
        textHeight = laid.lineHeight > 0 ? laid.lineHeight : QFontMetricsF(laid.font).height();
    const qreal firstLine = laid.text->lineCount() > 0 ? laid.text->lineAt(0).height() : textHeight;
    placeText(laid, textHeight, firstLine, _layoutWidth);
}

// Serves callers that ask about a block by index, wherever it lies. Blocks above it may keep
// guessed heights, so its top can still move later.
void DocReader::shapeOne(size_t i) const
{
    if (_laid[i]->shaped)
        return;
    shape(i);
    restack();
}

void DocReader::restack() const
{
    qreal y = 0;
    for (const auto& laid : _laid) {
        laid->top = y;
        y += laid->height;
    }
    _layoutHeight = y;
}

// Shapes the blocks touching the band, both ends included. Say a block guessed at 1000 turns out
// 200 high: those below move up by 800, and some enter the band only on the next pass. It ends
// because each further pass has shaped at least one block and none is shaped twice.
void DocReader::shapeNear(qreal top, qreal bottom) const
{
    // Shaping a block moves the ones below it: go again until every block
    // across the band has its true height.
    for (;;) {
        bool grew = false;
        for (size_t i = 0; i < _laid.size(); ++i) {
            const Laid& l = *_laid[i];
            // Tops never decrease, so nothing further down can reach the band.
            if (l.top > bottom)
                break;
            if (l.top + l.height < top || l.shaped)
                continue;
            shape(i);
            grew = true;
        }
        if (!grew)
            return;
        restack();
    }
}

// Only the first screen is sure to be shaped, so on a long page the answer is partly a guess,
// which paintEvent() corrects later. Asking for a width other than the current one replaces the
// cached layout.
int DocReader::heightForWidth(int width) const
{
    const_cast<DocReader*>(this)->ensureParsed();
    layoutFor(width);
    return int(std::ceil(_layoutHeight));
}

QSize DocReader::sizeHint() const
{
    // After relayout() there is no width to go by, so 360 stands in until the next layout.
    const int width = _layoutWidth > 0 ? _layoutWidth : 360;
    return QSize(width, heightForWidth(width));
}

// No layout is dropped here: layoutFor() notices the new width by itself.
void DocReader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void DocReader::paintEvent(QPaintEvent* event)
{
    ensureParsed();
    gatherGallery();
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF exposed = event->rect();
    const auto& laid = layoutFor(width());
    const qreal before = _layoutHeight;
    // Runs before drawing because it can move blocks. `laid` refers to the same boxes, so the loop
    // below sees their new places.
    shapeNear(exposed.top() - kNearView, exposed.bottom() + kNearView);
    // A guess proved wrong, so the parent is asked to fetch the height again.
    if (_layoutHeight != before)
        updateGeometry();
    for (size_t i = 0; i < laid.size(); ++i) {
        const Laid& l = *laid[i];
        if (l.top > exposed.bottom())
            break;
        if (l.top + l.height < exposed.top())
            continue;
        const DocBlock& block = _blocks[int(i)];
        // Replaces the last block's shift instead of adding to it, so the branches that continue
        // early have nothing to undo.
        painter.setTransform(QTransform::fromTranslate(0, l.top));
        switch (l.kind) {
        case DocKind::divider:
            painter.fillRect(l.box, skin.hairline);
            continue;
        case DocKind::media:
            if (AttachmentView* view = viewFor(int(i))) {
                view->paint(painter, l.box, skin);
            } else {
                QFont small = font();
                small.setPixelSize(int(kMissingNameSize));
                painter.setFont(small);
                painter.setPen(skin.subtext);
                painter.drawText(l.box, Qt::AlignLeft | Qt::AlignVCenter,
                                 QFontMetricsF(small).elidedText(l.label, Qt::ElideRight, l.box.width()));
            }
            continue;
        case DocKind::callout: {
            QColor fill = skin.accent;
            fill.setAlphaF(0.12f);
            QColor border = skin.accent;
            border.setAlphaF(0.35f);
            painter.setPen(QPen(border, 1));
            painter.setBrush(fill);
            painter.drawRoundedRect(l.box, 10, 10);
            paintIcon(painter, Icons::info, l.lead, 20, skin.accentText);
            break;
        }
        case DocKind::quote:
            painter.fillRect(l.lead, skin.accentText);
            break;
        case DocKind::check:
            paintIcon(painter, block.done ? Icons::checkBox : Icons::checkBoxOutlineBlank, l.lead, 20,
                      block.done ? skin.accentText : skin.subtext);
            break;
        case DocKind::bullet:
        case DocKind::numbered: {
            painter.setFont(l.style.font().resolve(font()));
            painter.setPen(l.style.foreground().color());
            // Puts the bullet or number on the baseline of the first text line, which for these
            // kinds starts at the same height as the lead.
            const qreal ascent = l.text && l.text->lineCount() > 0 ? l.text->lineAt(0).y() + l.text->lineAt(0).ascent()
                                                                   : QFontMetricsF(painter.font()).ascent();
            painter.drawText(QPointF(l.lead.left(), l.lead.top() + ascent), l.label);
            break;
        }
        default:
            break;
        }
        if (l.text) {
            // The pen colours any text whose format sets no colour of its own.
            painter.setPen(l.style.foreground().color());
            l.text->draw(&painter, l.textAt);
        }
    }
}

// Finds what lies under a point of the widget. A span of -1 is a check box, -2 a media block, and
// 0 or more the index of a run; empty space gives nothing.
std::optional<DocReader::Hit> DocReader::hitAt(QPointF point) const
{
    const auto& laid = layoutFor(width());
    // Blocks are shaped around the point first, so the hit is tested against true heights instead
    // of guesses.
    shapeNear(point.y(), point.y());
    for (size_t i = 0; i < laid.size(); ++i) {
        const Laid& l = *laid[i];
        // The bottom edge belongs to the next block, so no point falls in two.
        if (point.y() < l.top || point.y() >= l.top + l.height)
            continue;
        const QPointF inBlock = point - QPointF(0, l.top);
        // The box takes hits up to 2 outside its edge.
        if (l.kind == DocKind::check && l.lead.adjusted(-2, -2, 2, 2).contains(inBlock))
            return Hit{int(i), -1};
        if (l.kind == DocKind::media)
            return Hit{int(i), -2};
        if (!l.text)
            return std::nullopt;
        const QPointF local = inBlock - l.textAt;
        for (int n = 0; n < l.text->lineCount(); ++n) {
            const QTextLine line = l.text->lineAt(n);
            // As wide as the text itself, so the blank rest of a line hits no run.
            const QRectF rect(line.x(), line.y(), line.naturalTextWidth(), line.height());
            if (!rect.contains(local))
                continue;
            // Asks for the character under the point, not the nearest gap between two, which could
            // already belong to the next run.
            const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            // Finds the last run starting at or before the character: with starts 0, 5, 9 and
            // character 6, `next` is at 9, index 2, so the run is 1. If an empty run shares its
            // start with the next, the later one is taken.
            const auto next = std::upper_bound(l.runStarts.begin(), l.runStarts.end(), at);
            if (next == l.runStarts.begin())
                return std::nullopt;
            return Hit{int(i), int(next - l.runStarts.begin()) - 1};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Only remembers the target; nothing happens until the release lands on the same one.
void DocReader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = hitAt(event->position());
    event->accept();
}

void DocReader::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const Hit pressed = *_pressed;
    // Cleared before anything is acted on, so every path out of here ends the press.
    _pressed.reset();
    const std::optional<Hit> now = hitAt(event->position());
    // Sliding off to another run or block cancels the click.
    if (!now || now->block != pressed.block || now->span != pressed.span)
        return;
    if (pressed.span == -2) {
        const Laid& l = *layoutFor(width())[size_t(pressed.block)];
        // The view expects a point within its own box: a release at y 540 in a block at 500 whose
        // box starts at 6 becomes 34.
        if (AttachmentView* view = viewFor(pressed.block))
            view->tap(event->position() - l.box.topLeft() - QPointF(0, l.top), l.box.size(), this);
        return;
    }
    tap(pressed);
    event->accept();
}

void DocReader::mouseMoveEvent(QMouseEvent* event)
{
    const std::optional<Hit> hit = hitAt(event->position());
    bool hand = false;
    // The hand appears only where a click has an effect: a check box needs onChanged, media its
    // attachment, and a run an entry in _recognizers.
    if (hit) {
        if (hit->span == -1)
            hand = bool(_args.onChanged);
        else if (hit->span == -2)
            hand = showsAttachment(hit->block);
        else
            hand = _recognizers.contains(runKey(hit->block, hit->span));
    }
    if (hand)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void DocReader::tap(const Hit& hit)
{
    if (hit.span == -1) {
        toggle(hit.block);
        return;
    }
    const auto it = _recognizers.constFind(runKey(hit.block, hit.span));
    if (it == _recognizers.constEnd())
        return;
    if (*it == Tap::reveal) {
        // The run stays uncovered until another text is parsed. The masked text is baked into the
        // boxes, so they have to be built again.
        _revealed.insert(runKey(hit.block, hit.span));
        relayout();
        return;
    }
    if (const std::optional<QString>& link = _spans[hit.block][hit.span].link)
        follow(*link);
}

// A "doc:" link ends here even if its id is malformed or nobody listens; it is never handed on to
// openMarkdownLink().
void DocReader::follow(const QString& link)
{
    if (link.startsWith(QStringLiteral("doc:"))) {
        const std::optional<std::int64_t> id = docLinkId(link);
        if (id && _args.onOpenDoc)
            _args.onOpenDoc(*id);
        return;
    }
    openMarkdownLink(this, link);
}

// Leaves its own blocks alone: the flipped copy goes out as markup, and the reader shows the old
// state until setText() brings in the new text. Without onChanged the boxes can't be ticked.
void DocReader::toggle(int block)
{
    if (!_args.onChanged || block < 0 || block >= _blocks.size())
        return;
    QList<DocBlock> copy = _blocks;
    copy[block].done = !copy[block].done;
    _args.onChanged(serializeDocBlocks(copy, false));
}

// Gives "•" or "3." for list blocks and an empty string for kinds without a text lead. Media is
// left out because its label is a file name. A reader without a width yet is laid out at 360.
QString DocReader::leadOf(int block) const
{
    const auto& laid = layoutFor(width() > 0 ? width() : 360);
    return block >= 0 && size_t(block) < laid.size() && laid[size_t(block)]->kind != DocKind::media
               ? laid[size_t(block)]->label
               : QString();
}

// Hidden spoilers come back masked, as on screen. For media it is the name line, which is empty
// when the attachment was found.
QString DocReader::shownTextOf(int block) const
{
    const auto& laid = layoutFor(width() > 0 ? width() : 360);
    if (block < 0 || size_t(block) >= laid.size())
        return {};
    const Laid& l = *laid[size_t(block)];
    return l.kind == DocKind::media ? l.label : l.shown;
}

std::optional<QRectF> DocReader::checkBoxOf(int block) const
{
    const auto& laid = layoutFor(width());
    if (block < 0 || size_t(block) >= laid.size() || laid[size_t(block)]->kind != DocKind::check)
        return std::nullopt;
    shapeOne(size_t(block));
    // The lead is measured from the block's top; adding the top gives widget coordinates.
    return laid[size_t(block)]->lead.translated(0, laid[size_t(block)]->top);
}

// The middle of the run's first character, in widget coordinates, so that hitAt() there lands on
// the run. Shaping comes first because there are no lines to search without it.
std::optional<QPointF> DocReader::pointOfRun(int block, int span) const
{
    const auto& laid = layoutFor(width());
    if (block < 0 || size_t(block) >= laid.size())
        return std::nullopt;
    shapeOne(size_t(block));
    const Laid& l = *laid[size_t(block)];
    if (!l.text || span < 0 || span >= l.runStarts.size())
        return std::nullopt;
    const int at = int(l.runStarts[span]);
    for (int n = 0; n < l.text->lineCount(); ++n) {
        const QTextLine line = l.text->lineAt(n);
        // Counting an empty line as one character long lets a run that starts on it be found.
        if (at >= line.textStart() && at < line.textStart() + std::max(1, line.textLength())) {
            const qreal x = line.cursorToX(at);
            const qreal x2 = line.cursorToX(at + 1);
            return l.textAt + QPointF((x + x2) / 2, l.top + line.y() + line.height() / 2);
        }
    }
    return std::nullopt;
}

}  // namespace kestu
