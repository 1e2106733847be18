/*
 * Shows the signed-in account's drafts as a grid of cards, from which one can be opened or
 * deleted. load() reads the entries, rebuild() makes a card for each and layoutCards() places
 * them. A card knows its draft only by index and hands that back to open() or remove(), so cards
 * and _entries have to change together. The page's coroutines hold it by a QPointer, tested after
 * a wait before members are used, and _loadNumber lets only the newest load write its result.
 */
#include "app/studio/drafts_page.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>
#include <qcoro/qcorofuture.h>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/studio/create_center.h"
#include "app/studio/draft_video_still.h"
#include "app/studio/story_editor.h"
#include "app/studio/story_edits.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_question.h"
#include "app/widgets/page_host.h"

namespace kestu {

namespace {

using DraftJson = nlohmann::ordered_json;

constexpr Icon draftsNotesIcon{0xe26c};
constexpr Icon draftsMovieIcon{0xe02c};
constexpr Icon draftsDocumentIcon{0xe873};
constexpr Icon draftsDeleteIcon{0xe872};
constexpr Icon draftsBackIcon{0xe5c4};
constexpr int draftsTextLines = 7;

// The few words of the page that the catalogue does not hold.
QString draftsWord(const QWidget* context, const char* english, const char* russian)
{
    // Any locale name that starts with "ru", such as "ru_RU", gets the Russian words; all others
    // get the English ones.
    return AppLocalizations::of(context).localeName().startsWith(QLatin1String("ru")) ? QString::fromUtf8(russian)
                                                                                       : QString::fromUtf8(english);
}

// A missing key and a value that is not a string both give a null QString, so callers need only
// test isEmpty() and a badly typed draft does not throw here.
QString draftsString(const DraftJson& state, const char* key)
{
    const auto it = state.find(key);
    return it != state.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A picture decoded at the previews' width, or null.
QImage decodeDraftPicture(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Asking the reader for a smaller size before read() avoids holding the full picture in memory
    // where the format can scale while decoding. Narrower pictures are not enlarged. The floor of
    // 1 keeps a very wide, flat picture from rounding to a height of 0.
    if (size.isValid() && size.width() > StudioDraftsPage::previewDecodeWidth)
        reader.setScaledSize(QSize(StudioDraftsPage::previewDecodeWidth,
                                   std::max(1, int(std::lround(double(size.height()) *
                                                               StudioDraftsPage::previewDecodeWidth / size.width())))));
    return reader.read();
}

// The upper part of a card. What it shows is made the first time it is
// painted, so cards far down the grid cost nothing until scrolled to.
class DraftPreview : public QWidget {
public:
    DraftPreview(DraftJson state, QWidget* parent)
        : QWidget(parent)
        , _state(std::move(state))
        , _source(draftPreviewSource(_state))
    {
        setObjectName(QStringLiteral("draftPreview"));
        // Taps fall through to the card below, so the picture area opens the draft too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followSkin(this);
        // The order decides: a story with media is tested before the video flag, so its clip goes
        // to the story preview and not to the plain still. Media beats text, so a post with both
        // shows its picture. Without either, the video flag picks the placeholder.
        if (_source.mode == QLatin1String("story") && !_source.media.isEmpty())
            _kind = DraftPreviewKind::story;
        else if (_source.video && !_source.media.isEmpty())
            _kind = DraftPreviewKind::videoStill;
        else if (!_source.media.isEmpty())
            _kind = DraftPreviewKind::picture;
        else if (!_source.text.isEmpty())
            _kind = DraftPreviewKind::text;
        else
            _kind = _source.video ? DraftPreviewKind::videoPlaceholder : DraftPreviewKind::documentPlaceholder;
    }

    DraftPreviewKind kind() const { return _kind; }
    bool decoded() const { return !_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Starting here ties the work to the first paint; later paints return from start() at
        // once.
        start();
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        switch (_kind) {
        case DraftPreviewKind::story:
        case DraftPreviewKind::videoStill:
            break;  // a child paints
        case DraftPreviewKind::picture:
            if (!_picture.isNull()) {
                // Scaled to cover the widget and centred: a 400x200 picture in a 100x100 box is
                // drawn 200x100 from x = -50, and the parts outside the widget are cut off by Qt.
                const QSizeF scaled = QSizeF(_picture.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
                const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                                    scaled.height());
                painter.drawImage(target, _picture);
            } else {
                // Seen only while the decode runs; a picture that cannot be read moves _kind on to
                // the document placeholder.
                painter.fillRect(rect(), skin.panel);
            }
            break;
        case DraftPreviewKind::text: {
            // A stored card colour brings white text with it; without one, both colours come from
            // the skin, so they change together.
            const bool card = _source.cardColor.has_value();
            painter.fillRect(rect(), card ? QColor::fromRgba(*_source.cardColor) : skin.main);
            painter.setPen(card ? QColor(Qt::white) : skin.text);
            QFont font = painter.font();
            font.setPixelSize(textPx(13));
            painter.setFont(font);
            paintLines(painter, rect().adjusted(10, 10, -10, -10));
            break;
        }
        case DraftPreviewKind::videoPlaceholder:
        case DraftPreviewKind::documentPlaceholder:
            painter.fillRect(rect(), skin.panel);
            paintIcon(painter, _kind == DraftPreviewKind::videoPlaceholder ? draftsMovieIcon : draftsDocumentIcon,
                      QRectF(rect()), 36, skin.subtext);
            break;
        }
    }

    void resizeEvent(QResizeEvent*) override
    {
        if (_child)
            _child->setGeometry(rect());
    }

private:
    void start()
    {
        if (_started)
            return;
        // Set before any work, because a repaint can come while the picture is still being decoded
        // and must not start a second decode.
        _started = true;
        if (_kind == DraftPreviewKind::story) {
            _edits = std::make_unique<StoryEdits>();
            const auto stored = _state.find("storyEdits");
            if (stored != _state.end() && stored->is_object()) {
                try {
                    _edits->restore(*stored);
                } catch (const StoryEditsUnreadable&) {
                    // What was read before the bad key is kept.
                }
            }
            _child = new StoryEditorPreview(_source.media, _source.video, _edits.get(), true, {}, this);
        } else if (_kind == DraftPreviewKind::videoStill) {
            _child = new DraftVideoStill(_source.media, this);
        } else if (_kind == DraftPreviewKind::picture) {
            runLogged(decode(), QStringLiteral("studio drafts: preview"));
        }
        // The resize that gave this widget its size came before the child existed, so the child is
        // sized by hand once; resizeEvent() keeps it in step afterwards. A child added to a
        // visible widget also stays hidden until show().
        if (_child) {
            _child->setAttribute(Qt::WA_TransparentForMouseEvents);
            _child->setGeometry(rect());
            _child->show();
        }
    }

    QCoro::Task<void> decode()
    {
        const QPointer<DraftPreview> self(this);
        // The path is copied into the worker's call, so the decoding itself does not depend on
        // this widget staying alive.
        auto decoding = QtConcurrent::run(decodeDraftPicture, _source.media);
        QImage picture = co_await decoding;
        if (!self)
            co_return;
        // This changes what kind() reports: a draft can answer picture before the decode and
        // documentPlaceholder after it.
        if (picture.isNull())
            _kind = DraftPreviewKind::documentPlaceholder;
        else
            _picture = std::move(picture);
        update();
    }

    // The text in at most seven lines, the last cut with an ellipsis.
    void paintLines(QPainter& painter, const QRect& box)
    {
        const QFontMetricsF metrics(painter.font());
        QString text = _source.text;
        // QTextLayout breaks a line at the line separator character but not at a plain newline, so
        // newlines are swapped before the layout is made.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, painter.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = box.top();
        int lines = 0;
        // The box can allow fewer lines than the limit: at a height of 100 and a spacing of 16 it
        // is 6. At least one line is tried even in a box lower than a line.
        const int most = std::min(draftsTextLines, std::max(1, int(box.height() / metrics.lineSpacing())));
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width has to be set before the next createLine(), since it decides how much text
            // this line takes and where the next one starts.
            line.setLineWidth(box.width());
            ++lines;
            if (lines == most) {
                // The last permitted line is painted at once from all the text that remains, not
                // just its own part, so that elidedText() sees the overflow and adds the ellipsis.
                // Separators become spaces because it is drawn as a single line.
                const QString rest = text.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
                painter.drawText(QPointF(box.left(), y + metrics.ascent()),
                                 metrics.elidedText(rest, Qt::ElideRight, box.width()));
                break;
            }
            line.setPosition(QPointF(box.left(), y));
            y += metrics.lineSpacing();
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount() && i < most - 1; ++i)
            layout.lineAt(i).draw(&painter, QPointF(0, 0));
    }

    // _source is built from _state in the constructor's initialiser list, and members are
    // initialised in the order they are declared, so _state has to stay above it.
    DraftJson _state;
    DraftPreviewSource _source;
    DraftPreviewKind _kind;
    bool _started = false;
    QImage _picture;
    std::unique_ptr<StoryEdits> _edits;
    QWidget* _child = nullptr;
};

// One draft: the preview over the kind and the date, a delete button at
// the right; a tap elsewhere opens it.
class DraftCard : public Pressable {
public:
    DraftCard(StudioDraftsPage& page, int index, const StudioDraftEntry& entry, QWidget* parent)
        : Pressable(parent)
        , _mode(draftsString(entry.state, "mode"))
        , _modified(entry.modified)
    {
        setObjectName(QStringLiteral("draftCard ") + QFileInfo(entry.draft->directory()).fileName());
        setBorderRadius(12);
        followSkin(this);
        _preview = new DraftPreview(entry.state, this);
        _delete = new IconButton(draftsDeleteIcon, 30, this);
        _delete->setObjectName(QStringLiteral("draftDelete"));
        _delete->setTint([](const KestuSkin& skin) { return skin.subtext; });
        // The handlers hold the page weakly and the draft by its position. That index is right
        // only while the page's entries are the ones this card was built from, which is why
        // rebuild() replaces all cards.
        const QPointer<StudioDraftsPage> owner(&page);
        _delete->setOnTap([owner, index] {
            if (owner)
                runLogged(owner->remove(index), QStringLiteral("studio drafts: delete"));
        });
        setOnTap([owner, index] {
            if (owner)
                runLogged(owner->open(index), QStringLiteral("studio drafts: open"));
        });
        onLanguageChange(this, [this] {
            _delete->setToolTip(appStrings().commonDelete());
            update();
        });
    }

