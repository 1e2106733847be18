/*
 * Edits text in which an emote is one slot character, shown in the document as one inline object
 * carrying that slot as a property. Controller text and document mirror each other: pull writes
 * the controller's text and selection into the document, push reads them back after an edit or a
 * cursor move. Both share the _syncing flag, so the signals one of them causes do not start the
 * other. Document positions and display text offsets must stay equal, since they are passed across
 * unconverted. The clipboard carries the wire form instead of slots.
 */
#include "app/emotes/emote_field.h"

#include <algorithm>

#include <QtCore/QMimeData>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFragment>

#include "app/emotes/emote_views.h"
#include "app/emotes/net_picture.h"
#include "app/text/emote_text.h"

namespace kestu {

namespace {

std::optional<EmoteToken> tokenOfFormat(const QTextFormat& format)
{
    const QChar slot(char16_t(format.intProperty(EmoteField::slotProperty)));
    const auto token = tokenOfSlot(slot);
    if (!token)
        return std::nullopt;
    return emoteTokenAt(*token);
}

}  // namespace

// Draws the emote objects of one field. A QObject with the interface
// declared, or the document layout does not take it as a handler.
class EmoteField::EmoteObject : public EmoteObjectBase {
public:
    explicit EmoteObject(EmoteField* field)
        : EmoteObjectBase(field)
        , _field(field)
    {
    }

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override
    {
        const double side = _field->emoteSize();
        const auto token = tokenOfFormat(format);
        // Once the picture has failed, the width becomes that of ":name:" in the text's own font;
        // the height stays the emote size.
        if (token && emotePictureFailed(token->id, side)) {
            const QFontMetricsF metrics(format.toCharFormat().font());
            return {metrics.horizontalAdvance(u':' + token->name + u':'), side};
        }
        return {side, side};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override
    {
        const auto token = tokenOfFormat(format);
        if (!token)
            return;
        paintEmotePicture(*painter, rect, token->id, token->name, format.toCharFormat().font(),
                          _field->palette().color(QPalette::Text));
    }

private:
    EmoteField* _field;
};

EmoteField::EmoteField(EmoteTextController& controller, QWidget* parent)
    : QTextEdit(parent)
    , _controller(controller)
    , _live(&controller)
    , _objects(new EmoteObject(this))
{
    setAcceptRichText(false);
    // Must precede the pull below: the objects it inserts get their size and drawing from this
    // handler.
    document()->documentLayout()->registerHandler(emoteObjectType, _objects);
    connect(&_controller, &ChangeNotifier::changed, this, &EmoteField::pull);
    connect(document(), &QTextDocument::contentsChanged, this, &EmoteField::push);
    connect(this, &QTextEdit::cursorPositionChanged, this, &EmoteField::push);
    connect(this, &QTextEdit::selectionChanged, this, &EmoteField::push);
    pull();
}

EmoteField::~EmoteField()
{
    // A controller still alive must not call back into a field half gone.
    if (_live)
        disconnect(_live, nullptr, this, nullptr);
}

double EmoteField::emoteSize() const
{
    // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize would return
    // -1. A 20 pixel font gives emotes of 27; the fallback of 16 gives 21.6.
    const int pixels = QFontInfo(font()).pixelSize();
    return 1.35 * (pixels > 0 ? pixels : 16);
}

QString EmoteField::displayText() const
{
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // A block boundary takes one document position, so it must yield exactly one character
        // here.
        if (block != document()->begin())
            text += u'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() == emoteObjectType) {
                const QChar slot(char16_t(format.intProperty(slotProperty)));
                // Neighbouring objects with equal formats merge into one fragment. Two of the same
                // emote in a row give length 2 and so two slot characters.
                text += QString(fragment.length(), slot);
            } else {
                text += fragment.text();
            }
        }
    }
    // Line and paragraph separators a paste may leave behind read as breaks.
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// Call with _syncing set, or the document's signals run push in the middle. Cursors in the
// document lose their place; the caller restores the selection.
void EmoteField::rebuild(const QString& display)
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    insertDisplay(cursor, display);
    cursor.endEditBlock();
}

void EmoteField::insertDisplay(QTextCursor& cursor, QStringView display)
{
    // Plain runs go in whole; only the emotes break them. One edit per emote
    // and one per run keeps a long paste a handful of document edits.
    QTextCharFormat plain;
    qsizetype run = 0;
    const auto flush = [&](qsizetype to) {
        // The plain format is passed explicitly. Otherwise text after an emote would inherit the
        // object format, and displayText would read it back as more slots.
        if (to > run)
            cursor.insertText(display.sliced(run, to - run).toString(), plain);
    };
    QChar lastSlot;
    for (qsizetype i = 0; i < display.size(); ++i) {
        const QChar c = display[i];
        if (!isSlotChar(c))
            continue;
        const auto token = tokenOfSlot(c);
        const auto parsed = token ? emoteTokenAt(*token) : std::nullopt;
        if (!parsed)
            continue;  // an unknown slot stays a character of the text
        flush(i);
        QTextCharFormat object;
        object.setObjectType(emoteObjectType);
        // displayText recovers the slot from this property, as the inserted character is the same
        // for every emote.
        object.setProperty(slotProperty, int(c.unicode()));
        object.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
        // A row of the same emote asks for its picture once; for repeats further apart,
        // UniqueConnection prevents a second connection to the same picture object.
        if (c != lastSlot)
            connect(emotePicture(parsed->id, emoteSize()), &NetPicture::changed, this, &EmoteField::pictureChanged,
                    Qt::UniqueConnection);
        lastSlot = c;
        run = i + 1;
    }
    flush(display.size());
}

