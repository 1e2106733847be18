/*
 * Keeps a document as one string in which a line's kind is a single marker character at its start,
 * and shows it in a text field where each marker is an inline object drawn by hand. String offsets
 * and field positions are the same numbers, and much of the code rests on that. A user edit is
 * copied into _docText, judged by applyEditRules against _last, the last accepted text, then
 * written back, restyled and reported. Buttons and handlers mostly start from _last and write
 * through the same minimal-difference routine. While _writing is set, the field's own change
 * signals are ignored.
 */
#include "app/block_editor/block_editor.h"

#include <algorithm>

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextObjectInterface>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media_views/attachment_view.h"
#include "app/compose/composer_aids.h"
#include "app/compose/composer_text.h"
#include "app/block_editor/doc_styles.h"
#include "app/spaces/markdown_lite.h"
#include "app/text/emote_text.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

namespace kestu {
namespace {

// The object type routes a character to the registered handler; the property on the same format
// carries the marker's code unit. Both lie in Qt's user ranges, so they do not collide with
// built-in ids.
constexpr int kMarkerObject = QTextFormat::UserObject + 81;
constexpr int kMarkerProperty = QTextFormat::UserProperty + 81;
// Editor text with its markers, for pasting into another block editor.
const QString kBlockTextMime = QStringLiteral("application/x-velk-block-text");

constexpr qreal kRowGap = 6;        // above and below an attachment row
constexpr qreal kCloseBox = 28;     // the attachment row's close button
constexpr qreal kMissingSize = 13;  // the name of an attachment not at hand

// Whether every character of [from, to) in the block has `format`.
bool formatHolds(const QTextBlock& block, int from, int to, const QTextCharFormat& format)
{
    // Ranges are half open and compared fragment by fragment. For [3, 5), a fragment covering 0 to
    // 3 is skipped because its end is not past 3, and one starting at 5 is skipped as well.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position();
        const int end = start + fragment.length();
        if (end <= from || start >= to)
            continue;
        if (fragment.charFormat() != format)
            return false;
    }
    // Reached when no overlapping fragment differs, and also when none overlaps at all.
    return true;
}

QChar markerAt(const QTextCharFormat& format)
{
    // A format without the property gives a null character, so code that walks blocks asks
    // isMarkerFormat first.
    return QChar(char16_t(format.property(kMarkerProperty).toInt()));
}

bool isMarkerFormat(const QTextFormat& format)
{
    // Both parts are needed: the type alone says which handler draws the object, but without the
    // property there is no marker to read back.
    return format.objectType() == kMarkerObject && format.hasProperty(kMarkerProperty);
}

}  // namespace

// --- drawing the markers ---

class BlockMarkers : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    // The editor is the QObject parent, so the handler outlives the field, which the editor's
    // destructor deletes by hand before its other children go.
    explicit BlockMarkers(BlockEditor* editor)
        : QObject(editor)
        , _editor(editor)
    {
    }

    QSizeF intrinsicSize(QTextDocument* doc, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int position,
                    const QTextFormat& format) override;

    // Where each marker was drawn last, by its position.
    QHash<int, QRectF> drawn;
    // The views of found attachments, by attachment id.
    std::map<std::uint64_t, std::unique_ptr<AttachmentView>> views;

    // Layout, drawing and taps all need the same view of an attachment, so it is built on first
    // request and kept by id. The returned pointer holds until setAttachments empties the map.
    AttachmentView* viewFor(const Attachment& attachment)
    {
        auto it = views.find(attachment.id());
        if (it == views.end()) {
            AttachmentViewArgs args;
            args.attachment = attachment;
            auto view = std::make_unique<AttachmentView>(args);
            view->setOnScreen(true);
            // A picture that arrives may change the row's height.
            QObject::connect(view.get(), &AttachmentPiece::changed, _editor, [editor = _editor] {
                // The refresh is queued for a later turn, so a view that reports a change while it
                // is being measured or painted does not start a layout inside the running one.
                editor->refreshMediaRows();
            });
            it = views.emplace(attachment.id(), std::move(view)).first;
        }
        return it->second.get();
    }

    int mediaIndexAt(const QTextBlock& block) const
    {
        int index = 0;
        for (QTextBlock b = block.previous(); b.isValid(); b = b.previous()) {
            const QTextBlock::iterator it = b.begin();
            if (!it.atEnd() && isMarkerFormat(it.fragment().charFormat()) &&
                markerAt(it.fragment().charFormat()) == QChar(marker::media))
                ++index;
        }
        return index;
    }

    // Numbers are not stored in the text; they are counted back over the unbroken run of numbered
    // lines directly above. Numbered, numbered, paragraph, numbered shows 1, 2, nothing, 1, and an
    // empty line breaks the run just as a paragraph does.
    int numberAt(const QTextBlock& block) const
    {
        int number = 1;
        for (QTextBlock b = block.previous(); b.isValid(); b = b.previous()) {
            const QTextBlock::iterator it = b.begin();
            if (it.atEnd() || !isMarkerFormat(it.fragment().charFormat()) ||
                markerAt(it.fragment().charFormat()) != QChar(marker::numbered))
                break;
            ++number;
        }
        return number;
    }

    // The quote bar: as high as a line of the quote's style.
    qreal quoteBarHeight(const QTextCharFormat& chars) const
    {
        const DocLineStyle style = docLineStyle(skinOf(_editor), DocKind::quote, _editor->_args.textStyle,
                                                DocStyleUse::editor);
        // With no size in the format and no line height in the style, this gives 16 * 1.2 = 19.2.
        return fontSizeOf(chars).value_or(16) * (style.lineHeight > 0 ? style.lineHeight : 1.2);
    }

    qreal lineWidth(QTextDocument* doc) const
    {
        // The root frame's margins are taken off because placeHeader puts the insets there. A text
        // width of 600 with side margins of 16 and no document margin gives 600 - 32 - 1 = 567.
        // The floor of 40 also covers a document that has no text width yet, which Qt reports as
        // -1.
        const QTextFrameFormat frame = doc->rootFrame()->frameFormat();
        return std::max<qreal>(40, doc->textWidth() - 2 * doc->documentMargin() - frame.leftMargin() -
                                       frame.rightMargin() - 1);
    }

private:
    BlockEditor* _editor;
};

// The layout asks this for the room each marker takes in its line. The font comes from the
// object's own format, so restyleLines must give the marker the line's style for the sizes to fit
// the text beside it.
QSizeF BlockMarkers::intrinsicSize(QTextDocument* doc, int position, const QTextFormat& format)
{
    const QTextCharFormat chars = format.toCharFormat();
    const QFontMetricsF metrics(chars.font());
    const qreal line = metrics.height();
    switch (kindOfMarker(QString(markerAt(chars)))) {
    // Baseline objects stand on the baseline: as high as the font's ascent,
    // so they make the line no taller than its text.
    case DocKind::h1:
    case DocKind::h2:
    case DocKind::h3:
        // No width: a heading's marker still takes up a position in the text, but the words start
        // at the line's edge.
        return {0, metrics.ascent()};
    case DocKind::bullet:
        return {22, metrics.ascent()};
    case DocKind::numbered:
        return {26, metrics.ascent()};
    case DocKind::check:
        // The icon is 20 wide and 20 high, so 6 are left before the text, and a small font cannot
        // make the line lower than the icon.
        return {26, std::max<qreal>(20, line)};
    case DocKind::quote:
        // The larger of the two, because drawObject cuts the bar to the object's height.
        return {15, std::max(line, quoteBarHeight(chars))};
    case DocKind::callout:
        return {28, std::max<qreal>(20, line)};
    case DocKind::divider:
        return {lineWidth(doc), 24};
    case DocKind::media: {
        const qreal width = lineWidth(doc);
        const QTextBlock block = doc->findBlock(position);
        const Attachment* found = _editor->attachmentFor(mediaIndexAt(block));
        // Room for the file name alone, scaled from the default font. A default height of 15 gives
        // 15 * 13 / 12 + 4 = 20.25, and 32.25 for the row once both gaps are added.
        qreal inner = QFontMetricsF(QFont()).height() * kMissingSize / 12 + 4;
        if (found) {
            // The view is measured with the row's width less the close button. drawObject and
            // tapMarker pass the same two sizes; if one of them differed, the picture or its tap
            // area would no longer match the room reserved here.
            const QSizeF size = viewFor(*found)->size(width - kCloseBox, _editor->window()->size());
            inner = std::max<qreal>(size.height(), 24);
        }
        return {width, inner + 2 * kRowGap};
    }
    case DocKind::paragraph:
        break;
    }
    return {0, line};
}