    DraftPreview* preview() const { return _preview; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The foot grows with the text scale: if textPx() gives 12 and 11, it is 6 + 16 + 2 + 15 +
        // 6 = 45. In a card lower than that, the preview gets height 0 and not a negative one.
        const int foot = footHeight();
        _preview->setGeometry(0, 0, width(), std::max(0, height() - foot));
        _delete->move(width() - _delete->width() - 4, height() - foot + (foot - _delete->height()) / 2);
    }

    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        const AppLocalizations& s = AppLocalizations::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts the 1 px outline on the middle of the pixels, so it stays
        // inside the widget and is not spread over two rows.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, skin.surface);
        painter.setPen(QPen(skin.hairline, 1));
        painter.drawPath(shape);
        const int foot = footHeight();
        // Leaves out the delete button and the margins around it, so a long label is elided before
        // it reaches the button.
        const int textWidth = width() - 16 - _delete->width() - 4;
        QFont kind = painter.font();
        kind.setPixelSize(textPx(12));
        kind.setWeight(QFont::Bold);
        painter.setFont(kind);
        painter.setPen(skin.text);
        const QFontMetrics kindMetrics(kind);
        const int top = height() - foot + 6;
        painter.drawText(QRect(8, top, textWidth, kindMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         kindMetrics.elidedText(draftKindLabel(s, _mode), Qt::ElideRight, textWidth));
        QFont small = painter.font();
        small.setPixelSize(textPx(11));
        small.setWeight(QFont::Normal);
        painter.setFont(small);
        painter.setPen(skin.subtext);
        const QFontMetrics smallMetrics(small);
        const QString date = QLocale(s.localeName()).toString(_modified.date(), QLocale::ShortFormat);
        painter.drawText(QRect(8, top + kindMetrics.height() + 2, textWidth, smallMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, smallMetrics.elidedText(date, Qt::ElideRight, textWidth));
        // Only one painter may be active on a widget at a time, so this one ends before the base
        // class gets its turn.
        painter.end();
        Pressable::paintEvent(event);
    }

private:
    // The kind's line and the date's, with room around them.
    static int footHeight() { return 6 + int(textPx(12) * 1.4) + 2 + int(textPx(11) * 1.4) + 6; }

    QString _mode;
    QDateTime _modified;
    DraftPreview* _preview = nullptr;
    IconButton* _delete = nullptr;
};

// Resolves to true only on an explicit Delete. Without a window to ask in, it resolves to false,
// which remove() treats like a cancel.
QCoro::Task<bool> askDeleteDraft(QWidget* context)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return false;
    // The question is put on the window and not on the asking widget, so its title may be asked
    // for after that widget has gone; the weak pointer is then null and not dangling.
    const QPointer<QWidget> asker(context);
    // Delete answers 1; Cancel, Escape or a tap beside 0.
    QPointer<WindowQuestion> question = new WindowQuestion(
        window, {false, 360, 16}, 0,
        {.title = [asker] { return draftsWord(asker, "Delete draft?", "Удалить черновик?"); },
         .action = [] { return appStrings().commonDelete(); },
         .actionName = QStringLiteral("delete"),
         .actionColor = &KestuSkin::danger});
    question->setObjectName(QStringLiteral("draftDeleteAsk"));
    const int answer = co_await qCoro(question.data(), &WindowModal::answered);
    co_return answer == 1;
}

}  // namespace

// --- reading ------------------------------------------------------------------------------------------

QCoro::Task<std::vector<StudioDraftEntry>> readStudioDrafts(QString account)
{
    auto listing = StudioDraft::list(account);
    const std::vector<std::shared_ptr<StudioDraft>> drafts = co_await listing;
    // The state files are read one after another in a single worker job. The lambda copies the
    // vector of shared pointers, which keeps the drafts alive until the job ends.
    auto reading = QtConcurrent::run([drafts] {
        std::vector<StudioDraftEntry> entries;
        entries.reserve(drafts.size());
        for (const auto& draft : drafts) {
            std::optional<DraftJson> state = draft->read();
            // A draft whose state cannot be read is left out and does not fail the whole list.
            if (!state)
                continue;
            const QFileInfo record(draft->directory() + QStringLiteral("/state.json"));
            entries.push_back({draft, std::move(*state), record.lastModified()});
        }
        return entries;
    });
    co_return co_await reading;
}

// The mode decides which keys hold the text and the media; a missing or unknown mode is read as a
// post. Each value is checked for its type first, so a malformed draft gives an emptier preview,
// not an exception.
DraftPreviewSource draftPreviewSource(const DraftJson& state)
{
    DraftPreviewSource source;
    source.mode = draftsString(state, "mode");
    const QString& mode = source.mode;
    if (mode == QLatin1String("story")) {
        source.text = draftsString(state, "caption");
        source.media = draftsString(state, "story");
        const auto color = state.find("cardColor");
        // The mask keeps the low 32 bits, so a colour stored as a signed or an unsigned number
        // comes out the same: -16776961 and 4278190335 both become 0xFF0000FF.
        if (color != state.end() && color->is_number_integer())
            source.cardColor = std::uint32_t(color->get<std::int64_t>() & 0xFFFFFFFF);
    } else if (mode == QLatin1String("rec")) {
        source.text = draftsString(state, "recCaption");
        source.media = draftsString(state, "recCut");
        const auto montage = state.find("montage");
        // The finished cut wins; the first clip of the montage stands in only when there is no
        // cut.
        if (source.media.isEmpty() && montage != state.end() && montage->is_object()) {
            const auto clips = montage->find("clips");
            if (clips != montage->end() && clips->is_array() && !clips->empty() && clips->front().is_object())
                source.media = draftsString(clips->front(), "file");
        }
    } else if (mode == QLatin1String("article")) {
        const auto blocks = state.find("article");
        QStringList texts;
        if (blocks != state.end() && blocks->is_array()) {
            // Text blocks are joined by newlines and the first picture with a path is taken: "A",
            // p.jpg, "B", q.jpg gives the text "A\nB" and the media p.jpg. Blocks of other types
            // are passed over.
            for (const DraftJson& block : *blocks) {
                if (!block.is_object())
                    continue;
                const QString type = draftsString(block, "type");
                if (type == QLatin1String("text"))
                    texts << draftsString(block, "value");
                else if (type == QLatin1String("picture") && source.media.isEmpty())
                    source.media = draftsString(block, "value");
            }
        }
        source.text = texts.join(QLatin1Char('\n'));
    } else {
        source.text = draftsString(state, "postText");
        const auto files = state.find("postFiles");
        if (files != state.end() && files->is_array() && !files->empty() && files->front().is_string())
            source.media = QString::fromStdString(files->front().get<std::string>());
    }
    // Any one of three signs is enough: the "rec" mode, a true "video" flag or the file's name.
    // The first two hold without a media path, and that is how a draft with neither media nor text
    // gets the video placeholder.
    const auto video = state.find("video");
    // Videos are told by the studio's one extension table.
    source.video = mode == QLatin1String("rec") || (video != state.end() && video->is_boolean() && video->get<bool>()) ||
                   (!source.media.isEmpty() && isVideoFileName(source.media));
    return source;
}

QString draftKindLabel(const AppLocalizations& strings, const QString& mode)
{
    if (mode == QLatin1String("article"))
        return strings.createModeArticle();
    if (mode == QLatin1String("rec"))
        return QStringLiteral("REC");
    if (mode == QLatin1String("story"))
        return strings.createModeStory();
    // Every other mode, an empty one included, counts as a post, matching the last branch of
    // draftPreviewSource().
    return strings.createModePost();
}

std::optional<DraftPreviewKind> draftCardPreviewKind(const QWidget* card)
{
    // The cast gives null for a null pointer as well as for a widget that is not a draft card, so
    // both end in nullopt.
    const auto* shown = dynamic_cast<const DraftCard*>(card);
    if (!shown)
        return std::nullopt;
    return shown->preview()->kind();
}

// --- StudioArchiveButton ------------------------------------------------------------------------------

StudioArchiveButton::StudioArchiveButton(QWidget* parent)
    : ModuleRow(draftsNotesIcon, QColor(), QString(), QString(), QString(), {}, parent)
{
    setObjectName(QStringLiteral("studioArchiveButton"));
    setOnTap([this] { openStudioDrafts(this); });
    onLanguageChange(this, [this] { setTitle(draftsWord(this, "Drafts", "Черновики")); });
}

// --- StudioDraftsPage ---------------------------------------------------------------------------------

StudioDraftsPage::StudioDraftsPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("studioDrafts"));
    setFocusPolicy(Qt::StrongFocus);
    followSkin(this);
    // With nobody signed in, _account stays unset; load() then reads nothing and ends in the empty
    // phase, not the failed one.
    if (const User* user = session().user())
        _account = QString::number(user->id());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 16, 6);
    bar->setSpacing(4);
    auto* back = new IconButton(draftsBackIcon, 40, this);
    back->setObjectName(QStringLiteral("draftsBack"));
    // The handler runs inside a child of the page, so the page is deleted later from the event
    // loop and not under the running call.
    back->setOnTap([this] { deleteLater(); });
    _back = back;
    _title = new QLabel(this);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(textPx(18));
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    followSkinText(_title, &KestuSkin::text);
    bar->addWidget(back);
    bar->addWidget(_title, 1);
    column->addLayout(bar);

    // Made without a parent; adding it to the row's layout below hands it to _loadingBox, which
    // then owns it.
    _spinner = new Spinner(28, nullptr);
    _message = new QLabel(this);
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    followSkinText(_message, &KestuSkin::subtext);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _grid = new QWidget;
    _grid->setAutoFillBackground(false);
    _scroll->setWidget(_grid);
    _loadingBox = new QWidget(this);
    auto* spinnerRow = new QHBoxLayout(_loadingBox);
    spinnerRow->addStretch();
    spinnerRow->addWidget(_spinner);
    spinnerRow->addStretch();
    // All three take the same stretch, and setPhase() shows one of them at a time, so the visible
    // one fills the space under the bar.
    column->addWidget(_loadingBox, 1);
    column->addWidget(_message, 1);
    column->addWidget(_scroll, 1);

    onLanguageChange(this, [this] {
        _title->setText(draftsWord(this, "Drafts", "Черновики"));
        // Setting the same phase again fetches the message in the new language. The cards only
        // need a repaint, because they look up their words while painting.
        setPhase(_phase);
        for (QWidget* card : _cards)
            card->update();
        _back->setToolTip(appStrings().commonBack());
    });
    // The page lies over its parent without being in a layout, so it watches the parent's resizes
    // to keep covering it. The viewport is watched too, because its width can change while the
    // page's does not, as when the scroll bar appears.
    if (parent)
        parent->installEventFilter(this);
    _scroll->viewport()->installEventFilter(this);
    setPhase(Phase::loading);
    reload();
}

