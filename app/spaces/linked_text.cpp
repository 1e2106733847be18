/*
 * Lays out and paints a text with links, mentions, spoilers and emote pictures, and tells what
 * lies at a point or where a range falls. The text is parsed into parts, build() turns the parts
 * into shown text with pieces and formats, and layout() breaks it into lines; it has to run before
 * painting or hit tests give anything. Those go through restore(), which lays a released text out
 * again. Two caches share parses and finished lines, and a list of recently used texts limits how
 * many keep their lines. These statics take no lock, so the texts belong on one thread.
 */
#include "app/spaces/linked_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QtCore/QCache>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include "app/core/app_events.h"
#include "app/spaces/markdown_lite_view.h"
#include "app/text/emote_text.h"
#include "app/text/text_clean.h"

namespace kestu {

namespace {

// Stands in for an inline box (an emote, the trailing box): a letter drawn
// in no colour whose advance is widened to the box by letter spacing. A
// letter, unlike a space, never hangs past the end of a line.
constexpr QChar kBoxChar = QLatin1Char('M');

// Counts texts parsed anew, not those answered from the cache.
int& parses()
{
    static int count = 0;
    return count;
}

// Returned by reference so that the setter can replace it. While it is unset, paint() draws a
// faint box in place of a picture.
EmotePictureSource& emotePictures()
{
    static EmotePictureSource source;
    return source;
}

EmoteFailedCheck& emoteFailures()
{
    static EmoteFailedCheck check;
    return check;
}

// With no check set, no emote counts as failed.
bool linkedEmoteFailed(const QString& id) { return emoteFailures() && emoteFailures()(id); }

// Counts layouts created in build() and copied in layout(); lines taken from the cache add
// nothing.
int& linkedLayoutsMade()
{
    static int count = 0;
    return count;
}

// The laid-out texts, the one used last first.
std::list<LinkedText*>& linkedRecent()
{
    // Never destroyed: texts may outlive it at exit.
    static auto* recent = new std::list<LinkedText*>;
    return *recent;
}

// Closers for every embedding, override and isolate the text leaves open,
// so what follows it (the trailing box) is not pulled into its direction.
QString bidiClosers(const QString& text)
{
    int embeddings = 0;
    int isolates = 0;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x202A: case 0x202B: case 0x202D: case 0x202E: ++embeddings; break;
        // Stopping at zero ignores a closer that has no opener.
        case 0x202C: embeddings = std::max(0, embeddings - 1); break;
        case 0x2066: case 0x2067: case 0x2068: ++isolates; break;
        case 0x2069: isolates = std::max(0, isolates - 1); break;
        default: break;
        }
    }
    // Isolates are closed first, because a closer for an embedding has no effect on one opened
    // outside an isolate that is still open. An open U+202E followed by an open U+2067 gives
    // U+2069 and then U+202C.
    return QString(isolates, QChar(0x2069)) + QString(embeddings, QChar(0x202C));
}

}  // namespace

void setEmotePictureSource(EmotePictureSource source) { emotePictures() = std::move(source); }

void setEmoteFailedCheck(EmoteFailedCheck check) { emoteFailures() = std::move(check); }

// parts, marks and handlers run in parallel: index i in all three is part i, the number that
// pieces, hits and revealed spoilers use. Texts with the same content share one object, so it is
// not changed once it is cached.
struct LinkedText::Parse {
    QList<TextSpanPart> parts;
    QList<MdSpan> marks;
    std::vector<HitKind> handlers;  // per part; none for parts without a tap handler
    bool hasEmote = false;
    bool plain = true;
};

// A run of the shown text, with start and length counted in its characters. One part can give
// several: words, an emote box and more words are three pieces with the same part. part stays -1
// for the trailing box and the characters put in front of it.
struct LinkedText::Piece {
    enum class Kind { text, emote, trailing };
    Kind kind = Kind::text;
    int start = 0;
    int length = 0;
    int part = -1;
    QString emoteId;
    QSizeF box;
};