void BlockMarkers::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int position,
                              const QTextFormat& format)
{
    // Remembered for hit testing in the field. The rectangle is in document coordinates, so
    // markerUnder adds the scroll offsets before comparing. Entries are only added or replaced,
    // which is why markerUnder also checks what the text holds at that position.
    drawn.insert(position, rect);
    const KestuSkin& skin = skinOf(_editor);
    const QTextCharFormat chars = format.toCharFormat();
    const QChar m = markerAt(chars);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A foreground set by the text style wins; the skin's text colour is used only when the format
    // has no brush.
    const QColor ink = chars.foreground().style() != Qt::NoBrush ? chars.foreground().color() : skin.text;
    switch (kindOfMarker(QString(m))) {
    case DocKind::bullet:
    case DocKind::numbered: {
        // The number is counted at paint time, so a line added above changes the label on the next
        // repaint without any change to the text.
        const QString label = m == QChar(marker::bullet)
                                  ? QStringLiteral("•")
                                  : QString::number(numberAt(doc->findBlock(position))) + u'.';
        painter->setFont(chars.font());
        painter->setPen(ink);
        // Bullets and numbers are aligned to the baseline with the height of the ascent, so the
        // rectangle's bottom is the baseline the label has to stand on.
        painter->drawText(QPointF(rect.left(), rect.bottom()), label);
        break;
    }
    case DocKind::check: {
        const QRectF box(rect.left(), rect.center().y() - 10, 20, 20);
        const bool done = m == QChar(marker::checkDone);
        paintIcon(*painter, done ? Icons::checkBox : Icons::checkBoxOutlineBlank, box, 20,
                  done ? skin.accentText : skin.subtext);
        break;
    }
    case DocKind::quote: {
        const qreal height = std::min(rect.height(), quoteBarHeight(chars));
        painter->fillRect(QRectF(rect.left(), rect.center().y() - height / 2, 3, height), skin.accentText);
        break;
    }
    case DocKind::callout:
        paintIcon(*painter, Icons::info, QRectF(rect.left(), rect.center().y() - 10, 20, 20), 20, skin.accentText);
        break;
    case DocKind::divider:
        painter->fillRect(QRectF(rect.left(), rect.center().y() - 0.5, rect.width(), 1), skin.hairline);
        break;
    case DocKind::media: {
        // Takes off the gaps that intrinsicSize added above and below; tapMarker does the same to
        // find the row again.
        const QRectF row = rect.adjusted(0, kRowGap, 0, -kRowGap);
        const QTextBlock block = doc->findBlock(position);
        const int index = mediaIndexAt(block);
        const Attachment* found = _editor->attachmentFor(index);
        if (found) {
            AttachmentView* view = viewFor(*found);
            const QSizeF size = view->size(row.width() - kCloseBox, _editor->window()->size());
            view->paint(*painter, QRectF(row.topLeft(), size), skin);
        } else {
            QFont font = chars.font();
            font.setPixelSize(int(kMissingSize));
            font.setWeight(QFont::Normal);
            font.setItalic(false);
            painter->setFont(font);
            painter->setPen(skin.subtext);
            const QList<MediaRef>& refs = _editor->mediaRefs();
            // An index past the end of the list leaves the name empty, and the row then shows the
            // clip sign alone.
            const QString name = index < refs.size() ? refs[index].name : QString();
            const QRectF textBox = row.adjusted(0, 0, -kCloseBox, 0);
            painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetricsF(font).elidedText(QStringLiteral("📎 ") + name, Qt::ElideRight,
                                                             textBox.width()));
        }
        // The button fills the last 28 of the row's width, the strip that tapMarker treats as a
        // removal.
        const QRectF close(row.right() - kCloseBox, row.center().y() - kCloseBox / 2, kCloseBox, kCloseBox);
        paintIcon(*painter, Icons::close, close, 18, skin.subtext);
        break;
    }
    // Headings and paragraphs have nothing to paint; a heading shows by its type size alone.
    default:
        break;
    }
    // Gives the layout its painter back without the font, pen and render hint set above, which
    // would otherwise leak into the text drawn next.
    painter->restore();
}

// --- the field ---

class BlockField : public QTextEdit {
public:
    explicit BlockField(BlockEditor* editor)
        : QTextEdit(editor)
        , _editor(editor)
    {
    }

protected:
    bool event(QEvent* event) override
    {
        // The type is read before the base class handles the event, and the selection counts as
        // valid from that moment, because the caret signals sent during handling already depend on
        // it. Changes that arrive by other events are settled by the timer that
        // fieldContentsChanged starts.
        const QEvent::Type type = event->type();
        const bool edits = type == QEvent::KeyPress || type == QEvent::InputMethod || type == QEvent::Drop ||
                           type == QEvent::MouseButtonRelease || type == QEvent::ContextMenu;
        if (edits || type == QEvent::MouseButtonPress)
            _editor->_selectionValid = true;
        const bool result = QTextEdit::event(event);
        // The rules run once the field is done with the user's edit, never
        // inside one (queries of the input method come in mid-edit).
        if (edits)
            _editor->flush();
        return result;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Tab is text here, so Shift+Tab is the keyboard's way back out of the field. It can
        // arrive as Backtab or as Tab with Shift held, and both are taken. Tab with Ctrl or Alt
        // goes on to the base class.
        if (event->key() == Qt::Key_Backtab ||
            (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier))) {
            focusNextPrevChild(false);
            return;
        }
        if (event->key() == Qt::Key_Tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            _editor->tabPressed();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }

    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Tab) {
            event->accept();
            return;
        }
        QTextEdit::keyReleaseEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Markers are tried first: a press one of them takes never reaches the field, so ticking a
        // box does not move the caret. Other mouse buttons keep their usual meaning.
        if (event->button() == Qt::LeftButton && tapMarker(event->position()))
            return;
        QTextEdit::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        QTextEdit::mouseMoveEvent(event);
        // Set after the base handler so that this shape is the one that stays.
        viewport()->setCursor(markerUnder(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // Once the field has been focused its caret counts as a real place; until then the bar's
        // actions work at the end of the text.
        _editor->_selectionValid = true;
        QTextEdit::focusInEvent(event);
        _editor->updateBar();
    }

    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints first and the hint goes on top. A lone marker already makes the
        // document non-empty, so the hint is not drawn over a bullet or a checkbox.
        QTextEdit::paintEvent(event);
        // The hint stands where the first character will, below a header too.
        if (!document()->isEmpty() || _editor->_hint.isEmpty())
            return;
        QPainter painter(viewport());
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        // On the baseline of the empty first line.
        const QRect at = cursorRect(QTextCursor(document()));
        const QFontMetricsF metrics(font());
        // Used only while the first block has no laid-out line. Otherwise the line's own ascent is
        // taken, since a proportional line height moves the baseline away from the plain font
        // metrics.
        qreal baseline = at.top() + metrics.ascent();
        const QTextBlock first = document()->firstBlock();
        if (const QTextLayout* layout = first.layout(); layout && layout->lineCount() > 0) {
            const QRectF block = document()->documentLayout()->blockBoundingRect(first);
            const QTextLine line = layout->lineAt(0);
            // Layout positions are in document coordinates, so the scroll value comes off. A block
            // top of 60, a line at 0, an ascent of 18 and a scroll of 20 put the baseline at 58.
            baseline = block.top() + line.y() + line.ascent() - verticalScrollBar()->value();
        }
        const qreal width = std::max(0, viewport()->width() - at.left());
        painter.drawText(QPointF(at.left(), baseline), metrics.elidedText(_editor->_hint, Qt::ElideRight, width));
    }

    void resizeEvent(QResizeEvent* event) override
    {
        // The new viewport size must be in place first: placeHeader measures the header against
        // it, and the attachment rows are sized from the text width that follows from it.
        QTextEdit::resizeEvent(event);
        _editor->placeHeader();
        _editor->refreshMediaRows();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QTextEdit::focusOutEvent(event);
        _editor->updateBar();
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu* menu = createStandardContextMenu(event->pos());
        const QTextCursor cursor = textCursor();
        // A scratch copy of the text and selection, shared by the menu items and the callback. An
        // item changes this copy, and the callback then hands the result to applyWrapped. The weak
        // pointer covers an editor that closes while the menu is open.
        auto input = std::make_shared<EmoteTextController>();
        input->setValue(_editor->editorText(), cursor.anchor(), cursor.position());
        const QList<QAction*> formats = textFormatItems(menu, *input, [editor = QPointer<BlockEditor>(_editor), input] {
            if (editor)
                editor->applyWrapped(input->text(), input->selectionBase(), input->selectionExtent());
        });
        if (!formats.isEmpty()) {
            menu->addSeparator();
            menu->addActions(formats);
        }
        menu->exec(event->globalPos());
        delete menu;
    }

    QMimeData* createMimeDataFromSelection() const override
    {
        const QTextCursor cursor = textCursor();
        // Read through documentText because the cursor's own text would give object replacement
        // characters where the markers are.
        const QString text = _editor->documentText(cursor.selectionStart(), cursor.selectionEnd());
        auto* data = new QMimeData;
        data->setData(kBlockTextMime, text.toUtf8());
        // Other programs get the words without markers: a bulleted "milk" is copied as plain
        // "milk", while another block editor reads the first form and keeps the bullet.
        QString plain;
        plain.reserve(text.size());
        for (QChar c : text)
            if (!isMarkerChar(c))
                plain.append(c);
        data->setText(plain);
        return data;
    }

    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        return source->hasFormat(kBlockTextMime) || source->hasText();
    }

    void insertFromMimeData(const QMimeData* source) override
    {
        // The form with markers is preferred, so line kinds survive a copy between editors; any
        // other source comes in as plain text.
        const QString text = source->hasFormat(kBlockTextMime) ? QString::fromUtf8(source->data(kBlockTextMime))
                                                               : source->text();
        QTextCursor cursor = textCursor();
        if (cursor.hasSelection())
            cursor.removeSelectedText();
        // Markers come in as the characters they are; the rules that follow
        // put them in place and draw them.
        cursor.insertText(text);
        setTextCursor(cursor);
        // Settles the paste at once. If it came from a key press, the flush at the end of event()
        // then finds nothing pending.
        _editor->flush();
    }