bool StudioDraftsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == parentWidget())
            setGeometry(parentWidget()->rect());
        else if (watched == _scroll->viewport())
            layoutCards();
    }
    // The filter only listens: the event goes on to its receiver, which still has to handle its
    // own resize.
    return QWidget::eventFilter(watched, event);
}

QWidget* StudioDraftsPage::card(int index) const
{
    return index >= 0 && std::size_t(index) < _cards.size() ? _cards[std::size_t(index)] : nullptr;
}

void StudioDraftsPage::reload() { runLogged(load(), QStringLiteral("studio drafts")); }

QCoro::Task<void> StudioDraftsPage::load()
{
    const QPointer<StudioDraftsPage> self(this);
    // Each load takes a number, and whatever starts later makes it outdated. If load 1 is still
    // waiting when load 2 starts, load 1 finds 2 in _loadNumber on its return and leaves without
    // touching the page, whichever finishes first.
    const int number = ++_loadNumber;
    // The spinner is for an empty page only; a reload over existing cards leaves them up until the
    // new entries are in.
    if (_entries.empty())
        setPhase(Phase::loading);
    std::vector<StudioDraftEntry> entries;
    bool failed = false;
    if (_account) {
        try {
            auto reading = readStudioDrafts(*_account);
            entries = co_await reading;
        } catch (const std::exception& error) {
            qWarning("studio drafts: %s", error.what());
            failed = true;
        }
    }
    if (!self || number != _loadNumber)
        co_return;
    // Counts only the loads whose result was taken, not those that were overtaken.
    ++_loads;
    _entries = std::move(entries);
    rebuild();
    if (failed)
        showFailure();
    else
        setPhase(_entries.empty() ? Phase::empty : Phase::shown);
}