// Lines laid out for a text at a width, as alike texts take them.
struct LinkedAlike {
    // Shared with the texts that took it, so its lines must not be broken anew while another
    // holder exists.
    std::shared_ptr<QTextLayout> layout;
    QSizeF size;
    QRectF trailingRect;
    double lineStep = 0;
    bool unwrapped = false;
    double widest = 0;
};

// An entry pushed out of the cache takes no lines away from the texts that use them, since they
// hold the layout through a shared pointer of their own.
QCache<QString, LinkedAlike>& linkedAlikeCache()
{
    // Never destroyed: texts may outlive it at exit.
    static auto* cache = new QCache<QString, LinkedAlike>(LinkedText::kAlikeKept);
    return *cache;
}

static QCache<QString, std::shared_ptr<const LinkedText::Parse>>& parseCache()
{
    static QCache<QString, std::shared_ptr<const LinkedText::Parse>> cache(2048);
    return cache;
}

int LinkedText::parseCount() { return parses(); }
void LinkedText::clearParseCache() { parseCache().clear(); }

LinkedText::LinkedText(QString text, LinkedTextStyle style, bool profile)
    : _text(std::move(text))
    , _style(std::move(style))
    , _profile(profile)
{
    // Parsing here means that _parse is set from the start; parts(), marks() and plain() read it
    // without a test.
    ensureParsed();
}

LinkedText::~LinkedText()
{
    // The list holds bare pointers, so one left behind would be used by a later restore() that
    // shortens the list.
    if (_inRecent)
        linkedRecent().erase(_recent);
}

int LinkedText::laidOutCount() { return int(linkedRecent().size()); }

int LinkedText::layoutsMade() { return linkedLayoutsMade(); }
void LinkedText::clearAlikeCache() { linkedAlikeCache().clear(); }

// Gives the key under which texts with the same lines meet. An empty key keeps the text out of the
// cache, both for taking and for offering.
QString LinkedText::alikeKey(double width) const
{
    // Everything the shown text, its formats and its lines come from; emote
    // texts (whose pictures can fail meanwhile) and long ones are not shared.
    if (_parse->hasEmote || _text.size() > kAlikeLongest)
        return {};
    // The set has no fixed order; sorting makes the same revealed spoilers give the same key.
    QList<int> revealed = _revealed.values();
    std::sort(revealed.begin(), revealed.end());
    QString key;
    key.reserve(_text.size() + 160);
    key += _text;
    key += QChar(0);
    key += _profile ? u'p' : u'm';
    key += _style.font.toString();
    key += _style.font.families().join(u',');
    key += u'|' + QString::number(quint64(_style.color.rgba64()), 16) + u'|' + QString::number(quint64(_style.linkColor.rgba64()), 16);
    key += u'|' + QString::number(_style.lineHeight) + u'|' + QString::number(int(_style.alignment)) + u'|' +
           QString::number(_style.maxLines);
    // The trailing box takes room in the last line, so its size can change where lines break.
    key += u'|' + QString::number(_trailing.width()) + u'x' + QString::number(_trailing.height());
    for (const int part : revealed)
        key += u',' + QString::number(part);
    key += u'@' + QString::number(width);
    return key;
}

bool LinkedText::takeAlike(double width)
{
    const QString key = alikeKey(width);
    if (key.isEmpty())
        return false;
    const LinkedAlike* alike = linkedAlikeCache().object(key);
    if (!alike)
        return false;
    // The pieces and the shown text are still needed for painting and hits, so they are built
    // without a layout. This has to come before the fields are set, because build() resets _width.
    if (!_built)
        build(false);
    _layout = alike->layout;
    _width = width;
    _size = alike->size;
    _trailingRect = alike->trailingRect;
    _lineStep = alike->lineStep;
    _unwrapped = alike->unwrapped;
    _widest = alike->widest;
    return true;
}