// `shown` must be the document's current displayText, because its offsets serve as document
// positions. From "hello" to "help", head is 3 and tail 0, so "lo" is removed and "p" inserted.
void EmoteField::replaceChanged(const QString& shown, const QString& wanted)
{
    // Only the span between the common head and tail is edited: a paste or a
    // typed character costs its own size, not the whole draft's.
    const qsizetype limit = std::min(shown.size(), wanted.size());
    qsizetype head = 0;
    while (head < limit && shown[head] == wanted[head])
        ++head;
    // Two emoji may share their high surrogate and differ in the low one; stepping back keeps the
    // pair whole.
    if (head > 0 && shown[head - 1].isHighSurrogate())
        --head;
    qsizetype tail = 0;
    // Subtracting head keeps head and tail from overlapping. From "aa" to "aaa", head takes 2 and
    // tail must stay 0, or the inserted length would be negative.
    while (tail < limit - head && shown[shown.size() - 1 - tail] == wanted[wanted.size() - 1 - tail])
        ++tail;
    if (tail > 0 && shown[shown.size() - tail].isLowSurrogate())
        --tail;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(int(head));
    cursor.setPosition(int(shown.size() - tail), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    insertDisplay(cursor, QStringView(wanted).sliced(head, wanted.size() - tail - head));
    cursor.endEditBlock();
}

void EmoteField::pull()
{
    if (_syncing || !_live)
        return;
    _syncing = true;
    const QString& wanted = _controller.text();
    const QString shown = displayText();
    if (shown != wanted)
        replaceChanged(shown, wanted);
    QTextCursor cursor(document());
    const int end = int(wanted.size());
    if (_controller.hasValidSelection()) {
        // QTextCursor ignores a position past the end, hence the clamp. Setting the base first and
        // the extent with KeepAnchor preserves the selection's direction.
        cursor.setPosition(std::min(_controller.selectionBase(), end));
        cursor.setPosition(std::min(_controller.selectionExtent(), end), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(end);
    }
    // _syncing is still set here, so the cursor signals this emits do not reach the controller.
    setTextCursor(cursor);
    _syncing = false;
}

void EmoteField::push()
{
    if (_syncing || !_live)
        return;
    _syncing = true;
    const QString display = displayText();
    const QTextCursor cursor = textCursor();
    // A slot character that came in as text (typed through an input method)
    // is shown as its picture when the tables know it.
    bool strays = false;
    for (QTextBlock block = document()->begin(); block.isValid() && !strays; block = block.next())
        for (auto it = block.begin(); !it.atEnd() && !strays; ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().objectType() == emoteObjectType)
                continue;
            const QString text = fragment.text();
            strays = std::any_of(text.cbegin(), text.cend(),
                                 [](QChar c) { return isSlotChar(c) && tokenOfSlot(c).has_value(); });
        }
    if (strays) {
        // Saved as numbers because a QTextCursor moves with edits and rebuild empties the
        // document. They remain right afterwards, since a slot character and its object both take
        // one position.
        const int anchor = cursor.anchor(), position = cursor.position();
        rebuild(display);
        QTextCursor again(document());
        again.setPosition(std::min(anchor, int(display.size())));
        again.setPosition(std::min(position, int(display.size())), QTextCursor::KeepAnchor);
        setTextCursor(again);
    }
    _controller.setValue(display, textCursor().anchor(), textCursor().position());
    _syncing = false;
}

QMimeData* EmoteField::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    auto* data = new QMimeData;
    data->setText(EmoteTextController::toWire(displayText().mid(start, end - start)));
    return data;
}

bool EmoteField::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

void EmoteField::insertFromMimeData(const QMimeData* source)
{
    if (!source->hasText() || !_live)
        return;
    // Brings the controller's text and selection up to date before the insertion. Nothing is put
    // into the document here; the result arrives through pull.
    push();
    _controller.insertWire(source->text());
    ensureCursorVisible();
}

void EmoteField::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    // Emote sizes derive from the font, so the layout has to ask intrinsicSize again.
    if (event->type() == QEvent::FontChange)
        document()->markContentsDirty(0, document()->characterCount());
}

void EmoteField::pictureChanged()
{
    // A repaint alone is not enough: a failed picture changes its object's width, which moves the
    // text after it.
    document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
}

}  // namespace kestu