private:
    // Gives the position of the checkbox or attachment marker under a viewport point, or -1. The
    // marker is its block's first character, so the block's start is the key into the drawn
    // rectangles. Bullets, quotes and the other kinds do not react to taps and give -1 as well.
    int markerUnder(QPointF point) const
    {
        const QPointF doc = point + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int position = cursorForPosition(point.toPoint()).block().position();
        const auto it = _editor->_markers->drawn.constFind(position);
        if (it == _editor->_markers->drawn.constEnd() || !it->contains(doc))
            return -1;
        const QString text = _editor->editorText();
        if (position >= text.size())
            return -1;
        const DocKind kind = kindOfMarker(QStringView(text).sliced(position, 1));
        if (kind != DocKind::check && kind != DocKind::media)
            return -1;
        return position;
    }

    // Returns true when the press is used up. A checkbox toggles, the right end of an attachment
    // row removes it, and the rest of the row goes to the attachment's view. If that view
    // declines, the press falls through to the field.
    bool tapMarker(QPointF point)
    {
        const int position = markerUnder(point);
        if (position < 0)
            return false;
        const QPointF doc = point + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const QRectF rect = _editor->_markers->drawn.value(position);
        const QString& text = _editor->editorText();
        if (kindOfMarker(QStringView(text).sliced(position, 1)) == DocKind::check) {
            _editor->toggleCheck(position);
            return true;
        }
        const QRectF row = rect.adjusted(0, kRowGap, 0, -kRowGap);
        // Only x is tested, so the strip works over the row's full height: with the right edge at
        // 500, a press at 472 or beyond removes the attachment.
        if (doc.x() >= row.right() - kCloseBox) {
            _editor->removeMedia(position);
            return true;
        }
        const int index = _editor->_markers->mediaIndexAt(document()->findBlock(position));
        if (const Attachment* found = _editor->attachmentFor(index)) {
            AttachmentView* view = _editor->_markers->viewFor(*found);
            // The view gets the size it was painted with and a point relative to the row's corner,
            // so its own hit testing lines up with the picture.
            const QSizeF size = view->size(row.width() - kCloseBox, window()->size());
            return view->tap(doc - row.topLeft(), size, this);
        }
        // An attachment not at hand has nothing to open, but the press is still taken and the
        // caret stays where it was.
        return true;
    }

    BlockEditor* _editor;
};

// --- the bar's buttons ---