void LinkedText::offerAlike(double width) const
{
    const QString key = alikeKey(width);
    if (key.isEmpty())
        return;
    // The cache owns the entry and holds the layout from now on, so even this text has to copy it
    // before breaking lines at another width.
    linkedAlikeCache().insert(key, new LinkedAlike{_layout, _size, _trailingRect, _lineStep, _unwrapped, _widest});
}

// Drops the lines, pieces and shown text but keeps the width and size. layout() can then answer at
// the same width without shaping, and restore() knows what to lay out.
void LinkedText::release()
{
    if (_inRecent) {
        linkedRecent().erase(_recent);
        _inRecent = false;
    }
    // A text that is not built or has no width could not be brought back from its width, so it is
    // left as it is.
    if (!_built || _width < 0)
        return;
    _layout.reset();
    _pieces = {};
    _shown = QString();
    _built = false;
    _released = true;
}

// Brings the lines back if they were released and marks this text as the one used last. It is
// const for the sake of painting and hit tests, though it changes the object.
void LinkedText::restore() const
{
    auto* self = const_cast<LinkedText*>(this);
    if (_released) {
        // Both are saved first, as layout() overwrites them.
        const double width = _width;
        const QSizeF kept = _size;
        // Cleared before the call: layout() would otherwise take the text for a released one at
        // its own width and return the kept size without making lines.
        self->_released = false;
        self->layout(width);
        // An emote that failed meanwhile is laid out as its name now: the
        // owner is told through emotesChanged() to measure again.
        self->_sizeChanged = _size != kept;
    }
    if (!_built)
        return;
    auto& recent = linkedRecent();
    if (_inRecent) {
        // Splicing moves the entry without making a new one, so _recent stays valid.
        recent.splice(recent.begin(), recent, _recent);
    } else {
        recent.push_front(self);
        _recent = recent.begin();
        _inRecent = true;
    }
    // release() takes its text out of the list, which is what ends the loop. This text stands at
    // the front and would be the last to go.
    while (int(recent.size()) > kLaidOutKept)
        recent.back()->release();
}

int LinkedText::cursorEnd() const
{
    restore();
    // Counts the shown text, including emote letters, direction closers and the trailing box.
    return int(_shown.size());
}

void LinkedText::setText(const QString& text, bool profile)
{
    if (text == _text && profile == _profile)
        return;
    _text = text;
    _profile = profile;
    // ensureParsed() keeps a parse that is already set, so the old one has to go first.
    _parse.reset();
    // Part numbers of the old text mean nothing in the new one.
    _revealed.clear();
    _built = false;
    _released = false;
    ensureParsed();
}

void LinkedText::setTrailing(QSizeF size)
{
    if (size == _trailing)
        return;
    _trailing = size;
    _built = false;
    // Otherwise layout() at the old width would answer with the size kept for the old box.
    _released = false;
}

void LinkedText::ensureParsed()
{
    if (_parse)
        return;
    // The same text gives different parts as a profile and as markdown, so the mode belongs to the
    // key.
    const QString key = (_profile ? QStringLiteral("p") : QStringLiteral("m")) + _text;
    if (auto* cached = parseCache().object(key)) {
        _parse = *cached;
        return;
    }
    ++parses();
    auto parse = std::make_shared<Parse>();
    QList<MdSpan> runs;
    if (_profile) {
        MdSpan whole;
        whole.text = _text;
        runs.append(whole);
    }
    else {
        runs = parseMarkdownInline(_text);
    }
    for (const MdSpan& run : runs) {
        if (run.code) {
            // Code is not passed to linkify, so an address inside it stays plain text.
            parse->parts.append(TextSpanPart{run.text, {}, {}});
            parse->marks.append(run);
        } else if (run.link) {
            parse->parts.append(TextSpanPart{run.text, run.link, {}});
            parse->marks.append(run);
        } else {
            for (TextSpanPart& part : linkify(run.text, _profile)) {
                parse->parts.append(std::move(part));
                // The run's mark is repeated for each part to keep the lists parallel: a bold run
                // split into three parts adds the bold mark three times.
                parse->marks.append(run);
            }
        }
    }
    for (qsizetype i = 0; i < parse->parts.size(); ++i) {
        const TextSpanPart& part = parse->parts[i];
        const MdSpan& mark = parse->marks[i];
        HitKind kind = HitKind::none;
        // A spoiler wins over a link or mention, so a tap on covered text uncovers it instead of
        // opening the target. The part stays a spoiler after that.
        if (mark.spoiler)
            kind = HitKind::spoiler;
        else if (part.link)
            kind = HitKind::link;
        else if (part.mention)
            kind = HitKind::mention;
        parse->handlers.push_back(kind);
        if (kind != HitKind::none || mark.bold || mark.italic || mark.strike || mark.code || mark.spoiler)
            parse->plain = false;
    }
    parse->hasEmote = !emoteTokensIn(_text).isEmpty();
    if (parse->hasEmote)
        parse->plain = false;
    _parse = parse;
    parseCache().insert(key, new std::shared_ptr<const Parse>(parse), 1);
}

