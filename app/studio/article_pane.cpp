/*
 * Moves an article between three forms and runs the editor over the middle one: saved draft JSON,
 * a list of blocks, and the published text with a mark for each picture beside an ordered media
 * list. The pane builds one row widget per block, and its block vector, row vector and row layout
 * must keep the same order, index for index. Tools, remove buttons and drags change the three
 * together and then call refresh(), which derives buttons and hints from the current state.
 * Publishing asks for the options, flattens the blocks and hands a self-contained job to the
 * caller's publishWork.
 */
#include "app/studio/article_pane.h"

#include <algorithm>
#include <cmath>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFileInfo>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media_views/attachment_view.h"
#include "app/places/place_picker.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/studio/create_center.h"
#include "app/studio/post_recorder.h"
#include "app/studio/publish_options.h"
#include "app/studio/studio_audio_preview.h"
#include "app/studio/studio_draft.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

using ArticleJson = nlohmann::ordered_json;

// A picture's or a sound's saved value: a file still to be copied, or the
// path of the copy.
QString articleFileValue(const ArticleJson& value, const std::string& type)
{
    // A file still to be copied is wrapped in an object, and its path is the first value inside
    // it.
    if (StudioDraft::isFile(value))
        return QString::fromStdString(value.begin()->get<std::string>());
    // Anything that is neither such a wrapper nor a plain string stops the whole load, so that a
    // draft is not opened with a block quietly lost.
    if (!value.is_string())
        throw ArticlePaneBlocksUnreadable(type);
    return QString::fromStdString(value.get<std::string>());
}

}  // namespace

// Strips the media mark on the way in, because a mark inside typed text would later count as a
// picture.
ArticlePaneBlock ArticlePaneBlock::words(QString text)
{
    ArticlePaneBlock block;
    block.text = withoutArticleMarks(std::move(text));
    return block;
}

ArticlePaneBlock ArticlePaneBlock::picture(QString file)
{
    ArticlePaneBlock block;
    block.kind = Kind::picture;
    block.file = std::move(file);
    return block;
}

// The document flag picks the row's look and the saved type name; articleBody() treats both kinds
// alike, as extras outside the text.
ArticlePaneBlock ArticlePaneBlock::sound(QString file, bool document)
{
    ArticlePaneBlock block;
    block.kind = Kind::sound;
    block.file = std::move(file);
    block.document = document;
    return block;
}

// A medium already on the post being edited. It is saved and published by its id, where new files
// go by path.
ArticlePaneBlock ArticlePaneBlock::existingMedium(Attachment attachment)
{
    ArticlePaneBlock block;
    block.kind = Kind::existing;
    block.existing = std::move(attachment);
    return block;
}

// Reads a saved draft back into blocks, the reverse of articleSnapshot(). Throws
// ArticlePaneBlocksUnreadable on an entry that is not an object, or on a text or file value of the
// wrong shape. The result can be empty when the entries were all existing media that could not be
// matched.
std::vector<ArticlePaneBlock> articleBlocksFrom(const ArticleJson& saved, const Post* editing)
{
    // Nothing saved still gives one empty text block, so a new article opens with a field to type
    // in.
    if (!saved.is_array() || saved.empty())
        return {ArticlePaneBlock::words()};
    std::vector<ArticlePaneBlock> blocks;
    for (const ArticleJson& entry : saved) {
        if (!entry.is_object())
            throw ArticlePaneBlocksUnreadable("?");
        const auto typeIt = entry.find("type");
        const std::string type = typeIt != entry.end() && typeIt->is_string() ? typeIt->get<std::string>() : "";
        const auto valueIt = entry.find("value");
        // A missing value becomes JSON null, which then fails the string and file checks below
        // instead of reading past the end of the object.
        const ArticleJson value = valueIt != entry.end() ? *valueIt : ArticleJson();
        if (type == "text") {
            if (!value.is_string())
                throw ArticlePaneBlocksUnreadable(type);
            blocks.push_back(ArticlePaneBlock::words(QString::fromStdString(value.get<std::string>())));
        } else if (type == "existing") {
            // Existing media mean something only against the post they belong to; without one the
            // entry is dropped, not treated as unreadable.
            if (!editing)
                continue;
            // An id may be saved as the string "42" or the number 42; both end up as the text 42
            // for the comparison.
            const std::string id = value.is_string() ? value.get<std::string>() : dumpJson(value);
            // An id no longer among the post's media matches nothing, and its entry leaves no
            // block.
            for (const Attachment& medium : editing->media())
                if (std::to_string(medium.id()) == id) {
                    blocks.push_back(ArticlePaneBlock::existingMedium(medium));
                    break;
                }
        } else if (type == "picture") {
            blocks.push_back(ArticlePaneBlock::picture(articleFileValue(value, type)));
        } else {
            // Every remaining type lands here, and the name "document" alone sets the flag. A
            // value that is no file or string still throws.
            blocks.push_back(ArticlePaneBlock::sound(articleFileValue(value, type), type == "document"));
        }
    }
    return blocks;
}

// Gives a published post the same saved form as a draft, so that articleBlocksFrom() can open
// both. Within each piece the text comes first and its media follow, by id.
ArticleJson articleSavedFromPost(const Post& post)
{
    ArticleJson saved = ArticleJson::array();
    for (const ArticlePiece& piece : splitArticle(post.text(), post.media_size())) {
        if (!piece.text.isEmpty())
            saved.push_back({{"type", "text"}, {"value", piece.text.toStdString()}});
        // The piece holds positions in the post's media list, and they are turned into ids here,
        // since that is what the "existing" entries are matched by.
        for (const int index : piece.media)
            saved.push_back({{"type", "existing"}, {"value", std::to_string(post.media(index).id())}});
    }
    return saved;
}