namespace {

// A round bar button that draws its label if it has one and its icon otherwise. The colour is a
// function called at each paint, so a repaint is enough to follow the skin or the kind of line at
// the caret.
class BarButton : public Pressable {
public:
    BarButton(QWidget* parent, std::function<QColor()> tint, Icon icon, QString label = {})
        : Pressable(parent)
        , _tint(std::move(tint))
        , _icon(icon)
        , _label(std::move(label))
    {
        // A press must leave the focus in the field; with barWhenFocused set, a button that took
        // it would hide the very bar it sits on.
        setFocusPolicy(Qt::NoFocus);
        setCircle(true);
        setFixedSize(_label.isEmpty() ? QSize(36, 36) : QSize(40, 40));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A button the strip shows only in part stays blank until it is
        // scrolled into view whole.
        if (QWidget* view = parentWidget() ? parentWidget()->parentWidget() : nullptr) {
            // The parent is the strip and the strip's parent is the scroll area's viewport, so
            // mapping into the grandparent tells which part of the button is in sight.
            const QRect shown(mapTo(view, QPoint(0, 0)), size());
            if (!view->rect().contains(shown))
                return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = _tint();
        if (_label.isEmpty()) {
            paintIcon(painter, _icon, QRectF(rect()), 22, colour);
            return;
        }
        QFont font = this->font();
        font.setPixelSize(14);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(rect(), Qt::AlignCenter, _label);
    }

private:
    std::function<QColor()> _tint;
    Icon _icon;
    QString _label;
};

}  // namespace

// Builds the strip from a table of buttons, then adds attach and link only if the editor was given
// handlers for them. The editor's arguments must therefore be set before the bar is made; handlers
// added later get no button.
BlockEditorBar::BlockEditorBar(BlockEditor* editor)
    : QWidget(editor)
    , _editor(editor)
{
    followSkin(this);
    setObjectName(QStringLiteral("blockEditorBar"));
    auto* outer = new QHBoxLayout(this);
    // The one pixel at the top stays free for the hairline that paintEvent draws.
    outer->setContentsMargins(0, 1, 0, 0);
    _row = new QScrollArea(this);
    _row->setFrameShape(QFrame::NoFrame);
    _row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _row->setWidgetResizable(true);
    _row->viewport()->setAutoFillBackground(false);
    // Wheel events arrive at the viewport, so that is where the filter has to sit to turn them
    // into sideways scrolling.
    _row->viewport()->installEventFilter(this);
    // Buttons that come whole into view are drawn anew.
    connect(_row->horizontalScrollBar(), &QScrollBar::valueChanged, this, &BlockEditorBar::refresh);
    outer->addWidget(_row);

    auto* strip = new QWidget(_row);
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    // A weak pointer: the button actions and tints test it, so they do nothing once the editor is
    // gone.
    QPointer<BlockEditor> target = editor;
    const auto text = [this] { return skinOf(this).text; };
    // Makes a colour function for one kind of line. It compares with the caret's kind when
    // painting, so the highlight moves only when refresh() repaints the buttons.
    const auto tint = [this, target](DocKind kind) {
        return [this, target, kind] {
            const KestuSkin& skin = skinOf(this);
            return target && target->caretKind() == kind ? skin.accentText : skin.text;
        };
    };
    struct Spec {
        // Serves as the button's object name, by which the tooltips below find it; the two
        // spellings must agree or the button gets no tooltip.
        const char* key;
        Icon icon;
        QString label;
        std::function<QColor()> tint;
        std::function<void()> act;
    };
    // The order here is the order in the strip. Inline marks go to format() with the characters
    // that wrap the words; kinds of line go to turn().
    const std::vector<Spec> specs = {
        {"formatBold", Icons::formatBold, {}, text, [target] { if (target) target->format(QStringLiteral("**")); }},
        {"formatItalic", Icons::formatItalic, {}, text, [target] { if (target) target->format(QStringLiteral("*")); }},
        {"formatStrike", Icons::formatStrikethrough, {}, text,
         [target] { if (target) target->format(QStringLiteral("~~")); }},
        {"formatSpoiler", Icons::visibilityOff, {}, text, [target] { if (target) target->format(QStringLiteral("||")); }},
        {"formatCode", Icons::code, {}, text, [target] { if (target) target->format(QStringLiteral("`")); }},
        {"docBlockH1", {}, QStringLiteral("H1"), tint(DocKind::h1), [target] { if (target) target->turn(DocKind::h1); }},
        {"docBlockH2", {}, QStringLiteral("H2"), tint(DocKind::h2), [target] { if (target) target->turn(DocKind::h2); }},
        {"docBlockH3", {}, QStringLiteral("H3"), tint(DocKind::h3), [target] { if (target) target->turn(DocKind::h3); }},
        {"docBlockBullet", Icons::formatListBulleted, {}, tint(DocKind::bullet),
         [target] { if (target) target->turn(DocKind::bullet); }},
        {"docBlockNumbered", Icons::formatListNumbered, {}, tint(DocKind::numbered),
         [target] { if (target) target->turn(DocKind::numbered); }},
        {"docBlockCheck", Icons::checkBox, {}, tint(DocKind::check),
         [target] { if (target) target->turn(DocKind::check); }},
        {"docBlockQuote", Icons::formatQuote, {}, tint(DocKind::quote),
         [target] { if (target) target->turn(DocKind::quote); }},
        {"docBlockCallout", Icons::info, {}, tint(DocKind::callout),
         [target] { if (target) target->turn(DocKind::callout); }},
        {"docBlockDivider", Icons::horizontalRule, {}, text,
         [target] { if (target) target->turn(DocKind::divider); }},
    };
    for (const Spec& spec : specs) {
        auto* button = new BarButton(strip, spec.tint, spec.icon, spec.label);
        button->setObjectName(QString::fromLatin1(spec.key));
        button->setOnTap(spec.act);
        row->addWidget(button);
    }
    if (editor->_args.onAttach) {
        auto* button = new BarButton(strip, text, Icons::attachFile);
        button->setObjectName(QStringLiteral("docBlockMedia"));
        button->setOnTap([target] {
            if (target)
                target->attach();
        });
        row->addWidget(button);
        _attachButton = button;
        // The spinner sits next to the attach button, and refresh() shows one or the other. Both
        // pointers are set together, so testing the button is enough there.
        auto* busy = new QWidget(strip);
        busy->setObjectName(QStringLiteral("docBlockMediaBusy"));
        auto* busyLayout = new QHBoxLayout(busy);
        busyLayout->setContentsMargins(12, 12, 12, 12);
        busyLayout->addWidget(new Spinner(18, busy));
        busy->hide();
        row->addWidget(busy);
        _attachBusy = busy;
    }
    if (editor->_args.onLink) {
        auto* button = new BarButton(strip, text, Icons::link);
        button->setObjectName(QStringLiteral("docBlockLink"));
        button->setOnTap([target] {
            if (target)
                target->link();
        });
        row->addWidget(button);
    }
    row->addStretch(1);
    _row->setWidget(strip);
    setFixedHeight(45);
    onLanguageChange(this, [strip] {
        const AppLocalizations& s = appStrings();
        const std::pair<const char*, QString> tips[] = {
            {"formatBold", s.formatBold()},         {"formatItalic", s.formatItalic()},
            {"formatStrike", s.formatStrike()},     {"formatSpoiler", s.formatSpoiler()},
            {"formatCode", s.formatCode()},         {"docBlockH1", s.docBlockH1()},
            {"docBlockH2", s.docBlockH2()},         {"docBlockH3", s.docBlockH3()},
            {"docBlockBullet", s.docBlockBullet()}, {"docBlockNumbered", s.docBlockNumbered()},
            {"docBlockCheck", s.docBlockCheck()},   {"docBlockQuote", s.docBlockQuote()},
            {"docBlockCallout", s.docBlockCallout()}, {"docBlockDivider", s.docBlockDivider()},
            {"docBlockMedia", s.docBlockMedia()},   {"docBlockLink", s.docBlockLink()},
        };
        // Attach and link may not have been built; the lookup then gives null and the tip is
        // passed over.
        for (const auto& [key, tip] : tips)
            if (QWidget* button = strip->findChild<QWidget*>(QString::fromLatin1(key)))
                button->setToolTip(tip);
    });
}

int BlockEditorBar::scrollOffset() const { return _row->horizontalScrollBar()->value(); }
int BlockEditorBar::scrollMaximum() const { return _row->horizontalScrollBar()->maximum(); }

void BlockEditorBar::refresh()
{
    if (_attachButton) {
        _attachButton->setVisible(!_editor->attaching());
        _attachBusy->setVisible(_editor->attaching());
    }
    _row->widget()->update();
    // Repaints the buttons as well as the strip, since their tint and whether they are drawn at
    // all depend on the caret and the scroll position.
    for (QWidget* child : _row->widget()->findChildren<QWidget*>())
        child->update();
}

void BlockEditorBar::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), skin.panel);
    painter.fillRect(QRect(0, 0, width(), 1), skin.hairline);
}

// Turns the vertical wheel into horizontal scrolling. A turn of -120 moves a left-to-right strip
// 120 further right; in a right-to-left layout the sign is flipped. Returning true keeps the
// viewport from handling the wheel a second time.
bool BlockEditorBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _row->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = _row->horizontalScrollBar();
        const int dy = wheel->angleDelta().y();
        if (dy != 0 && bar->maximum() != 0) {
            const int step = layoutDirection() == Qt::RightToLeft ? dy : -dy;
            bar->setValue(bar->value() + step);
            wheel->accept();
            return true;
        }
        // Nothing to scroll: the document behind may take it.
        wheel->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- the editor ---

BlockEditor::BlockEditor(BlockEditorArgs args, QWidget* parent)
    : QWidget(parent)
    , _args(std::move(args))
{
    // The order of the steps below matters: the marker handler is registered before the first text
    // goes in, the text is loaded before the change signals are connected, and the bar exists
    // before the layout that places it and before updateBar.
    followSkin(this);
    auto* field = new BlockField(this);
    _field = field;
    _field->setObjectName(QStringLiteral("blockEditorField"));
    _field->setAcceptRichText(false);
    // The document keeps no history of its own, so restyling and rewrites by the rules leave no
    // undo steps behind.
    _field->setUndoRedoEnabled(false);
    _field->setFrameShape(QFrame::NoFrame);
    _field->setCursorWidth(2);
    _field->setTabChangesFocus(false);
    _field->setLineWrapMode(QTextEdit::WidgetWidth);
    _field->viewport()->setAutoFillBackground(false);
    _field->setAutoFillBackground(false);
    // The space around the text comes from the insets alone, as frame margins in the scrolling
    // arrangement and as layout margins in the growing one.
    _field->document()->setDocumentMargin(0);
    _markers = new BlockMarkers(this);
    // Without a handler for this type the layout would have no size for the markers and nothing to
    // draw them with.
    _field->document()->documentLayout()->registerHandler(kMarkerObject, _markers);

    // Text and media list come as a pair: the nth attachment marker in the text stands for the nth
    // entry in the list.
    const EditorText start = editorTextOf(_args.initialText, _args.preserveBlankLines);
    _last = start.text;
    _mediaRefs = start.mediaRefs;
    loadDocument();

    connect(_field->document(), &QTextDocument::contentsChange, this, &BlockEditor::fieldContentsChanged);
    connect(_field, &QTextEdit::cursorPositionChanged, this, [this] {
        // Caret moves made by the editor itself are left alone; the routines that write place the
        // caret and refresh the bar themselves.
        if (_writing || _closing)
            return;
        keepCaretPastMarker();
        updateBar();
        ensureCaretVisible();
    });

    // The slot is what a layout places, while the bar inside it is shown and hidden. A custom
    // builder can thus put it anywhere and need not follow the bar's state.
    _barSlot = new QWidget(this);
    _barSlot->setObjectName(QStringLiteral("blockEditorBarSlot"));
    auto* slotLayout = new QVBoxLayout(_barSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    _bar = new BlockEditorBar(this);
    slotLayout->addWidget(_bar);

    buildLayout(_field);

    onSkinChange(this, [this] {
        QPalette palette = _field->palette();
        const KestuSkin& skin = skinOf(this);
        // Every run carries its own colour; the field's text colour is the caret's.
        palette.setColor(QPalette::Text, skin.accentText);
        QColor hint = skin.subtext;
        if (_args.textStyle && _args.textStyle->hasProperty(QTextFormat::ForegroundBrush)) {
            hint = _args.textStyle->foreground().color();
            hint.setAlphaF(hint.alphaF() * 0.6f);
        }
        palette.setColor(QPalette::PlaceholderText, hint);
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Highlight, skin.accent);
        palette.setColor(QPalette::HighlightedText, skin.onPrimary());
        _field->setPalette(palette);
        // The hint and an empty line take the paragraph's type.
        const QTextCharFormat paragraph =
            docLineStyle(skin, DocKind::paragraph, _args.textStyle, DocStyleUse::editor).format;
        // What the paragraph style sets is kept, and anything it leaves open is filled from the
        // widget's font.
        _field->setFont(paragraph.font().resolve(font()));
        // Colours are written into the character formats, so a new palette alone would leave the
        // existing text in the old ones.
        restyleAll();
    });
    onLanguageChange(this, [this] {
        _hint = appStrings().docStartTyping();
        _field->viewport()->update();
    });
    updateBar();
}