const QList<TextSpanPart>& LinkedText::parts() const { return _parse->parts; }
const QList<MdSpan>& LinkedText::marks() const { return _parse->marks; }
bool LinkedText::tappable(int part) const
{
    return part >= 0 && std::size_t(part) < _parse->handlers.size() && _parse->handlers[std::size_t(part)] != HitKind::none;
}
bool LinkedText::plain() const { return _parse->plain; }

QString LinkedText::shownText() const
{
    // A released text is laid out again so that its size is checked too; otherwise building is
    // enough and no lines are broken.
    if (_released)
        restore();
    else
        const_cast<LinkedText*>(this)->build();
    return _shown;
}

void LinkedText::build(bool withLayout)
{
    if (_built)
        return;
    _built = true;
    // Stands for "no lines yet". It equals no width that layout() compares with, since those are
    // at least 1.
    _width = -1;
    _shown.clear();
    _pieces.clear();
    QList<QTextLayout::FormatRange> formats;
    // pixelSize() is -1 for a font sized in points; 15 then stands in for it.
    const double basePx = _style.font.pixelSize() > 0 ? _style.font.pixelSize() : 15.0;

    auto addText = [&](const QString& text, const QTextCharFormat& format, int part) {
        if (text.isEmpty())
            return;
        Piece piece;
        piece.start = int(_shown.size());
        // Measured before the breaks are replaced, so withLayoutBreaks has to keep the number of
        // characters or later pieces would no longer line up.
        piece.length = int(text.size());
        piece.part = part;
        _pieces.push_back(piece);
        // A typed break is drawn as one; copying gives it back as typed.
        _shown += withLayoutBreaks(text);
        formats.append({piece.start, piece.length, format});
    };
    // A box of `box` drawn by the owner or as an emote picture.
    auto addBox = [&](Piece::Kind kind, QSizeF box, const QString& emoteId, int part) {
        QFont font = _style.font;
        // A letter as large as the box is high makes the line leave room for it.
        font.setPixelSize(std::max(1, int(std::lround(std::max(box.height(), 1.0)))));
        const double advance = QFontMetricsF(font).horizontalAdvance(kBoxChar);
        // The spacing and the letter's own advance add up to the box width: a box 20.25 wide and a
        // letter of 17 give 3.25. It is negative for a box narrower than the letter.
        font.setLetterSpacing(QFont::AbsoluteSpacing, box.width() - advance);
        QTextCharFormat format;
        format.setFont(font);
        format.setForeground(Qt::transparent);
        Piece piece;
        piece.kind = kind;
        piece.start = int(_shown.size());
        piece.length = 1;
        piece.part = part;
        piece.emoteId = emoteId;
        piece.box = box;
        _pieces.push_back(piece);
        _shown += kBoxChar;
        formats.append({piece.start, 1, format});
    };

    const Parse& parse = *_parse;
    for (qsizetype i = 0; i < parse.parts.size(); ++i) {
        const TextSpanPart& part = parse.parts[i];
        const MdSpan& mark = parse.marks[i];
        const HitKind handler = parse.handlers[std::size_t(i)];
        QTextCharFormat format;
        QFont font = _style.font;
        if (mark.bold)
            font.setWeight(QFont::Bold);
        if (mark.italic)
            font.setItalic(true);
        if (mark.strike)
            font.setStrikeOut(true);
        if (mark.code) {
            font.setFamilies({QStringLiteral("monospace")});
            font.setStyleHint(QFont::Monospace);
        }
        format.setFont(font);
        format.setForeground(_style.color);

        if (handler == HitKind::spoiler && !_revealed.contains(int(i))) {
            if (_style.color.isValid()) {
                QColor veil = _style.color;
                // The veil has a fifth of the text's own opacity: half-transparent text gives 0.1.
                veil.setAlphaF(0.2f * veil.alphaF());
                format.setBackground(veil);
            }
            // The mask itself stands in the shown text, so cursor positions and plainRange()
            // follow the mask and not the covered words.
            addText(spoilerMask(part.text), format, int(i));
            continue;
        }
        if (handler == HitKind::link || handler == HitKind::mention) {
            format.setForeground(_style.linkColor);
            if (handler == HitKind::link) {
                format.setFontUnderline(true);
                format.setUnderlineColor(_style.linkColor);
            } else {
                QFont strong = format.font();
                strong.setWeight(QFont::DemiBold);
                format.setFont(strong);
            }
            addText(part.text, format, int(i));
            continue;
        }
        // Emote tokens inside links, mentions and spoilers stay as text; boxes are made just for
        // parts without a handler.
        if (handler == HitKind::none && parse.hasEmote) {
            const double side = basePx * 1.35;
            qsizetype at = 0;
            for (const auto& token : emoteTokensIn(part.text)) {
                // Adds the words since the last token; the call after the loop adds what follows
                // the final one. All these pieces carry the same part number.
                addText(part.text.mid(at, token.start - at), format, int(i));
                if (linkedEmoteFailed(token.id))
                    addText(u':' + token.name + u':', format, int(i));
                else
                    addBox(Piece::Kind::emote, QSizeF(side, side), token.id, int(i));
                at = token.start + token.length;
            }
            addText(part.text.mid(at), format, int(i));
            continue;
        }
        addText(part.text, format, int(i));
    }
    if (!_trailing.isEmpty()) {
        QTextCharFormat format;
        format.setFont(_style.font);
        // The space gives the line a place to break in front of the box, which can then move to
        // the next line.
        const QString closers = bidiClosers(_shown) + QLatin1Char(' ');
        addText(closers, format, -1);
        addBox(Piece::Kind::trailing, _trailing, {}, -1);
    }

    // takeAlike() stops here, as it brings finished lines with it.
    if (!withLayout)
        return;
    ++linkedLayoutsMade();
    _layout = std::make_shared<QTextLayout>(_shown, _style.font);
    _layout->setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(_style.alignment);
    _layout->setTextOption(option);
    // Keeps the shaped glyphs after endLayout(), so painting does not have to work them out again.
    _layout->setCacheEnabled(true);
}