void StudioDraftsPage::showLoading()
{
    // Raising the number makes a load in flight outdated, so it cannot replace this state when it
    // returns. The spinner then stays until reload() is called.
    ++_loadNumber;
    _entries.clear();
    rebuild();
    setPhase(Phase::loading);
}

void StudioDraftsPage::showFailure()
{
    // load() also comes through here, but only after its own number was checked, so raising it
    // drops other loads and not the failure being shown.
    ++_loadNumber;
    _entries.clear();
    rebuild();
    setPhase(Phase::failed);
}

void StudioDraftsPage::setPhase(Phase phase)
{
    _phase = phase;
    _loadingBox->setVisible(phase == Phase::loading);
    _scroll->setVisible(phase == Phase::shown);
    _message->setVisible(phase == Phase::failed || phase == Phase::empty);
    if (phase == Phase::failed)
        _message->setText(appStrings().createPostFailed());
    else if (phase == Phase::empty)
        _message->setText(draftsWord(this, "No drafts", "Нет черновиков"));
}

void StudioDraftsPage::rebuild()
{
    // Deletion waits for the event loop, so a card whose own handler is still running is not
    // destroyed under it.
    for (QWidget* card : _cards)
        card->deleteLater();
    _cards.clear();
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        auto* card = new DraftCard(*this, int(i), _entries[i], _grid);
        // The grid may already be visible, and children added to a visible widget stay hidden
        // until shown.
        card->show();
        _cards.push_back(card);
    }
    layoutCards();
}