BlockEditor::~BlockEditor()
{
    // The field goes first, while everything it calls back into still
    // stands; whatever it reports on its way out is dropped.
    _closing = true;
    // Unregistered before the field is deleted, so the layout cannot call the handler while it is
    // torn down.
    _field->document()->documentLayout()->unregisterHandler(kMarkerObject, _markers);
    delete _field;
    _field = nullptr;
}

// Chooses one of three arrangements: a builder that places the field and bar slot itself, a field
// that scrolls with the header inside it, or a field that grows to its full height within someone
// else's scrolling view.
void BlockEditor::buildLayout(QWidget* fieldHost)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_args.builder) {
        _field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The builder gets the field and the slot and returns the widget that holds them. Neither
        // header nor insets are applied in this case.
        layout->addWidget(_args.builder(fieldHost, _barSlot), 1);
        return;
    }
    if (_args.scrollable) {
        // The field scrolls itself, so a long page is laid out and drawn only
        // as far as it is seen; the header rides above the text inside it.
        _field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        if (_args.header) {
            // As a child of the viewport the header lies over the text area; placeHeader keeps the
            // text clear of it with a top margin.
            _args.header->setParent(_field->viewport());
            _args.header->show();
            // A header that grows (a title taking a second line) moves the text down.
            _args.header->installEventFilter(this);
        }
        connect(_field->verticalScrollBar(), &QScrollBar::valueChanged, this, &BlockEditor::placeHeader);
        layout->addWidget(_field, 1);
        layout->addWidget(_barSlot);
        placeHeader();
        return;
    }
    _field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // This field shows no scroll bars, so its height has to follow the document or the last lines
    // would be cut off.
    connect(_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &BlockEditor::fitFieldHeight);

    // Taps in the area that the field does not take put the caret at the end.
    class Area : public QWidget {
    public:
        Area(BlockEditor* editor, QWidget* parent)
            : QWidget(parent)
            , _editor(editor)
        {
        }

    protected:
        void mousePressEvent(QMouseEvent*) override { _editor->tapBelow(); }

    private:
        BlockEditor* _editor;
    };
    auto* area = new Area(this, this);
    area->setObjectName(QStringLiteral("blockEditorArea"));
    auto* column = new QVBoxLayout(area);
    // Here the insets are layout margins around the header and field, and the document's frame
    // margins stay untouched.
    column->setContentsMargins(_args.insets);
    column->setSpacing(0);
    if (_args.header)
        column->addWidget(_args.header);
    column->addWidget(_field);
    layout->addWidget(area);
    layout->addWidget(_barSlot);
    fitFieldHeight();
}

bool BlockEditor::eventFilter(QObject* watched, QEvent* event)
{
    // A layout request is the sign that the header's wanted size may have changed, so it is
    // measured again.
    if (watched == _args.header && event->type() == QEvent::LayoutRequest)
        placeHeader();
    return QWidget::eventFilter(watched, event);
}

// Puts the header above the text and reserves its height as the root frame's top margin. With a
// top inset of 16 and a header 80 high the text starts at 96, and scrolled by 30 the header sits
// at y = -14. It does nothing in the other two arrangements.
void BlockEditor::placeHeader()
{
    if (_closing)
        return;
    if (!_args.scrollable || _args.builder)
        return;
    const QMargins& insets = _args.insets;
    qreal headerHeight = 0;
    if (QWidget* header = _args.header) {
        const int width = std::max(0, _field->viewport()->width() - insets.left() - insets.right());
        // A title that wraps gets taller as the field narrows, so the height is asked for at the
        // width just computed.
        const int wanted = header->hasHeightForWidth() ? header->heightForWidth(width) : header->sizeHint().height();
        const int height = std::clamp(wanted, header->minimumHeight(), header->maximumHeight());
        header->setGeometry(insets.left(), insets.top() - _field->verticalScrollBar()->value(), width, height);
        headerHeight = height;
    }
    QTextFrame* root = _field->document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    const qreal top = insets.top() + headerHeight;
    // A new frame format lays the whole document out again, and this runs on each scroll step, so
    // it is set only when a margin has changed.
    if (format.topMargin() != top || format.leftMargin() != insets.left() || format.rightMargin() != insets.right() ||
        format.bottomMargin() != insets.bottom()) {
        format.setTopMargin(top);
        format.setLeftMargin(insets.left());
        format.setRightMargin(insets.right());
        format.setBottomMargin(insets.bottom());
        // The flag is saved and put back rather than cleared, so that a call made during a larger
        // write leaves that write guarded.
        const bool wasWriting = _writing;
        _writing = true;
        root->setFrameFormat(format);
        _writing = wasWriting;
    }
}

void BlockEditor::fitFieldHeight()
{
    if (_closing)
        return;
    if (_args.builder)
        return;
    // The minimum is counted in paragraph lines at 1.45 times the font height. A height of 20 and
    // minLines of 3 give 29 * 3 = 87, and a minLines of zero counts as one line.
    const qreal line = QFontMetricsF(docLineStyle(skinOf(this), DocKind::paragraph, _args.textStyle,
                                                  DocStyleUse::editor)
                                         .format.font())
                           .height() *
                       1.45;
    const int minimum = _args.scrollable ? int(line) : int(line * std::max(1, _args.minLines));
    const int height = int(std::ceil(_field->document()->size().height())) + 2;
    _field->setFixedHeight(std::max(minimum, height));
}

// Fills the field from _last. insertEditorText does not touch _docText, and the change signal is
// ignored while _writing is set, so the mirror is set by hand before restyling.
void BlockEditor::loadDocument()
{
    _writing = true;
    QTextDocument* doc = _field->document();
    doc->clear();
    _docText.clear();
    insertEditorText(0, _last);
    _docText = _last;
    restyleAll();
    _writing = false;
}

// Reads [from, to) back as editor text: objects become their markers and block breaks become
// newlines. A bulleted "milk" followed by "eggs" is 1 + 4 + 1 + 4 = 10 characters in both forms,
// which is what keeps positions and offsets equal. An empty or reversed range gives an empty
// string.
QString BlockEditor::documentText(int from, int to) const
{
    QString out;
    if (to <= from)
        return out;
    out.reserve(to - from);
    const QTextDocument* doc = _field->document();
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position();
            const int end = start + fragment.length();
            if (end <= from || start >= to)
                continue;
            const QString text = fragment.text();
            const int a = std::max(start, from) - start;
            const int b = std::min(end, to) - start;
            if (isMarkerFormat(fragment.charFormat())) {
                const QChar m = markerAt(fragment.charFormat());
                // Text typed right beside a marker can take over its format, so only the object
                // character itself is turned into the marker and other characters pass through
                // unchanged.
                for (int i = a; i < b; ++i)
                    out.append(text[i] == QChar::ObjectReplacementCharacter ? m : text[i]);
            } else {
                out.append(QStringView(text).sliced(a, b - a));
            }
        }
        // A block's length counts its closing separator. The last block has one too, but it is not
        // part of the text, hence the test for a following block.
        const int separator = block.position() + block.length() - 1;
        if (separator >= from && separator < to && block.next().isValid())
            out.append(u'\n');
    }
    return out;
}