bool LinkedText::emotesChanged() const
{
    if (_sizeChanged)
        return true;
    // A released text has no pieces to look at and reports nothing here until it is restored.
    if (!_built || !_parse->hasEmote)
        return false;
    return std::any_of(_pieces.begin(), _pieces.end(), [](const Piece& piece) {
        return piece.kind == Piece::Kind::emote && linkedEmoteFailed(piece.emoteId);
    });
}

QSizeF LinkedText::layout(double width)
{
    // A released text keeps its size at its width.
    if (_released && std::max(width, 1.0) == _width)
        return _size;
    // Cleared before emotesChanged(), which would otherwise report the old flag and force a
    // rebuild.
    _sizeChanged = false;
    _released = false;
    if (emotesChanged()) {
        // An emote whose picture failed since: lay it out as its name.
        _built = false;
        _width = -1;
    }
    width = std::max(width, 1.0);
    // Tried before build(), so a text whose lines are already known is not shaped at all.
    if (!(_built && width == _width) && takeAlike(width)) {
        restore();
        return _size;
    }
    build();
    // After a fresh build _width is -1, so this holds for a text that already has its lines at
    // this width.
    if (width == _width) {
        restore();
        return _size;
    }
    // Laid out at another width without a line broken for want of room, and
    // the widest line still fits: the lines would come out the same (drawn
    // from the left), so they are kept rather than the text shaped again,
    // which for colour emoji means decoding their pictures to measure them.
    const Qt::Alignment across = _style.alignment & Qt::AlignHorizontal_Mask;
    const bool fromLeft = (across == Qt::AlignLeft || across == Qt::AlignLeading || across == 0) &&
                          _layout->textOption().textDirection() != Qt::RightToLeft && !_shown.isRightToLeft();
    // Lines laid out at 200 whose widest is 120 serve a width of 150 as well, but not one of 100.
    // Size and trailing box stay as they were.
    if (_width > 0 && _unwrapped && fromLeft && width >= _widest) {
        _width = width;
        restore();
        return _size;
    }
    if (_layout.use_count() > 1) {
        // Alike texts draw these lines: lay out a copy of our own.
        auto own = std::make_shared<QTextLayout>(_shown, _style.font);
        own->setFormats(_layout->formats());
        own->setTextOption(_layout->textOption());
        own->setCacheEnabled(true);
        ++linkedLayoutsMade();
        _layout = std::move(own);
    }
    _width = width;
    const double basePx = _style.font.pixelSize() > 0 ? _style.font.pixelSize() : 15.0;
    _lineStep = basePx * _style.lineHeight;
    double y = 0;
    double widest = 0;
    int lines = 0;
    // Whether every line ends where the text does or at a break of its own.
    bool unwrapped = true;
    const auto hardBreak = [](QChar c) {
        return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    _layout->beginLayout();
    for (QTextLine line = _layout->createLine(); line.isValid(); line = _layout->createLine()) {
        line.setLineWidth(width);
        const double step = std::max(_lineStep, line.height());
        line.setPosition(QPointF(0, y + (step - line.height()) / 2));
        y += step;
        widest = std::max(widest, line.naturalTextWidth());
        const int end = line.textStart() + line.textLength();
        // The break can be the last character of this line or the one right after it, so both are
        // looked at.
        if (end < _shown.size() && !hardBreak(_shown[end - 1]) && !hardBreak(_shown[end]))
            unwrapped = false;
        // Text past the last allowed line gets no line at all, so looking up a position there
        // finds none.
        if (_style.maxLines > 0 && ++lines >= _style.maxLines)
            break;
    }
    _layout->endLayout();
    _unwrapped = unwrapped;
    _widest = widest;
    // A widest line of 120.3 gives 121 at a width of 200; rounding up never goes beyond the width
    // asked for.
    _size = QSizeF(std::min(std::ceil(widest), width), std::ceil(y));
    _trailingRect = {};
    for (const Piece& piece : _pieces) {
        if (piece.kind != Piece::Kind::trailing)
            continue;
        const QTextLine line = _layout->lineForTextPosition(piece.start);
        // The box fell on a line cut off by maxLines; its rectangle stays empty.
        if (!line.isValid())
            break;
        const double x0 = line.cursorToX(piece.start);
        const double x1 = line.cursorToX(piece.start + 1);
        const double bottom = line.y() + line.height();
        // The smaller x plus the distance is the right edge in either text direction. The box is
        // set against that edge and stands on the bottom of the line.
        _trailingRect = QRectF(std::min(x0, x1) + std::abs(x1 - x0) - piece.box.width(), bottom - piece.box.height(),
                               piece.box.width(), piece.box.height());
    }
    // Offered once the trailing rectangle is known, because the entry takes a copy of it.
    offerAlike(width);
    restore();
    return _size;
}

void LinkedText::paint(QPainter& painter, QPointF topLeft) const
{
    restore();
    if (!_layout || _width < 0)
        return;
    _layout->draw(&painter, topLeft);
    for (const Piece& piece : _pieces) {
        if (piece.kind != Piece::Kind::emote)
            continue;
        const QTextLine line = _layout->lineForTextPosition(piece.start);
        if (!line.isValid())
            continue;
        const double x0 = line.cursorToX(piece.start);
        const double x1 = line.cursorToX(piece.start + 1);
        const QRectF box(topLeft.x() + std::min(x0, x1), topLeft.y() + line.y() + line.height() - piece.box.height(),
                         piece.box.width(), piece.box.height());
        // Asked again at each paint: the box has a fixed size, so a picture that arrives later
        // fills it without a new layout.
        const QImage picture = emotePictures() ? emotePictures()(piece.emoteId) : QImage();
        if (!picture.isNull()) {
            // A picture of 64 by 32 in a box of 27 is drawn 27 by 13.5 in its middle.
            const QSizeF fit = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(box.center() - QPointF(fit.width(), fit.height()) / 2, fit), picture);
        } else {
            QColor faint = _style.color;
            faint.setAlphaF(0.12f);
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(faint);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
            painter.restore();
        }
    }
}