void StudioDraftsPage::layoutCards()
{
    const int side = 12;
    const int room = std::max(1, _scroll->viewport()->width() - 2 * side);
    // Rounding up gives the fewest columns that keep tiles within tileMaxWidth. With a maximum of
    // 200, a gap of 10 and a room of 502, it is ceil(512 / 210) = 3 columns, each (502 - 20) / 3 =
    // 160.67 wide.
    const int columns = std::max(1, int(std::ceil(double(room + tileGap) / (tileMaxWidth + tileGap))));
    const double tileWidth = double(room - tileGap * (columns - 1)) / columns;
    const int tileHeight = int(std::lround(tileWidth / tileRatio));
    for (std::size_t i = 0; i < _cards.size(); ++i) {
        const int row = int(i) / columns;
        const int col = int(i) % columns;
        // Both edges are rounded from the exact position and not from a rounded width, so errors
        // do not add up and the last column ends at the edge of the room. In the example above the
        // tiles are 161, 160 and 161 wide.
        const int x = side + int(std::lround(col * (tileWidth + tileGap)));
        const int next = side + int(std::lround((col + 1) * (tileWidth + tileGap) - tileGap));
        _cards[i]->setGeometry(x, side + row * (tileHeight + tileGap), next - x, tileHeight);
    }
    // Rounds up, so 7 cards in 3 columns need 3 rows. The minimum height is what makes the
    // resizable scroll area scroll.
    const int rows = (int(_cards.size()) + columns - 1) / columns;
    _grid->setMinimumHeight(rows ? 2 * side + rows * tileHeight + (rows - 1) * tileGap : 0);
}