// Writes one entry per block in screen order, blank text blocks included, so a reopened draft has
// the same rows.
ArticleJson articleSnapshot(const std::vector<ArticlePaneBlock>& blocks)
{
    ArticleJson saved = ArticleJson::array();
    for (const ArticlePaneBlock& block : blocks) {
        ArticleJson entry = ArticleJson::object();
        switch (block.kind) {
        case ArticlePaneBlock::Kind::words:
            entry["type"] = "text";
            entry["value"] = block.text.toStdString();
            break;
        case ArticlePaneBlock::Kind::picture:
            entry["type"] = "picture";
            entry["value"] = StudioDraft::file(block.file);
            break;
        case ArticlePaneBlock::Kind::existing:
            entry["type"] = "existing";
            entry["value"] = std::to_string(block.existing.id());
            break;
        case ArticlePaneBlock::Kind::sound:
            // The type name carries the document flag; there is no separate field for it.
            entry["type"] = block.document ? "document" : "sound";
            entry["value"] = StudioDraft::file(block.file);
            break;
        }
        saved.push_back(std::move(entry));
    }
    return saved;
}

// Any medium counts as content, but text must hold something besides white space: a lone block of
// three spaces gives false, and one picture gives true.
bool articleHasContent(const std::vector<ArticlePaneBlock>& blocks)
{
    for (const ArticlePaneBlock& block : blocks)
        if (block.kind != ArticlePaneBlock::Kind::words || !block.text.trimmed().isEmpty())
            return true;
    return false;
}

QString withoutArticleMarks(QString text)
{
    text.remove(QChar(kArticleMediaMark));
    return text;
}

// Splits the blocks into the text with its marks, the media those marks stand for, and extras that
// have no place in the text. For the words "A", picture p, sound s and the words "B", the parts
// are A, a mark, B; media is [p] and extras is [s].
ArticleBody articleBody(const std::vector<ArticlePaneBlock>& blocks)
{
    ArticleBody body;
    std::vector<ArticleBlock> parts;
    for (const ArticlePaneBlock& block : blocks) {
        switch (block.kind) {
        case ArticlePaneBlock::Kind::words:
            // A mark that slipped in would stand for a picture that is not there.
            parts.push_back({false, withoutArticleMarks(block.text)});
            break;
        case ArticlePaneBlock::Kind::picture:
            // The file and its mark are added together, here and for existing media below. The nth
            // mark belongs to the nth media item, so adding one without the other would shift all
            // later pictures.
            body.media.emplace_back(block.file);
            parts.push_back({true, {}});
            break;
        case ArticlePaneBlock::Kind::existing: {
            // An existing medium takes a mark only when it is a picture, GIF or video; other kinds
            // join the extras, as new sounds do.
            const MediaKind kind = mediaKindOf(block.existing);
            if (kind == MediaKind::image || kind == MediaKind::gif || kind == MediaKind::video) {
                body.media.emplace_back(block.existing.id());
                parts.push_back({true, {}});
            } else {
                body.extras.emplace_back(block.existing.id());
            }
            break;
        }
        case ArticlePaneBlock::Kind::sound:
            body.extras.emplace_back(block.file);
            break;
        }
    }
    body.text = QString::fromStdString(articleText(parts));
    return body;
}

// --- the pane ---

namespace {

constexpr Icon articleTextIcon{0xe262};
constexpr Icon articleDragIcon{0xe945};
// Counted in QString units, so a character outside the basic plane, such as most emoji, uses two
// of the 2,000.
constexpr int kArticleMaxChars = 2000;
// The widest a picture is decoded, a little more than the 760 px to which the column may grow.
constexpr int kArticleDecodeWidth = 900;
constexpr int kArticleMaxWidth = 760;

QColor articleFg(bool light)
{
    return light ? QColor(0, 0, 0, 222) : QColor(Qt::white);
}

// Multiplies the alpha already there instead of replacing it. The light page's text colour has
// alpha 222 of 255, so a share of 0.4 gives about 89, not 102.
QColor withAlpha(QColor colour, double share)
{
    colour.setAlphaF(colour.alphaF() * share);
    return colour;
}

// The picture decoded at the pane's width, or null.
QImage decodeArticlePicture(const QString& path)
{
    // Runs on a worker thread, so it takes just a path and returns a QImage, which unlike a
    // QPixmap may be used away from the GUI thread.
    QImageReader reader(path);
    // The turn stored in the file is applied after scaling, and reader.size() is the size before
    // it. A photo stored as 4000 x 3000 with a quarter turn is read at 900 x 675 and comes out 675
    // x 900.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaling while reading avoids holding the full picture in memory: 3600 x 2400 becomes 900 x
    // 600. Narrower pictures are read as they are. The floor of 1 covers extreme strips, where
    // 20000 x 5 would otherwise round to a height of 0.
    if (size.isValid() && size.width() > kArticleDecodeWidth)
        reader.setScaledSize(QSize(kArticleDecodeWidth,
                                   std::max(1, int(std::lround(double(size.height()) * kArticleDecodeWidth /
                                                               size.width())))));
    return reader.read();
}

// An icon over its label, in the page's content colour.
class ArticleToolButton : public Pressable {
public:
    ArticleToolButton(Icon icon, QColor colour, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _colour(colour)
    {
        setFixedHeight(48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The label is also the tooltip and the accessible name, so a label cut short on a narrow pane
    // can still be read in full.
    void setLabel(const QString& label)
    {
        _label = label;
        setToolTip(label);
        setAccessibleName(label);
        updateGeometry();
        update();
    }
    const QString& label() const { return _label; }
    QSize sizeHint() const override
    {
        // The 12 px beyond the text cover the 2 px margins of the label box on each side and leave
        // some air; short labels still get 56 px.
        return {std::max(56, QFontMetrics(labelFont()).horizontalAdvance(_label) + 12), 48};
    }
    // Lets the five buttons shrink below their labels on a narrow pane, where paintEvent()
    // shortens the text with an ellipsis.
    QSize minimumSizeHint() const override { return {40, 48}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QColor colour = isEnabled() ? _colour : withAlpha(_colour, 0.4);
        paintIcon(p, _icon, QRectF(0, 2, width(), 24), 22, colour);
        p.setFont(labelFont());
        p.setPen(colour);
        const QRect text(2, 28, width() - 4, 18);
        p.drawText(text, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(labelFont()).elidedText(_label, Qt::ElideRight, text.width()));
    }

private:
    // Built at each use, and shared by sizeHint() and paintEvent(), so measuring and drawing agree
    // on the text size.
    QFont labelFont() const
    {
        QFont f = font();
        f.setPixelSize(textPx(12));
        f.setWeight(QFont::Medium);
        return f;
    }
    Icon _icon;
    QColor _colour;
    QString _label;
};

// A round remove button over a picture: black at 54 % with a white cross.
class ArticleRemoveDot : public Pressable {
public:
    explicit ArticleRemoveDot(QWidget* parent)
        : Pressable(parent)
    {
        setObjectName(QStringLiteral("articleRemove"));
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 138));
        p.drawEllipse(rect());
        paintIcon(p, Icons::close, rect(), 16, Qt::white);
    }
};

// A text block: borderless, growing with its text, at most 2,000
// characters; the first block shows the article's hint.
class ArticleWordsField : public QTextEdit {
public:
    // Sets up the text before the pane connects to textChanged, so trimming here reaches no
    // listener; insertRow() reads the text back for that reason.
    ArticleWordsField(const QString& text, QColor colour, QWidget* parent)
        : QTextEdit(parent)
        , _colour(colour)
    {
        setObjectName(QStringLiteral("articleText"));
        // Pasted text arrives without formatting, since the block stores plain text and nothing
        // else.
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        // The field never scrolls by itself: fitHeight() makes it as tall as its text, and the
        // list around it scrolls.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: %1; }").arg(colour.name(QColor::HexArgb)));
        QFont f = font();
        f.setPixelSize(textPx(18));
        setFont(f);
        document()->setDocumentMargin(2);
        setPlainText(withoutArticleMarks(text).left(kArticleMaxChars));
        spaceLines();
        // The layout reports a new size when lines are added, removed or wrapped differently, and
        // the field's height follows from here.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        fitHeight();
    }
    void setHint(const QString& hint)
    {
        // refresh() sets the hint after every keystroke and resize, so an unchanged one must cost
        // nothing.
        if (_hint == hint)
            return;
        _hint = hint;
        viewport()->update();
        fitHeight();
    }
    const QString& hint() const { return _hint; }