// Gives the middle of the part's first character, relative to the top left of the text. A part
// without a piece, or one whose start was cut off by maxLines, gives nothing.
std::optional<QPointF> LinkedText::pointOf(int part) const
{
    restore();
    if (!_layout || _width < 0)
        return std::nullopt;
    for (const Piece& piece : _pieces) {
        if (piece.part != part)
            continue;
        const QTextLine line = _layout->lineForTextPosition(piece.start);
        if (!line.isValid())
            return std::nullopt;
        const double x0 = line.cursorToX(piece.start);
        const double x1 = line.cursorToX(piece.start + 1);
        return QPointF((x0 + x1) / 2, line.y() + line.height() / 2);
    }
    return std::nullopt;
}

LinkedText::Hit LinkedText::hitAt(QPointF local) const
{
    restore();
    if (!_layout || _width < 0 || local.y() < 0 || local.x() < 0)
        return {};
    for (int i = 0; i < _layout->lineCount(); ++i) {
        const QTextLine line = _layout->lineAt(i);
        // Goes back from the line, which layout() moved down, to the top of its step, so rows meet
        // without a gap.
        const double top = line.y() - (std::max(_lineStep, line.height()) - line.height()) / 2;
        if (local.y() < top || local.y() >= top + std::max(_lineStep, line.height()))
            continue;
        const double left = line.cursorToX(line.textStart());
        const double right = line.cursorToX(line.textStart() + line.textLength());
        // Room beside a short line is no hit, apart from half a pixel at its right end.
        if (local.x() < std::min(left, right) || local.x() > std::max(left, right) + 0.5)
            return {};
        // Takes the character under the point, where cursorAt() takes the nearest gap between two.
        const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (const Piece& piece : _pieces) {
            if (cursor < piece.start || cursor >= piece.start + piece.length || piece.part < 0)
                continue;
            const HitKind kind = _parse->handlers[std::size_t(piece.part)];
            if (kind == HitKind::none)
                return {};
            const TextSpanPart& part = _parse->parts[piece.part];
            // A spoiler hit can carry the link it covers as its target; the kind decides what a
            // tap does.
            return Hit{kind, piece.part, part.link ? *part.link : part.mention ? *part.mention : QString()};
        }
        return {};
    }
    return {};
}