QCoro::Task<void> StudioDraftsPage::open(int index)
{
    // One draft opens at a time; a second tap during the fetch or while the studio is open does
    // nothing.
    if (_opening || index < 0 || std::size_t(index) >= _entries.size())
        co_return;
    _opening = true;
    const QPointer<StudioDraftsPage> self(this);
    // Copied, because a reload during the waits below can replace _entries.
    const StudioDraftEntry entry = _entries[std::size_t(index)];
    bool failed = false;
    try {
        std::shared_ptr<const Post> editing;
        const QString editId = draftsString(entry.state, "editId");
        bool ok = false;
        const std::uint64_t postId = editId.toULongLong(&ok);
        // A draft with an editId changes an existing post. An id that is not a number skips the
        // fetch but still counts as an edit, so it ends in the failure below and is not opened as
        // a new post.
        const bool edits = !editId.isEmpty();
        std::optional<Post> fetched;
        if (edits && ok) {
            auto fetching = api::getPost(session().api(), postId);
            fetched = co_await fetching;
        }
        if (!self)
            co_return;
        // The account can change during the fetch; the draft belongs to the old one, so nothing is
        // opened and the flag is released here.
        if (!sameAccount()) {
            _opening = false;
            co_return;
        }
        if (edits && !fetched)
            throw std::runtime_error("Original post unavailable");
        if (fetched)
            editing = std::make_shared<const Post>(std::move(*fetched));
        auto studio = openCreateCenter(this, {.draft = entry.draft, .editing = editing});
        co_await studio;
        if (!self)
            co_return;
        // The draft may have been changed or removed in the studio, so the list is read again once
        // that closes.
        reload();
    } catch (const std::exception& error) {
        qWarning("studio drafts: open: %s", error.what());
        failed = true;
    } catch (...) {
        failed = true;
    }
    // A fetch cut short by another account's sign-in is abandoned quietly.
    if (self && failed && sameAccount())
        showAppToast(appStrings().createPostFailed());
    // Success and failure both end here, and without it no draft could be opened or deleted again
    // on this page.
    if (self)
        _opening = false;
}