// The reverse of documentText: each newline becomes a block, each marker one object character, and
// the text between goes in as whole runs. It only inserts; the caller sets _writing, updates
// _docText and restyles.
void BlockEditor::insertEditorText(int at, QStringView text)
{
    QTextCursor cursor(_field->document());
    cursor.setPosition(at);
    QTextCharFormat plain;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype j = i;
        while (j < n && text[j] != u'\n' && !isMarkerChar(text[j]))
            ++j;
        if (j > i)
            cursor.insertText(text.sliced(i, j - i).toString(), plain);
        if (j >= n)
            break;
        if (text[j] == u'\n') {
            cursor.insertBlock();
        } else {
            QTextCharFormat object;
            object.setObjectType(kMarkerObject);
            object.setProperty(kMarkerProperty, int(text[j].unicode()));
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
        }
        i = j + 1;
    }
}

// Brings _docText in line with the field after an edit by reading only the changed stretch, then
// leaves the rules for flush(). They cannot run here, since the field is still in the middle of
// its change.
void BlockEditor::fieldContentsChanged(int position, int removed, int added)
{
    if (_writing || _closing)
        return;
    // Qt counts the final block separator as a character; the string has none.
    const int docLength = _field->document()->characterCount() - 1;
    const int old = int(_docText.size());
    // Qt may report one character more on both sides (a change of the first
    // block); the lengths tell what really went.
    position = std::clamp(position, 0, old);
    removed = std::clamp(removed, 0, old - position);
    // Derived from the lengths instead of taken from the signal. With 10 characters and one typed
    // at the start, a report of 11 removed and 12 added becomes 10 removed and 11 - (10 - 10) = 11
    // added.
    added = docLength - (old - removed);
    // The reported numbers do not add up with the real length, so the whole text is read again and
    // counts as changed.
    if (added < 0) {
        _docText = documentText(0, docLength);
        position = 0;
        added = docLength;
    } else {
        const QString inserted = documentText(position, position + added);
        _docText = _docText.first(position) + inserted + _docText.sliced(position + removed);
    }
    const QStringView inserted = QStringView(_docText).sliced(position, added);
    if (std::any_of(inserted.begin(), inserted.end(), [](QChar c) { return isMarkerChar(c); })) {
        // documentText gives the same character for a drawn marker and for one pasted as text, so
        // a stretch holding either is noted and written again as objects. Several edits before one
        // flush widen the range.
        _pendingFrom = _pendingFrom < 0 ? position : std::min(_pendingFrom, position);
        _pendingTo = std::max(_pendingTo, position + added);
    }
    if (!_pending) {
        // One timer covers a burst of changes. Often event() flushes before it fires, and the late
        // call returns because nothing is pending.
        _pending = true;
        QTimer::singleShot(0, this, &BlockEditor::flush);
    }
}

// Runs the rules over what the user did since _last. Without an outcome the field and _last stay
// as they are, and the noted marker range is dropped so that it cannot leak into a later edit.
void BlockEditor::flush()
{
    if (_closing)
        return;
    if (!_pending || _writing)
        return;
    _pending = false;
    const QString next = _docText;
    const std::optional<ChangeOutcome> outcome = applyEditRules(_last, next, extent(), _mediaRefs);
    if (!outcome) {
        _pendingFrom = _pendingTo = -1;
        return;
    }
    accept(*outcome);
}

void BlockEditor::accept(const ChangeOutcome& outcome)
{
    // Taken and cleared before anything is written, so the range applies to this write alone.
    const int from = _pendingFrom;
    const int to = _pendingTo;
    _pendingFrom = _pendingTo = -1;
    const QString before = _last;
    // The document is rewritten when the rules changed the text or when raw markers must become
    // objects, even if the text is equal. Only then is the caret set; otherwise the field's caret
    // is already right.
    if (outcome.replace || from >= 0) {
        writeDocument(outcome.edit.text, from, to);
        _last = outcome.edit.text;
        restyleChanged(before, _last);
        setCaret(outcome.edit.caret);
    } else {
        // The field holds exactly this already.
        _last = outcome.edit.text;
        restyleChanged(before, _last);
    }
    touched();
}

// Writes and restyles only. Callers place the caret and call touched() afterwards, since the right
// caret depends on the action.
void BlockEditor::commit(const QString& text)
{
    const QString before = _last;
    writeDocument(text);
    _last = text;
    restyleChanged(before, text);
}

void BlockEditor::restyleChanged(const QString& before, const QString& after)
{
    const int shorter = int(std::min(before.size(), after.size()));
    int p = 0;
    while (p < shorter && before[p] == after[p])
        ++p;
    int s = 0;
    // The limit keeps the two parts from overlapping: "aa" becoming "aaa" has a common start of 2,
    // which leaves nothing for the end.
    while (s < shorter - p && before[before.size() - 1 - s] == after[after.size() - 1 - s])
        ++s;
    if (p == after.size() - s && p == before.size() - s)
        return;
    const int firstLine = int(std::count(after.begin(), after.begin() + p, u'\n'));
    const int lastLine = int(std::count(after.begin(), after.begin() + (after.size() - s), u'\n'));
    restyleLines(firstLine, lastLine);
}