int LinkedText::cursorAt(QPointF local) const
{
    restore();
    if (!_layout || _width < 0 || _layout->lineCount() == 0)
        return 0;
    for (int i = 0; i < _layout->lineCount(); ++i) {
        const QTextLine line = _layout->lineAt(i);
        const double step = std::max(_lineStep, line.height());
        const double top = line.y() - (step - line.height()) / 2;
        // The first row whose bottom lies below the point is taken, and the last row takes
        // whatever is left. Points above the text give 0, points below it the end of the last
        // line.
        if (local.y() < top + step || i == _layout->lineCount() - 1) {
            if (local.y() < top && i == 0)
                return 0;
            if (local.y() >= top + step)
                return line.textStart() + line.textLength();
            return line.xToCursor(local.x(), QTextLine::CursorBetweenCharacters);
        }
    }
    return int(_shown.size());
}

QList<QRectF> LinkedText::rangeRects(int from, int to) const
{
    restore();
    QList<QRectF> rects;
    if (!_layout || _width < 0)
        return rects;
    // Positions outside the shown text are pulled to its ends, and a range that is then empty
    // gives no rectangles.
    from = std::clamp(from, 0, int(_shown.size()));
    to = std::clamp(to, 0, int(_shown.size()));
    if (from >= to)
        return rects;
    for (int i = 0; i < _layout->lineCount(); ++i) {
        const QTextLine line = _layout->lineAt(i);
        const int start = std::max(from, line.textStart());
        const int end = std::min(to, line.textStart() + line.textLength());
        if (start >= end)
            continue;
        const double x0 = line.cursorToX(start);
        const double x1 = line.cursorToX(end);
        const double step = std::max(_lineStep, line.height());
        // In right-to-left text the end lies left of the start, hence the smaller x and the
        // absolute distance. Rectangles span the full step, so those of neighbouring lines meet.
        rects << QRectF(std::min(x0, x1), line.y() - (step - line.height()) / 2, std::abs(x1 - x0), step);
    }
    return rects;
}