bool StudioDraftsPage::sameAccount() const
{
    // Compares with the account the page was made for; being signed out, now or at that time,
    // counts as different.
    const User* user = session().user();
    return user && _account && QString::number(user->id()) == *_account;
}

QCoro::Task<void> StudioDraftsPage::remove(int index)
{
    if (_opening || index < 0 || std::size_t(index) >= _entries.size())
        co_return;
    const QPointer<StudioDraftsPage> self(this);
    // The draft is taken before the question is asked, since the list may be reloaded meanwhile
    // and the index could then point to another draft.
    const std::shared_ptr<StudioDraft> draft = _entries[std::size_t(index)].draft;
    auto asking = askDeleteDraft(this);
    const bool confirmed = co_await asking;
    // _opening is tested again because a draft may have been opened while the question stood.
    if (!confirmed || !self || _opening)
        co_return;
    const Future<bool> removing = draft->remove();
    const bool removed = co_await removing;
    if (!self)
        co_return;
    // On failure the list is left as it was, with the card still in place.
    if (!removed) {
        showAppToast(appStrings().createPostFailed());
        co_return;
    }
    reload();
}

void StudioDraftsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCards();
}

void StudioDraftsPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // This ground also shows behind the cards, since the viewport and the grid do not fill their
    // own.
    painter.fillRect(rect(), skinOf(this).main);
}

void StudioDraftsPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        deleteLater();
    else
        QWidget::keyPressEvent(event);
}

StudioDraftsPage* openStudioDrafts(QWidget* context)
{
    QWidget* window = pageHostOf(context);
    if (!window)
        return nullptr;
    auto* page = new StudioDraftsPage(window);
    // The event filter follows only later resizes of the host, so the first size is set here.
    // Focus is needed for Escape to reach the page. The host owns the page, which also deletes
    // itself on Back or Escape, so callers must not delete the returned pointer or count on it
    // staying valid.
    page->setGeometry(window->rect());
    page->show();
    page->raise();
    page->setFocus();
    return page;
}

}  // namespace kestu
