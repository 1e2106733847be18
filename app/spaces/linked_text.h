// A user-written text as painted text (no widget): the inline marks of light
// markdown, hidden spoilers, emote pictures, tappable links and @mentions,
// and an optional small box drawn inline after the last character (a
// bubble's time and ticks). Owners lay it out for a width, paint it at a
// point and pass taps and pointer moves to it.
//
// The parse (marks, links, mentions) is kept per text and profile flag in a
// small application-wide cache, so a text that is shown again, or laid out
// for another width, is not parsed again.
#pragma once

#include <list>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include "app/spaces/markdown_lite.h"
#include "app/text/linkify.h"

class QPainter;
class QTextLayout;
class QWidget;

namespace kestu {

struct LinkedTextStyle {
    QFont font;  // pixel-sized
    QColor color;
    QColor linkColor;
    double lineHeight = 1.25;  // times the font's pixel size
    Qt::Alignment alignment = Qt::AlignLeft;
    int maxLines = 0;  // 0: no limit; the last line then ends in "…"
};

// Where emote pictures come from: the picture for an emote id, or a null
// image while it is not at hand. Without a source emotes are drawn as a faint
// rounded box of the picture's size.
using EmotePictureSource = std::function<QImage(const QString& emoteId)>;
void setEmotePictureSource(EmotePictureSource source);
// Whether an emote's picture cannot be had: such an emote is laid out as its
// ":name:" text instead of a picture box. Without a check none fails.
using EmoteFailedCheck = std::function<bool(const QString& emoteId)>;
void setEmoteFailedCheck(EmoteFailedCheck check);

class LinkedText {
public:
    enum class HitKind { none, link, mention, spoiler };
    struct Hit {
        HitKind kind = HitKind::none;
        int part = -1;
        QString target;  // the link address or the mentioned name
    };

    LinkedText(QString text, LinkedTextStyle style, bool profile = false);
    ~LinkedText();
    LinkedText(const LinkedText&) = delete;
    LinkedText& operator=(const LinkedText&) = delete;

    const QString& text() const { return _text; }
    // A new text or profile flag: parsed again and uncovered spoilers hidden.
    void setText(const QString& text, bool profile = false);

    // The inline box after the last character, bottom-aligned with its line;
    // an empty size removes it.
    void setTrailing(QSizeF size);

    // Lays the text out at `width` (kept until the width or the text
    // changes) and gives the size it takes: the width of its widest line.
    QSizeF layout(double width);
    QSizeF size() const { return _size; }
    // Whether an emote laid out as a picture has failed since; the next
    // layout shows it as ":name:" and may change the size.
    bool emotesChanged() const;
    // Where the trailing box stands, relative to the text's top-left.
    QRectF trailingRect() const { return _trailingRect; }

    void paint(QPainter& painter, QPointF topLeft) const;

    // The middle of a part's first drawn character, relative to the text's
    // top-left; none for a part that is not laid out.
    std::optional<QPointF> pointOf(int part) const;

    // What lies under a point relative to the text's top-left.
    Hit hitAt(QPointF local) const;
    // Text selection over the text as drawn. The cursor nearest a point (above
    // the first line: 0; below the last: the end), the boxes covering a range
    // and the plain text of a range (inline boxes left out).
    int cursorAt(QPointF local) const;
    int cursorEnd() const;
    QList<QRectF> rangeRects(int from, int to) const;
    QString plainRange(int from, int to) const;
    bool handCursorAt(QPointF local) const { return hitAt(local).kind != HitKind::none; }
    // Acts on a tap: uncovers a spoiler, opens a link or a mention. True when
    // something was tapped. `context` is the view the text is shown in (for
    // the notice of a link that cannot be opened); may be null.
    bool tap(QPointF local, QWidget* context);

    // The parse, for tests and the bubble's decisions.
    const QList<TextSpanPart>& parts() const;
    const QList<MdSpan>& marks() const;
    bool tappable(int part) const;
    bool revealed(int part) const { return _revealed.contains(part); }
    // No mark, no tap target and no emote: drawn as one plain run.
    bool plain() const;
    // The text as drawn (hidden spoilers as bullets, emotes as boxes).
    QString shownText() const;

    // Parses done since start (tests and the benchmark count them).
    static int parseCount();
    static void clearParseCache();

    // Only the texts used last keep their laid-out lines (a long list holds
    // thousands, of which a screen shows a few dozen); the others keep their
    // size and lay themselves out again when next drawn or asked. How many
    // are laid out now, and the most that are kept so.
    static int laidOutCount();
    static constexpr int kLaidOutKept = 300;
    // Texts that repeat (an "ok", a row of emoji) share their laid-out lines:
    // the last laid out of up to this many short texts are kept for alike
    // texts, so a text shown again is not shaped again (for colour emoji,
    // shaping decodes their pictures). Layouts made since start (tests).
    static constexpr int kAlikeKept = 128;
    static constexpr int kAlikeLongest = 256;  // characters
    static int layoutsMade();
    static void clearAlikeCache();

    // Internal: the shared parse and the laid-out pieces.
    struct Parse;
    struct Piece;

private:

    void ensureParsed();
    // Makes the shown text and its pieces, and the layout to lay them out in
    // unless `withLayout` is false (one laid out alike is taken instead).
    void build(bool withLayout = true);
    // Takes the lines of an alike text laid out at `width` (same text, look,
    // uncovered spoilers and trailing box); false when there is none.
    bool takeAlike(double width);
    // Offers the lines just laid out at `width` to alike texts.
    void offerAlike(double width) const;
    QString alikeKey(double width) const;
    // Drops the laid-out lines, keeping the size and the width they had.
    void release();
    // Lays a released text out again at its width, and marks it used now.
    void restore() const;

    QString _text;
    LinkedTextStyle _style;
    bool _profile = false;
    std::shared_ptr<const Parse> _parse;
    QSet<int> _revealed;
    QSizeF _trailing;

    // Laid-out state.
    bool _built = false;
    double _width = -1;
    QString _shown;
    std::vector<Piece> _pieces;
    // Shared with alike texts laid out at the same width, and then never
    // laid out again: a text laid out anew gets a layout of its own.
    std::shared_ptr<QTextLayout> _layout;
    bool _released = false;
    bool _sizeChanged = false;  // laid out again after a release to another size
    mutable std::list<LinkedText*>::iterator _recent;
    mutable bool _inRecent = false;
    QSizeF _size;
    QRectF _trailingRect;
    double _lineStep = 0;
    // The last layout broke no line for want of room; its widest line.
    bool _unwrapped = false;
    double _widest = 0;
};

}  // namespace kestu