    // Keeps the text within its rules; true when it had to change it.
    bool keepRules()
    {
        const QString text = toPlainText();
        QString kept = withoutArticleMarks(text);
        if (kept.size() > kArticleMaxChars)
            kept.truncate(kArticleMaxChars);
        if (kept != text) {
            // setPlainText() moves the cursor to the start, so its position is put back, held
            // within the shortened text: position 2,010 in a text cut to 2,000 becomes 2,000.
            const int position = std::min(int(textCursor().position()), int(kept.size()));
            setPlainText(kept);
            QTextCursor cursor = textCursor();
            cursor.setPosition(position);
            setTextCursor(cursor);
        }
        // Needed after each change, because replaced text starts with paragraphs that lack the
        // line height.
        spaceLines();
        return kept != text;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QTextEdit::paintEvent(event);
        // The hint is drawn here instead of through Qt's placeholder, as it has its own larger and
        // heavier font, for which fitHeight() reserves the room.
        if (!_hint.isEmpty() && document()->isEmpty()) {
            QPainter p(viewport());
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(hintFont());
            p.setPen(withAlpha(_colour, 0.4));
            p.drawText(viewport()->rect().adjusted(2, 2, -2, -2), Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap,
                       _hint);
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    QFont hintFont() const
    {
        QFont f = font();
        f.setPixelSize(textPx(24));
        f.setWeight(QFont::DemiBold);
        return f;
    }
    // A line height of 1.45 on every paragraph.
    void spaceLines()
    {
        // Changing a paragraph's format also raises textChanged, which leads back here through
        // keepRules(). The flag stops that inner call.
        if (_spacing)
            return;
        _spacing = true;
        // One paragraph without the line height is enough to format the whole document in one go,
        // so the loop ends there. When all have it, nothing is touched and no signal is raised.
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            if (block.blockFormat().lineHeightType() != QTextBlockFormat::ProportionalHeight) {
                QTextCursor cursor(document());
                cursor.select(QTextCursor::Document);
                QTextBlockFormat format;
                format.setLineHeight(145, QTextBlockFormat::ProportionalHeight);
                cursor.mergeBlockFormat(format);
                break;
            }
        _spacing = false;
    }
    void fitHeight()
    {
        // The height is the largest of the document, the wrapped hint while the field is empty,
        // and one line of text with 8 px to spare, so an empty field can still be clicked.
        int height = int(std::ceil(document()->size().height()));
        if (!_hint.isEmpty() && document()->isEmpty()) {
            // The same width as the rectangle in paintEvent(), which is 2 px in from either side.
            // The floor of 40 keeps the wrapping usable before the field has a real width.
            const int inner = std::max(40, viewport()->width() - 4);
            height = std::max(height, QFontMetrics(hintFont()).boundingRect(QRect(0, 0, inner, 2000),
                                                                            Qt::TextWordWrap, _hint).height() + 6);
        }
        height = std::max(height, QFontMetrics(font()).height() + 8);
        // Setting the height causes a resize, and resizeEvent() calls back here; skipping an equal
        // height is what ends that loop.
        if (height != this->height())
            setFixedHeight(height);
    }

    QColor _colour;
    QString _hint;
    bool _spacing = false;
};

// A photo over the full width (cropped to cover) or a video's box, with a
// remove button at its top right.
class ArticlePictureView : public QWidget {
public:
    // The file name decides between picture and video. A video is not decoded and keeps its
    // placeholder box.
    ArticlePictureView(const QString& file, QColor colour, std::function<void()> onRemove, QWidget* parent)
        : QWidget(parent)
        , _file(file)
        , _video(isVideoFileName(file))
        , _colour(colour)
    {
        setObjectName(_video ? QStringLiteral("articleVideo") : QStringLiteral("articlePicture"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* remove = new ArticleRemoveDot(this);
        remove->setOnTap(std::move(onRemove));
        _remove = remove;
        if (!_video)
            runLogged(decode(), QStringLiteral("article: picture"));
    }
    // The layout asks heightForWidth() only because this says yes; the height then follows the
    // pane's width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The height of a video's box, and of a picture until it is decoded or when it cannot be
        // read.
        if (_video || _picture.isNull())
            return 160;
        const double shape = double(_picture.height()) / std::max(1, _picture.width());
        // Keeps the picture's shape within limits. At 600 px wide, a 900 x 600 picture is 400
        // tall, while a 900 x 1600 one would be 1067 and is held to 750; paintEvent() crops the
        // rest.
        return std::clamp(int(std::lround(width * shape)), 120, int(width * 1.25));
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    bool decoded() const { return !_picture.isNull(); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // At the corner where the reading line ends.
        const QRect corner(QWidget::width() - 6 - _remove->width(), 6, _remove->width(), _remove->height());
        // Mirrored for right-to-left layouts: in a box 600 px wide the button's left edge is at
        // 568, or at 6 when mirrored.
        _remove->setGeometry(QStyle::visualRect(layoutDirection(), rect(), corner));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.setClipPath(clip);
        if (_video || _picture.isNull()) {
            p.fillRect(rect(), withAlpha(_colour, 0.12));
            if (_video)
                paintIcon(p, Icons::videocam, QRectF(rect()), 48, withAlpha(_colour, 0.7));
            return;
        }
        // Cover: the picture's middle at the box's shape.
        const QSizeF box = size();
        // The larger ratio fills the box in both directions. A 900 x 900 picture in a 600 x 400
        // box gives a scale of 2/3, so 900 x 600 of it is shown, starting 150 px down.
        const double scale = std::max(box.width() / _picture.width(), box.height() / _picture.height());
        const QSizeF shown(box.width() / scale, box.height() / scale);
        const QRectF source((_picture.width() - shown.width()) / 2, (_picture.height() - shown.height()) / 2,
                            shown.width(), shown.height());
        p.drawImage(QRectF(rect()), _picture, source);
    }

private:
    QCoro::Task<void> decode()
    {
        // The block may be removed while the worker decodes, so the guard is taken first and
        // tested before any member is touched again. The worker has its own copy of the path.
        const QPointer<QWidget> self(this);
        auto decoding = QtConcurrent::run(decodeArticlePicture, _file);
        QImage picture = co_await decoding;
        if (!self)
            co_return;
        _picture = std::move(picture);
        // The height changes from the placeholder's 160 to the picture's own, so the layout has to
        // ask again.
        updateGeometry();
        update();
    }

    QString _file;
    bool _video;
    QColor _colour;
    QImage _picture;
    QWidget* _remove = nullptr;
};

// A document's row: its icon and its file name.
class ArticleDocumentRow : public QWidget {
public:
    ArticleDocumentRow(const QString& file, QColor colour, QWidget* parent)
        : QWidget(parent)
        , _name(QFileInfo(file).fileName())
        , _colour(colour)
    {
        setObjectName(QStringLiteral("articleDocument"));
        setFixedHeight(48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setToolTip(_name);
    }
    const QString& name() const { return _name; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        paintIcon(p, Icons::description, QRectF(4, 0, 32, height()), 24, _colour, layoutDirection());
        QFont f = font();
        f.setPixelSize(textPx(15));
        p.setFont(f);
        p.setPen(_colour);
        const QRect text = QStyle::visualRect(layoutDirection(), rect(), QRect(44, 0, width() - 48, height()));
        // Cutting in the middle keeps the end of the name, and with it the file's extension, in
        // view.
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(_name, Qt::ElideMiddle, text.width()));
    }

private:
    QString _name;
    QColor _colour;
};

// The handle of a row: a press starts the drag at once.
class ArticleHandle : public QWidget {
public:
    // The list must be an ancestor of the handle, because mapTo() turns pointer positions into
    // list coordinates through the chain of parents.
    ArticleHandle(ArticlePane* pane, QWidget* row, QColor colour, QWidget* list)
        : QWidget(row)
        , _pane(pane)
        , _list(list)
        , _colour(colour)
    {
        setObjectName(QStringLiteral("articleHandle"));
        setFixedWidth(28);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, articleDragIcon, QRectF(0, 0, width(), std::min(height(), 44)), 22, withAlpha(_colour, 0.4));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Looked up at each press, since rows move and disappear; an index kept from creation
        // would soon name another row.
        const int index = indexOfRow();
        if (index < 0)
            return;
        setCursor(Qt::ClosedHandCursor);
        _pane->beginDrag(index);
        // Shows the drop line at once, before the pointer has moved. List coordinates stay valid
        // while the area scrolls under the drag.
        _pane->dragTo(int(mapTo(_list, event->position().toPoint()).y()));
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Moves also arrive while another button is held, when no drag was begun; the slot is
        // negative then. Qt keeps sending them here after the pointer leaves the handle, as it
        // took the press.
        if (_pane->dropSlot() >= 0)
            _pane->dragTo(int(mapTo(_list, event->position().toPoint()).y()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        setCursor(Qt::OpenHandCursor);
        _pane->endDrag();
    }

private:
    int indexOfRow() const
    {
        // The pane returns null past the last row, and that ends the loop. It relies on each
        // listed row having its handle set, which insertRow() does before listing it.
        for (int i = 0; QWidget* handle = _pane->dragHandle(i); ++i)
            if (handle == this)
                return i;
        return -1;
    }

    ArticlePane* _pane;
    QWidget* _list;
    QColor _colour;
};

// A row of the list: the handle, then the block's view.
class ArticleRow : public QWidget {
public:
    // The view is the block's own widget, not the box that may surround it. The pane casts each
    // entry of its row list to this type, so nothing else may go in there.
    ArticleRow(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("articleRow"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
    }
    QWidget* handle = nullptr;
    QWidget* view = nullptr;
};

}  // namespace

ArticlePane::ArticlePane(ArticlePaneArgs args, QWidget* parent)
    : QWidget(parent)
    , _args(std::move(args))
    , _place(_args.initialPlace)
{
    setObjectName(QStringLiteral("articlePane"));
    // The saved blocks first: unreadable ones stop here, before any row.
    ensureBlocks();
    const QColor fg = _fg();
    // The content takes the full width up to 760 px; beyond that the two stretches share the rest
    // and keep it centred.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(0);
    _content = new QWidget(this);
    _content->setMaximumWidth(kArticleMaxWidth);
    outer->addWidget(_content, 1);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(64, 8, 12, 0);
    top->setSpacing(8);
    _targetSlot = new QWidget(_content);
    auto* slot = new QHBoxLayout(_targetSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    top->addWidget(_targetSlot, 1);
    // The tap starts _publish() as a task of its own; its guard on _publishing ignores a second
    // tap while the first is at work.
    _next = new GlossyButton(QString(), [this] { runLogged(_publish(), QStringLiteral("article publish")); }, true,
                             0.8, {}, _content);
    _next->setObjectName(QStringLiteral("articleNext"));
    top->addWidget(_next);
    column->addLayout(top);

    _scroll = new QScrollArea(_content);
    _scroll->setObjectName(QStringLiteral("articleBlocks"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the view, which the text fields need for wrapping and the
    // pictures for their height.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's own colour under the blocks, whatever the skin gives lists.
    const QString page = (_args.light ? QColor(Qt::white) : QColor(Qt::black)).name();
    _scroll->setStyleSheet(QStringLiteral("QScrollArea#articleBlocks, QScrollArea#articleBlocks > QWidget, "
                                          "QWidget#articleList { background: %1; border: none; }")
                               .arg(page));
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("articleList"));
    _list->setAutoFillBackground(false);
    auto* listColumn = new QVBoxLayout(_list);
    listColumn->setContentsMargins(12, 16, 12, 24);
    listColumn->setSpacing(0);
    _rows = new QVBoxLayout;
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(4);
    listColumn->addLayout(_rows);
    auto* footer = new QLabel(_list);
    footer->setObjectName(QStringLiteral("articleFooterHint"));
    footer->setWordWrap(true);
    footer->setContentsMargins(34, 4, 0, 0);
    QFont footerFont = footer->font();
    footerFont.setPixelSize(textPx(14));
    footer->setFont(footerFont);
    footer->setStyleSheet(QStringLiteral("color: %1;").arg(withAlpha(fg, 0.4).name(QColor::HexArgb)));
    _footerHint = footer;
    listColumn->addWidget(footer);
    listColumn->addStretch(1);
    // The list was made without a parent; the scroll area takes ownership of it here.
    _scroll->setWidget(_list);
    column->addWidget(_scroll, 1);

    _placeField = new places::PlaceField(_place, [this](std::optional<PostPlace> place) { setPlace(std::move(place)); },
                                         fg, _content);
    _placeField->setObjectName(QStringLiteral("articlePlace"));
    auto* placeRow = new QHBoxLayout;
    placeRow->setContentsMargins(12, 0, 12, 0);
    placeRow->addWidget(_placeField);
    column->addLayout(placeRow);

    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(8, 0, 8, 0);
    tools->setSpacing(2);
    // Buttons join _tools in the order of the calls below. The language callback labels them by
    // position, so a new tool or another order has to be matched there.
    const auto tool = [&](const char* name, Icon icon, std::function<void()> onTap) {
        auto* button = new ArticleToolButton(icon, fg, _content);
        button->setObjectName(QLatin1String(name));
        button->setOnTap(std::move(onTap));
        tools->addWidget(button, 1);
        _tools.push_back(button);
    };
    tool("articleAddText", articleTextIcon, [this] { _addWords(); });
    tool("articleAddMedia", Icons::addPhoto, [this] { runLogged(_addMedia(), QStringLiteral("article media")); });
    tool("articleAddAudio", Icons::musicNote, [this] { runLogged(_addSound(false), QStringLiteral("article audio")); });
    tool("articleAddFile", Icons::attachFile, [this] { runLogged(_addSound(true), QStringLiteral("article file")); });
    tool("articleRecord", Icons::mic, [this] { runLogged(_record(), QStringLiteral("article record")); });
    column->addLayout(tools);
    column->addSpacing(56);

    // A child of the list but of no layout: dragTo() places it by hand in list coordinates, and it
    // scrolls along with the rows. It lets the mouse through.
    _dropLine = new QWidget(_list);
    _dropLine->setObjectName(QStringLiteral("articleDropLine"));
    _dropLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    _dropLine->setAutoFillBackground(true);
    followSkinStyle(_dropLine, [](const KestuSkin& skin) { return QStringLiteral("background: %1;").arg(skin.accent.name()); });
    _dropLine->hide();

    // The blocks exist already, so just the widgets are made here; append() adds both.
    for (int i = 0; i < int(_blocks->size()); ++i)
        insertRow(i);
    rebuildTarget();
    onLanguageChange(this, [this] {
        const AppLocalizations& t = AppLocalizations::of(this);
        // The casts depend on what the constructor put in these places: a QLabel for the hint, and
        // tools 0 to 4 for text, media, audio, file and recording.
        static_cast<QLabel*>(_footerHint)->setText(t.createArticleSub());
        static_cast<ArticleToolButton*>(_tools[0])->setLabel(t.createArticleAddText());
        static_cast<ArticleToolButton*>(_tools[1])->setLabel(t.createArticleAddMedia());
        static_cast<ArticleToolButton*>(_tools[2])->setLabel(t.createAddAudio());
        static_cast<ArticleToolButton*>(_tools[3])->setLabel(t.attachChooseFile());
        static_cast<ArticleToolButton*>(_tools[4])->setLabel(t.composeRecord());
        // The studio's button says where in the new language too.
        rebuildTarget();
        refresh();
    });
}

ArticlePane::~ArticlePane() = default;

QColor ArticlePane::_fg() const { return articleFg(_args.light); }

// Reads the saved blocks once; later calls keep what has been edited since. It can throw on an
// unreadable draft, and a null editing post is allowed.
void ArticlePane::ensureBlocks()
{
    if (!_blocks)
        _blocks = articleBlocksFrom(_args.initialBlocks, _args.editing.get());
}

// Returns the pane's own vector, so references to single blocks do not outlast an append, a
// removal or a move.
const std::vector<ArticlePaneBlock>& ArticlePane::blocks()
{
    ensureBlocks();
    return *_blocks;
}

nlohmann::ordered_json ArticlePane::snapshot() { return articleSnapshot(blocks()); }

bool ArticlePane::_hasContent() { return articleHasContent(blocks()); }

// Null outside the range, for this and dragHandle(); the handle's search for its own row counts on
// that to stop.
QWidget* ArticlePane::blockView(int index) const
{
    if (index < 0 || index >= int(_rowWidgets.size()))
        return nullptr;
    return static_cast<ArticleRow*>(_rowWidgets[std::size_t(index)])->view;
}

QWidget* ArticlePane::dragHandle(int index) const
{
    if (index < 0 || index >= int(_rowWidgets.size()))
        return nullptr;
    return static_cast<ArticleRow*>(_rowWidgets[std::size_t(index)])->handle;
}

// Gives -1 for a row already taken out of the list. Such a row lives on until its deferred
// deletion, so a late tap on its remove button ends here, and removeBlock() ignores the -1.
int ArticlePane::rowOf(const QWidget* row) const
{
    const auto it = std::find(_rowWidgets.begin(), _rowWidgets.end(), row);
    return it == _rowWidgets.end() ? -1 : int(it - _rowWidgets.begin());
}

// Shown for an untouched article only: one text block with nothing in it. Unlike
// articleHasContent() this does not trim, so a single space already hides the hint.
bool ArticlePane::showsFooterHint() const
{
    return _blocks && _blocks->size() == 1 && _blocks->front().kind == ArticlePaneBlock::Kind::words &&
           _blocks->front().text.isEmpty();
}

// Builds the row for a block that is already in _blocks at this index, and enters it in the row
// list and the layout. The caller adds the block first and calls refresh() afterwards.
void ArticlePane::insertRow(int index)
{
    ArticlePaneBlock& block = (*_blocks)[std::size_t(index)];
    const QColor fg = _fg();
    auto* row = new ArticleRow(_list);
    auto* line = static_cast<QHBoxLayout*>(row->layout());
    row->handle = new ArticleHandle(this, row, fg, _list);
    line->addWidget(row->handle);
    // The callbacks keep the row, not its index, because the index changes when other rows move or
    // go.
    QPointer<QWidget> rowGuard(row);
    const auto remove = [this, rowGuard] {
        if (rowGuard)
            removeBlock(rowOf(rowGuard));
    };
    const auto closeButton = [&](double share) {
        auto* close = new IconButton(Icons::close, 32, row);
        close->setObjectName(QStringLiteral("articleRemove"));
        close->setTint([colour = withAlpha(fg, share)](const KestuSkin&) { return colour; });
        close->setOnTap(remove);
        return close;
    };
    switch (block.kind) {
    case ArticlePaneBlock::Kind::words: {
        auto* field = new ArticleWordsField(block.text, fg, row);
        // The field may have dropped marks or cut the text to its limit, so the block takes over
        // what is shown; otherwise a snapshot could differ from the screen.
        block.text = field->toPlainText();
        connect(field, &QTextEdit::textChanged, this, [this, field, rowGuard] {
            if (!rowGuard)
                return;
            // Rules first, then storing, so a text over the limit never stays in the block.
            field->keepRules();
            // The row can have moved since the last keystroke, so its position is looked up each
            // time. The text belongs to the block at that place, which holds as long as blocks and
            // rows share one order.
            const int at = rowOf(rowGuard);
            if (at < 0)
                return;
            (*_blocks)[std::size_t(at)].text = field->toPlainText();
            refresh();
        });
        row->view = field;
        line->addWidget(field, 1);
        break;
    }
    case ArticlePaneBlock::Kind::existing: {
        AttachmentViewArgs view;
        view.attachment = block.existing;
        auto* medium = new AttachmentWidget(std::move(view), row);
        medium->setObjectName(QStringLiteral("articleExisting"));
        row->view = medium;
        line->addWidget(medium, 1);
        line->addWidget(closeButton(1.0), 0, Qt::AlignTop);
        break;
    }
    case ArticlePaneBlock::Kind::sound: {
        QWidget* shown = nullptr;
        if (block.document)
            shown = new ArticleDocumentRow(block.file, fg, row);
        else {
            auto* preview = new StudioAudioPreview(block.file, row);
            preview->setColour(fg);
            shown = preview;
        }
        auto* box = new QWidget(row);
        auto* boxLine = new QHBoxLayout(box);
        boxLine->setContentsMargins(0, 8, 0, 8);
        boxLine->addWidget(shown, 1);
        boxLine->addWidget(closeButton(0.7), 0, Qt::AlignVCenter);
        // The view is the preview or document row itself; the box around it just adds the margins
        // and the remove button.
        row->view = shown;
        line->addWidget(box, 1);
        break;
    }
    case ArticlePaneBlock::Kind::picture: {
        // The picture draws its own remove dot in its corner, so it gets the callback and the row
        // has no separate button.
        auto* picture = new ArticlePictureView(block.file, fg, remove, row);
        auto* box = new QWidget(row);
        auto* boxLine = new QVBoxLayout(box);
        boxLine->setContentsMargins(0, 8, 0, 8);
        boxLine->addWidget(picture);
        row->view = picture;
        line->addWidget(box, 1);
        break;
    }
    }
    // Listed and laid out at the same index, which keeps both in step with _blocks.
    _rowWidgets.insert(_rowWidgets.begin() + index, row);
    _rows->insertWidget(index, row);
    // A child made under a parent that is already visible starts out hidden.
    row->show();
}

// Each block is stored before its row is made, since insertRow() reads it from the vector. One
// refresh() at the end serves the whole batch.
void ArticlePane::append(std::vector<ArticlePaneBlock> added)
{
    ensureBlocks();
    for (ArticlePaneBlock& block : added) {
        _blocks->push_back(std::move(block));
        insertRow(int(_blocks->size()) - 1);
    }
    refresh();
}

void ArticlePane::_addWords() { append({ArticlePaneBlock::words()}); }

// Adds a block for each chosen file and one empty text block after them, so two files give three
// blocks and writing can go on below. Choosing nothing changes nothing.
QCoro::Task<void> ArticlePane::_addMedia()
{
    QPointer<ArticlePane> self(this);
    PickMediaOptions options;
    options.multiple = true;
    auto picking = pickMedia(this, options);
    const QStringList files = co_await picking;
    // The pane may be closed while the picker is open, so the guard is tested before any member is
    // used.
    if (!self || files.isEmpty())
        co_return;
    std::vector<ArticlePaneBlock> added;
    for (const QString& file : files)
        added.push_back(ArticlePaneBlock::picture(file));
    added.push_back(ArticlePaneBlock::words());
    append(std::move(added));
}

// One file gives one block; unlike pictures and recordings, no text block follows it.
QCoro::Task<void> ArticlePane::_addSound(bool document)
{
    QPointer<ArticlePane> self(this);
    auto picking = studioFilePicker()(this, document);
    const std::optional<QString> file = co_await picking;
    if (!self || !file)
        co_return;
    append({ArticlePaneBlock::sound(*file, document)});
}

QCoro::Task<void> ArticlePane::_record()
{
    QPointer<ArticlePane> self(this);
    auto recording = recordPostMedia(this, true);
    const std::optional<PostRecording> take = co_await recording;
    if (!self || !take)
        co_return;
    // A video take becomes a picture block, whose view tells a video by its file name; a sound
    // take becomes a sound block.
    append({take->video ? ArticlePaneBlock::picture(take->file) : ArticlePaneBlock::sound(take->file, false),
            ArticlePaneBlock::words()});
}

// Out of range, and so also the -1 of rowOf(), does nothing. Removing the last block leaves an
// empty list, and refresh() then turns the next button off.
void ArticlePane::removeBlock(int index)
{
    if (!_blocks || index < 0 || index >= int(_blocks->size()))
        return;
    _blocks->erase(_blocks->begin() + index);
    QWidget* row = _rowWidgets[std::size_t(index)];
    _rowWidgets.erase(_rowWidgets.begin() + index);
    _rows->removeWidget(row);
    row->hide();
    // The remove button that asked is inside the row.
    row->deleteLater();
    refresh();
}

// The new index counts the list without the moved block: taking A, B, C, D from 0 to 2 gives B, C,
// A, D. The row's widget moves as it is, so a text field keeps its contents.
void ArticlePane::_reorder(int oldIndex, int newIndex)
{
    ensureBlocks();
    const int count = int(_blocks->size());
    if (oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex >= count || oldIndex == newIndex)
        return;
    ArticlePaneBlock moved = std::move((*_blocks)[std::size_t(oldIndex)]);
    _blocks->erase(_blocks->begin() + oldIndex);
    _blocks->insert(_blocks->begin() + newIndex, std::move(moved));
    QWidget* row = _rowWidgets[std::size_t(oldIndex)];
    _rowWidgets.erase(_rowWidgets.begin() + oldIndex);
    _rowWidgets.insert(_rowWidgets.begin() + newIndex, row);
    _rows->removeWidget(row);
    _rows->insertWidget(newIndex, row);
    refresh();
}

// The slot starts as the row's own index, which endDrag() takes as no move.
void ArticlePane::beginDrag(int index)
{
    if (index < 0 || index >= int(_rowWidgets.size()))
        return;
    _dragFrom = index;
    _dropSlot = index;
}

void ArticlePane::dragTo(int listY)
{
    if (_dragFrom < 0)
        return;
    // The slot before the first row whose middle lies below the pointer.
    int slot = int(_rowWidgets.size());
    // The dragged row stays in place and is counted too, so slots run from 0 to the number of
    // rows. With middles at 35, 79 and 123, a pointer at 70 gives slot 1 and one at 130 gives slot
    // 3.
    for (int i = 0; i < int(_rowWidgets.size()); ++i) {
        const QRect box = _rowWidgets[std::size_t(i)]->geometry();
        if (listY < box.center().y()) {
            slot = i;
            break;
        }
    }
    _dropSlot = slot;
    // Rows are 4 px apart, and 2 px above a row is the middle of that gap. For a row whose top is
    // 60 the gap is 56 to 59, and the 3 px line covers 57 to 59.
    int lineY = 0;
    if (_rowWidgets.empty())
        lineY = _rows->geometry().top();
    else if (slot < int(_rowWidgets.size()))
        lineY = _rowWidgets[std::size_t(slot)]->geometry().top() - 2;
    else
        lineY = _rowWidgets.back()->geometry().bottom() + 2;
    _dropLine->setGeometry(_rows->geometry().left(), lineY - 1, _rows->geometry().width(), 3);
    _dropLine->show();
    // Rows added later would otherwise lie above the line.
    _dropLine->raise();
    // Keeps 40 px above and below the pointer in view, so dragging towards an edge scrolls the
    // list.
    _scroll->ensureVisible(0, listY, 0, 40);
}

// Turns the slot, which counted the dragged row, into an index without it. With three rows and row
// 0 dragged, slot 3 becomes index 2, while slots 0 and 1 both give 0 and nothing moves. Dragging
// row 2 to slot 0 needs no correction.
void ArticlePane::endDrag()
{
    if (_dragFrom < 0)
        return;
    const int from = _dragFrom;
    const int slot = _dropSlot;
    // The drag is ended before the reorder runs, so the refresh() inside it sees no drag in
    // progress.
    _dragFrom = -1;
    _dropSlot = -1;
    _dropLine->hide();
    // The new position counts the rows without the dragged one.
    _reorder(from, slot > from ? slot - 1 : slot);
}

// The picker's choice arrives here as well, through the callback given in the constructor. The
// listener is told last, when the pane already shows the new place.
void ArticlePane::setPlace(std::optional<PostPlace> place)
{
    _place = std::move(place);
    _placeField->setPlace(_place);
    refresh();
    if (_args.onPlace)
        _args.onPlace(_place);
}

void ArticlePane::setTarget(PostTarget target)
{
    // An unchanged target keeps its button, which is otherwise thrown away and built anew.
    if (target.kind == _args.target.kind && target.id == _args.target.id && target.label == _args.target.label)
        return;
    _args.target = std::move(target);
    rebuildTarget();
}

void ArticlePane::rebuildTarget()
{
    // Later: the old button may be the one whose tap led here.
    if (_target) {
        _target->hide();
        _target->deleteLater();
    }
    _target = nullptr;
    // Remembers the state the button was built for, so refresh() can tell when it is out of date.
    _targetBuiltEnabled = !_publishing;
    if (_args.targetButton) {
        // The builder may return null; the slot then stays empty.
        _target = _args.targetButton(!_publishing, _targetSlot);
        if (_target)
            _targetSlot->layout()->addWidget(_target);
    }
}

// Brings the controls in line with the blocks and the publishing state. It runs after every
// change, each keystroke and each resize, so its steps must be cheap to repeat.
void ArticlePane::refresh()
{
    const AppLocalizations& t = AppLocalizations::of(this);
    _next->setLabel(t.authNext());
    // While publishing a progress circle stands in for the label.
    _next->setBusy(_publishing);
    _next->setEnabled(!_publishing && _hasContent());
    // The studio's builder decides what else keeps its button off.
    if (_targetBuiltEnabled != !_publishing)
        rebuildTarget();
    _placeField->setEnabled(!_publishing);
    for (QWidget* tool : _tools)
        tool->setEnabled(!_publishing);
    _footerHint->setVisible(showsFooterHint());
    // The hint belongs to whatever text block is first now, so after a move or removal the others
    // must be cleared. These field classes carry no Q_OBJECT, hence dynamic_cast; other kinds of
    // block give null.
    for (int i = 0; i < int(_rowWidgets.size()); ++i)
        if (auto* field = dynamic_cast<ArticleWordsField*>(blockView(i)))
            field->setHint(i == 0 ? t.createArticleHint() : QString());
}

void ArticlePane::showFailure(const QString& text)
{
    if (ToastHost* host = appMessenger())
        host->showSnackBar(noticeSnackBar(text));
    else
        showAppToast(text);
}

// Asks for the options, then saves a draft or hands the article over as a job. Each wait may
// outlast the pane, so the guard is tested before members are used again. Cancelling, saving a
// draft and a failed hand-over all make the pane usable again.
QCoro::Task<void> ArticlePane::_publish()
{
    if (_publishing || !_hasContent())
        co_return;
    QPointer<ArticlePane> self(this);
    // Set before the first wait, so a second tap finds it and returns.
    _publishing = true;
    refresh();
    PublishOptionsAsk ask;
    const std::shared_ptr<const Post> editing = _args.editing;
    // When editing, the options sheet starts from the post's present visibility and tags.
    if (editing) {
        ask.isPublic = editing->is_public();
        for (const auto& tag : editing->tags())
            ask.tags << QString::fromStdString(tag);
    }
    auto asking = askPublishOptions(this, ask);
    const std::optional<PublishOptions> chosen = co_await asking;
    if (!self)
        co_return;
    if (!chosen) {
        _publishing = false;
        refresh();
        co_return;
    }
    if (chosen->saveDraft) {
        // With no archive callback the choice simply returns to the editor.
        if (_args.archive) {
            auto archiving = _args.archive();
            co_await archiving;
        }
        if (self) {
            _publishing = false;
            refresh();
        }
        co_return;
    }
    // Read after the sheet has closed; _hasContent() above has made sure that _blocks is set.
    const ArticleBody body = articleBody(*_blocks);
    std::vector<PostMediaItem> ordered = body.media;
    // Extras go after the media, since the marks in the text count from the start of this list. A
    // sound placed before a picture would take that picture's mark.
    ordered.insert(ordered.end(), body.extras.begin(), body.extras.end());
    const std::optional<PostPlace> place = _place;
    const bool editedHasPlace = editing && editing->has_place();
    // Tells whether the place has to be sent at all. A chosen place counts unless the edited post
    // already has the same one; no place counts only if the post had one, which is then cleared. A
    // new article without a place gives false.
    const bool setPlace = place ? !(editedHasPlace && samePlace(*place, editing->place())) : editedHasPlace;
    const bool isPublic = chosen->isPublic;
    const QStringList tags = chosen->tags;
    const PostTarget target = _args.target;
    const QString text = body.text;
    // Shared with publishWork, and read when the job runs, so a value put into it after this line
    // still reaches the job.
    auto clientPostId = std::make_shared<QString>();
    // One map for the job's whole life: a repeated run gets the same one, with whatever an earlier
    // run entered in it.
    auto uploaded = std::make_shared<QHash<QString, std::uint64_t>>();
    // Copies what it needs and does not capture the pane, so it can run on after the pane is gone.
    // The copies live in the job object, not in the coroutine's frame, so whoever runs it must
    // keep the job alive until its task has finished.
    ArticlePublishJob job = [=]() -> QCoro::Task<StudioPublished> {
        PublishPostFiles options;
        options.orderedMedia = ordered;
        options.editing = editing;
        options.setPlace = setPlace;
        options.clientPostId = editing ? QString() : *clientPostId;
        options.uploaded = uploaded;
        auto publishing = publishPostFromFiles(isPublic, QStringLiteral("article"), place, tags, target, text, options);
        StudioPublished out;
        out.post = co_await publishing;
        co_return out;
    };
    bool handed = false;
    try {
        // A missing publishWork takes the same way out as a failed one: a log entry and the notice
        // below.
        if (!_args.publishWork)
            throw std::runtime_error("no publishing road");
        auto handing = _args.publishWork(std::move(job), clientPostId);
        co_await handing;
        handed = true;
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("article not handed over: ") + QString::fromUtf8(failure.what()));
    }
    // After a hand-over the pane stays in its publishing state, so the same article cannot be sent
    // a second time from here.
    if (!self || handed)
        co_return;
    _publishing = false;
    refresh();
    showFailure(AppLocalizations::of(this).createPostFailed());
}

void ArticlePane::mousePressEvent(QMouseEvent* event)
{
    // A tap beside the fields puts the keyboard away.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    QWidget::mousePressEvent(event);
}

void ArticlePane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The same white or black as the list's style sheet, so no edge shows between the page and the
    // blocks.
    p.fillRect(rect(), _args.light ? QColor(Qt::white) : QColor(Qt::black));
}

void ArticlePane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

}  // namespace kestu