QString LinkedText::plainRange(int from, int to) const
{
    restore();
    // The trailing box comes after direction closers and a space of its own:
    // none of them belongs to the text.
    int end = int(_shown.size());
    for (const Piece& piece : _pieces) {
        if (piece.kind != Piece::Kind::trailing)
            continue;
        // For "hi", one closer, the space and the box, the box starts at 4; leaving out the space
        // gives 3 and the closer 2, the length of "hi".
        end = piece.start;
        if (end > 0 && _shown[end - 1] == QLatin1Char(' '))
            --end;
        while (end > 0 && _shown[end - 1].category() == QChar::Other_Format)
            --end;
    }
    from = std::clamp(from, 0, end);
    to = std::clamp(to, 0, end);
    if (from >= to)
        return {};
    // Emote and trailing boxes stand as one placeholder letter each.
    std::vector<bool> box(std::size_t(to - from), false);
    for (const Piece& piece : _pieces) {
        if ((piece.kind == Piece::Kind::emote || piece.kind == Piece::Kind::trailing) && piece.start >= from &&
            piece.start < to)
            box[std::size_t(piece.start - from)] = true;
    }
    QString out;
    out.reserve(to - from);
    for (int i = from; i < to; ++i) {
        // Box letters are left out, so an emote adds nothing to the result, and the layout's line
        // separator becomes a line feed again.
        if (!box[std::size_t(i - from)])
            out += _shown[i] == QChar::LineSeparator ? QChar(QLatin1Char('\n')) : _shown[i];
    }
    return out;
}

// Acts on what hitAt() finds and returns whether the tap was used. A spoiler that is already
// revealed uses the tap too, without a change.
bool LinkedText::tap(QPointF local, QWidget* context)
{
    const Hit hit = hitAt(local);
    switch (hit.kind) {
    case HitKind::none:
        return false;
    case HitKind::spoiler:
        if (!_revealed.contains(hit.part)) {
            _revealed.insert(hit.part);
            // Read first, because build() resets it. The uncovered words can need other room than
            // the mask, so the text is laid out again at once.
            const double width = _width;
            _built = false;
            build();
            if (width > 0)
                layout(width);
        }
        return true;
    case HitKind::link:
        openMarkdownLink(context, hit.target);
        return true;
    case HitKind::mention:
        requestOpenDirect(hit.target);
        return true;
    }
    return false;
}

}  // namespace kestu