// Replaces only the stretch where the field differs from the target, so formats and layout
// elsewhere survive. "cat" to "cart" has a common start of 2 and end of 1: nothing is removed and
// "r" goes in at 2.
void BlockEditor::writeDocument(const QString& target, int forceFrom, int forceTo)
{
    const QString& shown = _docText;
    const int limit = int(std::min(shown.size(), target.size()));
    int p = 0;
    while (p < limit && shown[p] == target[p])
        ++p;
    int s = 0;
    while (s < limit - p && shown[shown.size() - 1 - s] == target[target.size() - 1 - s])
        ++s;
    if (forceFrom >= 0) {
        // Stray markers that came in as text are written again as markers.
        p = std::min(p, forceFrom);
        // The common end may not reach into the forced range or cross the start. In 10 characters
        // with 4 to 6 forced, both parts are at most 4, so 4 to 6 is rewritten even where the text
        // is equal.
        s = std::min({s, std::max(0, int(shown.size()) - forceTo), int(target.size()) - p, int(shown.size()) - p});
    }
    if (p == int(shown.size()) - s && p == int(target.size()) - s)
        return;
    const bool wasWriting = _writing;
    _writing = true;
    QTextCursor cursor(_field->document());
    // Removal and insertion form one edit, so the document is laid out once, after both.
    cursor.beginEditBlock();
    cursor.setPosition(p);
    cursor.setPosition(int(shown.size()) - s, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    insertEditorText(p, QStringView(target).sliced(p, target.size() - s - p));
    cursor.endEditBlock();
    // fieldContentsChanged ignored this write, so the mirror is updated here, and only after the
    // lengths taken from it above are no longer needed.
    _docText = target;
    _writing = wasWriting;
}

// Sets the formats of lines fromLine to toLine, both included, and changes no characters. Each
// line takes its kind from its first character, then gets a block format, a marker object and one
// format per markdown run.
void BlockEditor::restyleLines(int fromLine, int toLine)
{
    QTextDocument* doc = _field->document();
    const KestuSkin& skin = skinOf(this);
    QColor markColour = skin.subtext;
    if (_args.textStyle && _args.textStyle->hasProperty(QTextFormat::ForegroundBrush)) {
        markColour = _args.textStyle->foreground().color();
        // With a text style of its own, the marks are that colour at half its opacity, so they
        // stay dimmer than the words.
        markColour.setAlphaF(markColour.alphaF() * 0.5f);
    }
    const bool wasWriting = _writing;
    _writing = true;
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    QTextBlock block = doc->findBlockByNumber(fromLine);
    for (int line = fromLine; line <= toLine && block.isValid(); ++line, block = block.next()) {
        ++_restyled;
        const QString text = documentText(block.position(), block.position() + block.length() - 1);
        const QString lead = isMarker(text) ? text.first(1) : QString();
        const DocKind kind = kindOfMarker(lead);
        const DocLineStyle style = docLineStyle(skin, kind, _args.textStyle, DocStyleUse::editor);
        QTextBlockFormat blockFormat;
        // Rules and attachment rows have their own heights.
        if (style.lineHeight > 0 && kind != DocKind::media && kind != DocKind::divider)
            blockFormat.setLineHeight(style.lineHeight * 100, QTextBlockFormat::ProportionalHeight);
        blockFormat.setAlignment(_args.textAlign);
        // Compared first for the same reason as the runs below: setting an equal format would
        // still cost a new layout.
        if (block.blockFormat() != blockFormat) {
            cursor.setPosition(block.position());
            cursor.setBlockFormat(blockFormat);
        }
        int at = block.position();
        if (!lead.isEmpty()) {
            // Built on the line's style because intrinsicSize and drawObject take font and colour
            // from this format. Changing the property here would change the marker that
            // documentText reads back.
            QTextCharFormat object = style.format;
            object.setObjectType(kMarkerObject);
            object.setProperty(kMarkerProperty, int(lead.front().unicode()));
            object.setVerticalAlignment(kind == DocKind::media ? QTextCharFormat::AlignBottom
                                        : (kind == DocKind::check || kind == DocKind::quote ||
                                           kind == DocKind::divider || kind == DocKind::callout)
                                            ? QTextCharFormat::AlignMiddle
                                            : QTextCharFormat::AlignBaseline);
            if (!formatHolds(block, at, at + 1, object)) {
                cursor.setPosition(at);
                cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
                cursor.setCharFormat(object);
            }
            ++at;
        }
        const QString rest = text.sliced(lead.size());
        // The runs are laid end to end from the first character after the marker, so they must
        // cover the rest of the line in order; a run that dropped characters would shift the
        // formats after it.
        for (const StyledRun& run : editableMarkdownSpans(rest, style.format, markColour)) {
            const int end = at + int(run.text.size());
            // Setting a format that holds already would lay the line out again.
            if (!formatHolds(block, at, end, run.style)) {
                cursor.setPosition(at);
                cursor.setPosition(end, QTextCursor::KeepAnchor);
                cursor.setCharFormat(run.style);
            }
            at = end;
        }
        // A length of 1 is the separator alone. With no characters to carry a format, the block's
        // own character format sets the line's height and the look of what is typed next.
        if (block.length() == 1) {
            cursor.setPosition(block.position());
            cursor.setBlockCharFormat(style.format);
        }
    }
    cursor.endEditBlock();
    _writing = wasWriting;
    _field->viewport()->update();
}

void BlockEditor::restyleAll() { restyleLines(0, _field->document()->blockCount() - 1); }

// -1 stands for "no caret yet" and is passed on as such to the rules and the line helpers.
int BlockEditor::extent() const { return _selectionValid ? _field->textCursor().position() : -1; }

void BlockEditor::setCaret(int position) { setSelection(position, position); }

// start becomes the anchor and end the caret, so start may be the larger one. The signal handler
// is silent while _writing is set, which is why the bar and the scrolling are updated here.
void BlockEditor::setSelection(int start, int end)
{
    const int length = int(_docText.size());
    QTextCursor cursor = _field->textCursor();
    const bool wasWriting = _writing;
    _writing = true;
    cursor.setPosition(std::clamp(start, 0, length));
    cursor.setPosition(std::clamp(end, 0, length), QTextCursor::KeepAnchor);
    _field->setTextCursor(cursor);
    _selectionValid = true;
    _writing = wasWriting;
    // A selection has no single place the caret came from, so -1 is kept for it.
    _lastCaret = start == end ? std::clamp(end, 0, length) : -1;
    updateBar();
    ensureCaretVisible();
}

void BlockEditor::set(const QString& text, int caret)
{
    // The text goes first because the caret is an offset into the new text, and touched() last
    // because it reports from _last.
    commit(text);
    setCaret(std::clamp(caret, 0, int(text.size())));
    touched();
}

void BlockEditor::touched()
{
    _field->viewport()->update();
    updateBar();
    // The listener gets the serialized form, not the text with markers, and it is built from
    // _last, which has to be up to date before this call.
    if (_args.onChanged)
        _args.onChanged(text());
}

void BlockEditor::keepCaretPastMarker()
{
    if (_closing)
        return;
    const QTextCursor cursor = _field->textCursor();
    if (!_selectionValid) {
        _lastCaret = -1;
        return;
    }
    if (cursor.hasSelection()) {
        _lastCaret = cursor.position();
        return;
    }
    const int x = cursor.position();
    // The place the caret came from is handed on with the new one, so the result can depend on the
    // direction of the move.
    const int previous = _lastCaret;
    _lastCaret = x;
    // The field's own text: an edit may still wait for its rules.
    const int moved = caretPastMarker(_docText, x, previous);
    if (moved != x) {
        _lastCaret = moved;
        QTextCursor next = cursor;
        // Keeps the correction from calling this handler again through the caret signal.
        _writing = true;
        next.setPosition(moved);
        _field->setTextCursor(next);
        _writing = false;
    }
}

// Replaces the selection with four spaces: 3 to 7 selected leaves the caret at 3 + 4 = 7. The
// offsets come from the field but cut _last, so earlier edits must have been flushed, which
// event() does after a key.
void BlockEditor::tabPressed()
{
    QTextCursor cursor = _field->textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    _selectionValid = true;
    // Spaces in place of the selection are an edit like any other: a
    // selection across a line break would leave a marker inside a line.
    const QString text = _last.first(start) + QStringLiteral("    ") + _last.sliced(end);
    writeDocument(text);
    setSelection(start + 4, start + 4);
    // writeDocument raises no pending edit, so the rules are called directly. _last still holds
    // the text from before and serves as the old side of the comparison.
    const std::optional<ChangeOutcome> outcome = applyEditRules(_last, text, start + 4, _mediaRefs);
    if (!outcome)
        return;
    accept(*outcome);
}

void BlockEditor::applyWrapped(const QString& wrapped, int base, int extentAt)
{
    // The field takes the wrapped text as if typed; the rules then judge it.
    writeDocument(wrapped);
    // Set before the rules run, so the selection is already right if they have nothing to say and
    // the function returns early.
    setSelection(base, extentAt);
    const std::optional<ChangeOutcome> outcome = applyEditRules(_last, wrapped, extentAt, _mediaRefs);
    if (!outcome)
        return;
    accept(*outcome);
}

void BlockEditor::format(const QString& mark)
{
    const QTextCursor cursor = _field->textCursor();
    EmoteTextController input;
    if (_selectionValid)
        input.setValue(_last, cursor.anchor(), cursor.position());
    else
        input.setValue(_last, int(_last.size()), int(_last.size()));
    formatSelection(input, mark);
    applyWrapped(input.text(), input.selectionBase(), input.selectionExtent());
    _field->setFocus();
}

void BlockEditor::turn(DocKind kind)
{
    // A divider has no words, so it is inserted as a line of its own instead of changing the kind
    // of the selected lines.
    if (kind == DocKind::divider) {
        const EditorEdit edit = insertMarkerLine(_last, QChar(marker::divider), extent());
        set(edit.text, edit.caret);
        _field->setFocus();
        return;
    }
    const QTextCursor cursor = _field->textCursor();
    const TurnOutcome outcome =
        turnLines(_last, kind, cursor.selectionStart(), cursor.selectionEnd(), _selectionValid);
    commit(outcome.text);
    // A selection made backwards keeps its caret at the front: with the anchor at 9 and the caret
    // at 4, the outcome's end becomes the anchor again. An appended line is selected forwards.
    if (outcome.appended || cursor.anchor() <= cursor.position())
        setSelection(outcome.selectionStart, outcome.selectionEnd);
    else
        setSelection(outcome.selectionEnd, outcome.selectionStart);
    _field->setFocus();
    touched();
}

void BlockEditor::toggleCheck(int lineOffset)
{
    // Offsets that are not on a checkbox are ignored, so a stale position cannot change another
    // line.
    if (lineOffset < 0 || lineOffset >= _last.size() || kindOfMarker(QStringView(_last).sliced(lineOffset, 1)) != DocKind::check)
        return;
    const QString text = toggleCheckAt(_last, lineOffset);
    const int anchor = _field->textCursor().anchor();
    const int position = _field->textCursor().position();
    commit(text);
    QTextCursor keep = _field->textCursor();
    _writing = true;
    // Rewriting the marker can push a caret that stood beside it, so both ends are put back. The
    // same numbers fit only as long as a toggle leaves the text's length unchanged. setSelection
    // is not used because it would also scroll to the caret.
    keep.setPosition(anchor);
    keep.setPosition(position, QTextCursor::KeepAnchor);
    _field->setTextCursor(keep);
    _writing = false;
    touched();
}

void BlockEditor::removeMedia(int lineOffset)
{
    // The media list goes along with the text, because dropping a marker without its entry would
    // pair the later rows with the wrong attachments.
    const EditorEdit edit = removeMediaLine(_last, lineOffset, _mediaRefs);
    set(edit.text, edit.caret);
}

void BlockEditor::attach()
{
    // One pick at a time: further taps do nothing until the running one has ended, in success or
    // failure.
    if (!_args.onAttach || _attaching)
        return;
    _attaching = true;
    updateBar();
    QPointer<BlockEditor> self = this;
    // The lambda captures nothing and takes the pointer as a parameter. Parameters are copied into
    // the coroutine's frame, while captures would die with the lambda at the end of attach().
    auto run = [](QPointer<BlockEditor> self) -> QCoro::Task<void> {
        std::optional<Attachment> picked;
        try {
            // The handler lives in this frame: a closing editor takes its copy along.
            const auto handler = self->_args.onAttach;
            auto task = handler();
            picked = co_await std::move(task);
        } catch (...) {
            // A failed handler ends the busy state; it tells the user itself.
            if (self) {
                self->_attaching = false;
                self->updateBar();
            }
            throw;
        }
        // The editor may have closed during the wait, so the weak pointer is tested before
        // anything of it is touched.
        if (!self)
            co_return;
        self->_attaching = false;
        self->updateBar();
        if (!picked)
            co_return;
        const MediaRef ref{picked->id(), QString::fromStdString(picked->filename())};
        // Text and caret are read after the wait, so the row goes where the caret is now and
        // typing done in the meantime is kept.
        const EditorEdit edit = attachMedia(self->_last, self->extent(), ref, self->_mediaRefs);
        self->set(edit.text, edit.caret);
        self->_field->setFocus();
    };
    runLogged(run(self), QStringLiteral("block editor: attach"));
}

void BlockEditor::link()
{
    if (!_args.onLink)
        return;
    QPointer<BlockEditor> self = this;
    auto run = [](QPointer<BlockEditor> self) -> QCoro::Task<void> {
        const auto handler = self->_args.onLink;
        auto task = handler();
        const std::optional<QString> picked = co_await std::move(task);
        // An editor that closed and a pick that was cancelled both end here, with the text
        // unchanged.
        if (!self || !picked)
            co_return;
        // Markers in the handed text would be line kinds out of place.
        QString inserted;
        for (QChar c : *picked)
            if (!isMarkerChar(c))
                inserted.append(c);
        if (inserted.isEmpty())
            co_return;
        const QString& text = self->_last;
        // The text goes in at the start of the selection and does not replace it; without a valid
        // caret it goes to the end.
        int i = self->_selectionValid ? self->_field->textCursor().selectionStart() : int(text.size());
        i = std::clamp(i, 0, int(text.size()));
        // With the caret at the very start of a bulleted line the text goes in behind the marker,
        // which has to stay the line's first character.
        if (i < text.size() && isMarkerChar(text[i]))
            ++i;
        const QString next = text.first(i) + inserted + text.sliced(i);
        self->set(next, i + int(inserted.size()));
        self->_field->setFocus();
    };
    runLogged(run(self), QStringLiteral("block editor: link"));
}

// The kind of the caret's line, or nothing while there is no valid caret, so that no button lights
// up before the field is used. It reads _docText because _last can be one edit behind the field.
std::optional<DocKind> BlockEditor::caretKind() const
{
    if (!_selectionValid)
        return std::nullopt;
    // The caret's block is its line: no walk over the text.
    const int at = _field->textCursor().block().position();
    return kindOfMarker(at < _docText.size() && isMarkerChar(_docText[at]) ? QStringView(_docText).sliced(at, 1)
                                                                           : QStringView());
}

void BlockEditor::updateBar()
{
    if (_closing)
        return;
    const bool shown = !_args.barWhenFocused || _field->hasFocus();
    // isHidden tells what was set on the bar itself; isVisible would also be false while a parent
    // is not shown yet.
    if (_bar->isHidden() == shown)
        _bar->setVisible(shown);
    const std::optional<DocKind> kind = caretKind();
    // The signal goes out when the kind changes, not when the caret does: moving between two
    // bullets stays silent.
    if (kind != _shownCaretKind) {
        _shownCaretKind = kind;
        Q_EMIT caretLineChanged();
    }
    _bar->refresh();
}

void BlockEditor::ensureCaretVisible()
{
    if (_closing)
        return;
    // A field that grows with its text sits in its embedder's scrolling view.
    QScrollArea* outer = nullptr;
    for (QWidget* up = parentWidget(); up && !outer; up = up->parentWidget())
        outer = qobject_cast<QScrollArea*>(up);
    // Only the growing arrangement needs this, and only with focus, so that setting text in an
    // idle editor does not scroll the page around it.
    if (_args.scrollable || _args.builder || !outer || !outer->widget() || !_field->hasFocus())
        return;
    const QRect caret = _field->cursorRect();
    const QPoint centre = _field->viewport()->mapTo(outer->widget(), caret.center());
    // The point is the caret's middle, so half its height is added to the margin: a caret 18 high
    // gives 20 + 9 = 29 above and below.
    outer->ensureVisible(centre.x(), centre.y(), 20, 20 + caret.height() / 2);
}

void BlockEditor::tapBelow()
{
    // Focus comes first, because ensureCaretVisible, called at the end of setCaret, does nothing
    // for a field without it.
    _field->setFocus();
    setCaret(int(_last.size()));
}

void BlockEditor::focusEnd()
{
    setCaret(int(_last.size()));
    _field->setFocus();
}

// Goes from the row's index to an id in the media list and from there to the attachment. Null
// means an index out of range or an attachment not at hand, and callers then show the name only.
// The pointer lasts until setAttachments replaces the vector.
const Attachment* BlockEditor::attachmentFor(int mediaIndex) const
{
    if (mediaIndex < 0 || mediaIndex >= _mediaRefs.size())
        return nullptr;
    const std::uint64_t id = _mediaRefs[mediaIndex].id;
    for (const Attachment& attachment : _args.attachments)
        if (attachment.id() == id)
            return &attachment;
    return nullptr;
}

void BlockEditor::setAttachments(std::vector<Attachment> attachments)
{
    _args.attachments = std::move(attachments);
    // The cached views were built from the old attachments; emptying the map makes viewFor build
    // new ones when the rows are next measured.
    _markers->views.clear();
    refreshMediaRows();
}

void BlockEditor::refreshMediaRows()
{
    // Coalesced: a row is measured again on a later turn, once.
    if (_closing || _mediaRefreshQueued)
        return;
    _mediaRefreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        _mediaRefreshQueued = false;
        // Media rows change size with what they show and with the window.
        QTextDocument* doc = _field->document();
        const bool wasWriting = _writing;
        _writing = true;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            const int at = block.position();
            // Marking the one marker character makes the layout ask intrinsicSize again for that
            // row, without touching the text or the other lines.
            if (at < _docText.size() && _docText[at] == QChar(marker::media))
                doc->markContentsDirty(at, 1);
        }
        _writing = wasWriting;
        _field->viewport()->update();
    });
}

// Built from _last, so an edit still waiting for its rules is not in it yet; text(), firstWords()
// and hasWords() share that view.
QList<DocBlock> BlockEditor::blocks() const { return blocksOfEditorText(_last, _mediaRefs); }

QString BlockEditor::text() const { return serializeDocBlocks(blocks(), _args.preserveBlankLines); }

QString BlockEditor::firstWords() const { return kestu::firstWords(blocks()); }

bool BlockEditor::hasWords() const { return kestu::hasWords(blocks()); }

}  // namespace kestu

#include "block_editor.moc"
