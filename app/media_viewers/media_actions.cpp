/*
 * Works out which actions an attachment offers, shows them as rows in a pop-up or a bottom sheet,
 * and carries out the chosen one. mediaActionsFor builds the list, MediaActionsList paints it and
 * emits the chosen row, and both the button's pop-up and the sheet hand that choice to
 * runMediaAction. From there an action either starts a coroutine through runLogged or, for reveal
 * and share, makes a plain call. The coroutines hold their own copies of the attachment and
 * source, because they outlive the menu and perhaps the widget that started them. The hooks are
 * one shared object, looked up at the moment an action runs.
 */
#include "app/media_viewers/media_actions.h"

#include <algorithm>

#include <QtCore/QBuffer>

#include <QCoro/QCoroSignal>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_helpers.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media/media_saving.h"
#include "app/media_views/attachment_view.h"
#include "app/media_viewers/media_gallery.h"
#include "app/moderation/report_sheet.h"
#include "app/net/api_chats.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "kestu_chat.pb.h"

namespace kestu {

namespace {

constexpr Icon mediaActionIconOpen{0xf1ce};
constexpr Icon mediaActionIconSave{0xe161};
constexpr Icon mediaActionIconForward{0xe154};
constexpr Icon mediaActionIconShare{0xe80d};
constexpr Icon mediaActionIconFolder{0xe2c8};
constexpr Icon mediaActionIconFlag{0xe153};
constexpr Icon mediaActionIconMore{0xe5d4};
// The pop-up keeps this colour with white ink whatever the skin; paintEvent takes its ink from the
// skin only for the sheet's rows.
const QColor mediaActionsMenuColour(0x1F, 0x1F, 0x22);

Icon mediaActionIcon(MediaAction action)
{
    switch (action) {
    case MediaAction::open: return mediaActionIconOpen;
    case MediaAction::saveAs: return mediaActionIconSave;
    case MediaAction::copy: return Icons::contentCopy;
    case MediaAction::forward: return mediaActionIconForward;
    case MediaAction::share: return mediaActionIconShare;
    case MediaAction::reveal: return mediaActionIconFolder;
    case MediaAction::report: return mediaActionIconFlag;
    case MediaAction::block: return Icons::block;
    }
    // Reached only by a value outside the enum. The switch has no default label, so compilers that
    // check enum switches can point out a new action that has no icon.
    return {};
}

// The hook is used through a reference into the shared hooks object. A coroutine lambda keeps its
// captures in the function object, so a hook must not be replaced while a task it returned is
// still running.
QCoro::Task<std::optional<ChatSummary>> mediaActionsPick(QWidget* context)
{
    if (auto& hook = mediaActionHooks().pickChatTarget)
        co_return co_await hook(context);
    auto picking = pickChatTarget(context);
    co_return co_await std::move(picking);
}

// The source comes by reference into a coroutine, so the caller has to keep it alive until the
// task ends. mediaActionsReportStep does so by holding it by value in its own frame.
QCoro::Task<bool> mediaActionsReport(QWidget* context, const MediaSource& source)
{
    if (auto& hook = mediaActionHooks().report)
        co_return co_await hook(context, source);
    ReportSheetOptions options;
    options.messageId = source.messageId;
    options.postId = source.postId;
    options.via = source.channel;
    options.what = appStrings().mediaNoun();
    auto reporting = showReportSheet(context, source.chatId, source.senderId, options);
    co_return co_await std::move(reporting);
}

QCoro::Task<void> mediaActionsReportStep(QPointer<QWidget> context, MediaSource source)
{
    try {
        auto reporting = mediaActionsReport(context, source);
        // Thanks are given only for a true result; a false one ends the step without a toast.
        if (co_await std::move(reporting))
            showAppToast(appStrings().postReportThanks());
    } catch (...) {
        showAppToast(friendlyError(std::current_exception()));
    }
}

// Has the same shape as the report step: a toast on true, silence on false, and an exception
// turned into a readable toast instead of leaving the coroutine.
QCoro::Task<void> mediaActionsBlockStep(QPointer<QWidget> context, MediaSource source)
{
    try {
        auto blocking = confirmBlock(context, source.senderId, source.senderName);
        if (co_await std::move(blocking))
            showAppToast(appStrings().bubbleBlockedHint());
    } catch (...) {
        showAppToast(friendlyError(std::current_exception()));
    }
}

// The pop-up of the overflow button: a dark list at the button, closed by a
// click beside it or Escape, which give the keys back to the viewer. It
// covers the window and hangs from the button wherever the button goes while
// it is open (a resized window moves it).
class MediaActionsPopup final : public QWidget {
public:
    // Places, shows and focuses itself, so the caller only has to connect to the list's signal.
    // The parent is the window and not the button, which means the pop-up can outlive its anchor.
    MediaActionsPopup(QWidget* window, QWidget* anchor, std::vector<MediaAction> actions)
        : QWidget(window)
        , _anchor(anchor)
    {
        setObjectName(QStringLiteral("media actions menu"));
        setGeometry(window->rect());
        coverParent(this);
        setFocusPolicy(Qt::StrongFocus);
        list = new MediaActionsList(std::move(actions), true, this);
        // The button moves with what holds it, which is placed on its own
        // resize: watch the chain up to the window.
        for (QWidget* w = anchor; w && w != window; w = w->parentWidget())
            w->installEventFilter(this);
        // Has to follow the creation of the list, and comes before show() so that the first paint
        // already has the rows in place.
        placeList();
        show();
        raise();
        // Called while the keyboard focus still rests with its former holder; setFocus() on the
        // next line takes it away.
        returnFocusOnHide(this);
        setFocus();
    }

    MediaActionsList* list = nullptr;

    // Hiding takes effect at once, while deletion waits for the event loop. That lets the pop-up
    // be dismissed from its own mouse and key handlers, or from a slot of the list's signal,
    // without being destroyed under them.
    void dismiss()
    {
        hide();
        deleteLater();
    }

protected:
    void resizeEvent(QResizeEvent*) override { placeList(); }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            placeList();
        QWidget::changeEvent(event);
    }
    // When an ancestor of the button moves, the button itself gets no Move event, although its
    // place in the window changes; hence the filter on the whole chain. Events are only observed
    // here and go on to their receivers.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            placeList();
        return QWidget::eventFilter(watched, event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // The list does not handle presses, so a press on a row travels up to here as well.
        // Without this test the pop-up would close before the release could choose the row.
        if (!list->geometry().contains(event->position().toPoint()))
            dismiss();
    }
    // Keys other than Escape are swallowed: the event stays accepted, so it does not travel on to
    // the window while the menu is open.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            dismiss();
    }

private:
    void placeList()
    {
        // Resize and direction events can arrive before the constructor has made the list.
        if (!list)
            return;
        // Once the button is gone, the last known rectangle stays in use and the menu keeps its
        // place.
        if (_anchor && parentWidget())
            _at = QRect(_anchor->mapTo(parentWidget(), QPoint(0, 0)), _anchor->size());
        const QSize hint = list->sizeHint();
        // It hangs from the button's trailing edge, into the window.
        const int from = isRightToLeft() ? _at.left() : _at.right() - hint.width();
        // Keeps 8 px free at both sides. In a window 400 wide with a list 180 wide the range is 8
        // to 212, so a button whose right() is 391 gives 211. The inner max keeps the upper bound
        // from falling below 8 in a narrow window, where std::clamp would be undefined.
        const int x = std::clamp(from, 8, std::max(8, width() - hint.width() - 8));
        int y = _at.bottom() + 4;
        // Without room below, the list goes above the button, and if it does not fit there either
        // it starts 8 px from the top.
        if (y + hint.height() > height() - 8)
            y = std::max(8, _at.top() - hint.height() - 4);
        list->setGeometry(x, y, hint.width(), hint.height());
    }

    QPointer<QWidget> _anchor;
    QRect _at;
};

// The bottom sheet: the rows on the skin's sheet colour.
class MediaActionsSheet final : public WindowModal {
public:
    MediaActionsSheet(QWidget* window, std::vector<MediaAction> actions)
        : WindowModal(window, Look{true, 560, 16}, -1)
    {
        setObjectName(QStringLiteral("media actions sheet"));
        auto* layout = new QVBoxLayout(card());
        layout->setContentsMargins(0, 12, 0, 12);
        list = new MediaActionsList(std::move(actions), false, card());
        layout->addWidget(list);
        // The action's enum number serves as the modal's answer. The enum starts at 0, so a
        // negative answer is free to mean that nothing was chosen; showMediaActionsSheet casts the
        // number back.
        connect(list, &MediaActionsList::chosen, this, [this](MediaAction action) { answer(int(action)); });
        open();
    }
    MediaActionsList* list = nullptr;
};

// Opens a gallery of one item and drops the playback position it hands back. The source goes along
// so that the gallery's own overflow button can offer Report and Block too.
QCoro::Task<void> mediaActionsOpen(QPointer<QWidget> context, Attachment attachment, std::optional<MediaSource> source)
{
    if (!context)
        co_return;
    auto opening = openMediaGallery(context, {attachment}, 0, {.source = source});
    co_await std::move(opening);
}

}  // namespace

// For someone else's picture in a message, with a sender id and an account signed in, the sheet
// gets all eight actions and the menu seven. The list can be empty: a restricted attachment that
// is one's own, or has no source, offers nothing.
std::vector<MediaAction> mediaActionsFor(const Attachment& attachment, const std::optional<MediaSource>& source,
                                         bool menu)
{
    // Here open means unrestricted; it governs everything but Report, not just the Open row.
    const bool open = !attachment.restricted();
    const MediaKind kind = mediaKindOf(attachment);
    const bool canCopy = kind == MediaKind::image || kind == MediaKind::gif;
    // A report needs something to point at, so one of the two ids has to be set. A source without
    // either offers no Report and, as Block builds on this flag, no Block.
    const bool canReport = source && !source->mine() && (source->messageId || source->postId);
    std::vector<MediaAction> out;
    if (open && !menu)
        out.push_back(MediaAction::open);
    if (open)
        out.push_back(MediaAction::saveAs);
    if (open && canCopy)
        out.push_back(MediaAction::copy);
    if (open) {
        out.push_back(MediaAction::forward);
        out.push_back(MediaAction::share);
        out.push_back(MediaAction::reveal);
    }
    if (canReport)
        out.push_back(MediaAction::report);
    if (canReport && open && source->senderId != 0 && session().user())
        out.push_back(MediaAction::block);
    return out;
}

// sizeHint measures these strings and paintEvent draws them, so both have to come from here for
// the rows to fit.
QString mediaActionText(MediaAction action)
{
    const auto& s = appStrings();
    switch (action) {
    case MediaAction::open: return s.mediaOpen();
    case MediaAction::saveAs: return s.mediaSaveAs();
    case MediaAction::copy: return s.commonCopy();
    case MediaAction::forward: return s.bubbleForward();
    case MediaAction::share: return s.shareOutside();
    case MediaAction::reveal: return s.mediaReveal();
    case MediaAction::report: return s.commonReport();
    case MediaAction::block: return s.commonBlock();
    }
    return {};
}

// The object is built on first use, which the language makes thread-safe. Changes to its members
// are not guarded, so set and read them on one thread.
MediaActionHooks& mediaActionHooks()
{
    static MediaActionHooks hooks;
    return hooks;
}

// The comparison is exact and case-sensitive: "IMAGE/PNG" or an empty type gives false, and
// putImageOnClipboard then re-encodes the picture.
bool clipboardTakesAsIs(const QString& mimeType)
{
    return mimeType == QLatin1String("image/png") || mimeType == QLatin1String("image/jpeg") ||
           mimeType == QLatin1String("image/gif") || mimeType == QLatin1String("image/bmp");
}

QByteArray firstFrameAsPng(const QByteArray& bytes)
{
    // QBuffer wants a pointer to a non-const array. The copy shares its data with the argument, so
    // it costs little.
    QByteArray input = bytes;
    QBuffer source(&input);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // The clipboard holds no giant pictures.
    reader.setAllocationLimit(256);
    QImage frame = reader.read();
    // Null stands for broken data as well as for a picture above the allocation limit, which Qt
    // counts in megabytes. 10000 by 8000 pixels at 4 bytes each need about 305 and are refused.
    if (frame.isNull())
        throw std::runtime_error("the picture cannot be decoded");
    QByteArray png;
    // QBuffer writes straight into the array, so png is complete after save() without closing the
    // buffer.
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!frame.save(&out, "PNG"))
        throw std::runtime_error("the picture cannot be encoded");
    return png;
}

QCoro::Task<void> saveAttachmentAs(QWidget* context, Attachment attachment)
{
    // Taken before the first wait: the widget may be destroyed during the fetch, and the raw
    // pointer would then dangle while this one turns null.
    QPointer<QWidget> view = context;
    try {
        Future<QString> fetching =
            mediaCache().file(attachment.id(), attachment.size(), storageCategoryOf(attachment));
        const QString file = co_await fetching;
        QString name = QString::fromStdString(attachment.filename());
        // An attachment without a name and with id 12 is offered as "Velk_12", with no extension.
        if (name.isEmpty())
            name = QStringLiteral("Velk_") + QString::number(attachment.id());
        auto saving = saveAs(view, file, name);
        const SavedAs saved = co_await std::move(saving);
        // No path means that nothing was saved, so there is no toast and nothing to remember.
        if (!saved.path)
            co_return;
        rememberSavedFile(std::int64_t(attachment.id()), *saved.path);
        showAppToast(appStrings().mediaSavedTo(*saved.path));
    } catch (...) {
        showAppToast(appStrings().bubbleSaveFailed());
    }
}

// Lets failures of the fetch, the decoding or the encoding travel to the caller;
// copyAttachmentImage is the wrapper that turns them into a toast.
QCoro::Task<void> putImageOnClipboard(Attachment attachment)
{
    auto reading = mediaCache().bytes(attachment.id(), attachment.size(), storageCategoryOf(attachment));
    QByteArray bytes = co_await std::move(reading);
    QString mime = QString::fromStdString(attachment.mime_type());
    // Bytes and type have to change together. A WebP picture, for example, is decoded, becomes PNG
    // bytes and is announced as image/png.
    if (!clipboardTakesAsIs(mime)) {
        bytes = firstFrameAsPng(bytes);
        mime = QStringLiteral("image/png");
    }
    auto* data = new QMimeData;
    data->setData(mime, bytes);
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

QCoro::Task<void> copyAttachmentImage(Attachment attachment)
{
    try {
        auto putting = putImageOnClipboard(attachment);
        co_await std::move(putting);
        showAppToast(appStrings().bubbleImageCopied());
    } catch (...) {
        showAppToast(appStrings().bubbleCopyFailed());
    }
}

// Runs in two stages: the coroutine waits for a chat and ends once the toast is up, and the
// message is sent later by the commit callback, unless the user takes it back.
QCoro::Task<void> forwardAttachment(QWidget* context, Attachment attachment, std::optional<MediaSource> source)
{
    // runMediaAction makes the same check, but this function can also be called directly.
    if (attachment.restricted())
        co_return;
    auto picking = mediaActionsPick(context);
    const std::optional<ChatSummary> target = co_await std::move(picking);
    if (!target)
        co_return;
    // Copied out because target lives in this coroutine's frame, which is gone by the time the
    // commit runs.
    const std::uint64_t chatId = target->chat().id();
    SendMessageOptions options;
    options.attachmentId = attachment.id();
    // Without a source the forward carries no credit. A source without a message id, such as a
    // post, is credited with message id 0.
    if (source) {
        options.forwardedFrom = source->senderName;
        options.forwardedChatId = source->chatId;
        options.forwardedMessageId = source->messageId.value_or(0);
    }
    // Captures by value for the same reason. The connection is tested when the callback runs and
    // not when the chat is picked, so a connection lost while Undo was on offer still counts.
    auto commit = [chatId, options] {
        // A forward without a connection would be lost silently: say so.
        if (session().api().socketState() != SocketState::connected) {
            showAppToast(appStrings().errNoConnection());
            return;
        }
        try {
            api::sendMessage(session().api(), chatId, QString(), options);
        } catch (...) {
            showAppToast(friendlyError(std::current_exception()));
        }
    };
    const auto& s = appStrings();
    showUndoToast(s.forwardedToChat(summaryTitleOf(*target)), commit, s.commonUndo());
}

// The references need to last only for this call, since the coroutines take the attachment and
// source by value and copy them before they first wait.
void runMediaAction(QWidget* context, MediaAction action, const Attachment& attachment,
                    const std::optional<MediaSource>& source)
{
    // The plate of a restricted medium opens nothing, whoever asks.
    if (attachment.restricted() && action != MediaAction::report)
        return;
    switch (action) {
    case MediaAction::open:
        runLogged(mediaActionsOpen(context, attachment, source), QStringLiteral("open media"));
        return;
    case MediaAction::saveAs:
        runLogged(saveAttachmentAs(context, attachment), QStringLiteral("save as"));
        return;
    case MediaAction::reveal:
        revealAttachment(attachment, context);
        return;
    case MediaAction::copy:
        runLogged(copyAttachmentImage(attachment), QStringLiteral("copy picture"));
        return;
    case MediaAction::forward:
        runLogged(forwardAttachment(context, attachment, source), QStringLiteral("forward media"));
        return;
    // The hook gets post id 0 when there is no source or it has no post. With no hook set the
    // action does nothing.
    case MediaAction::share:
        if (auto& hook = mediaActionHooks().share)
            hook(context, source && source->postId ? *source->postId : 0, attachment);
        return;
    case MediaAction::report:
        // The lists offer Report and Block only with a suitable source, but choices from other
        // callers pass through here as well, so it is tested again.
        if (source)
            runLogged(mediaActionsReportStep(context, *source), QStringLiteral("report media"));
        return;
    case MediaAction::block:
        if (source && source->senderId != 0)
            runLogged(mediaActionsBlockStep(context, *source), QStringLiteral("block sender"));
        return;
    }
}

QCoro::Task<void> showMediaActionsSheet(QWidget* context, Attachment attachment, MediaSource source)
{
    QPointer<QWidget> view = context;
    if (!context || !context->window())
        co_return;
    auto* sheet = new MediaActionsSheet(context->window(), mediaActionsFor(attachment, source, false));
    const int answer = co_await qCoro(sheet, &WindowModal::answered);
    // The widget may have gone while the sheet was open, and then even a valid choice is dropped.
    if (answer < 0 || !view)
        co_return;
    runMediaAction(view, MediaAction(answer), attachment, source);
}

// --- the list of rows ---

MediaActionsList::MediaActionsList(std::vector<MediaAction> actions, bool dark, QWidget* parent)
    : QWidget(parent)
    , _actions(std::move(actions))
    , _dark(dark)
{
    // Without tracking, move events come only while a button is held, and the hover would not
    // follow a free pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setObjectName(QStringLiteral("media actions"));
}

// The width is 16 before the icon, 20 for it, 12 of gap, the longest text and 24 after it, but at
// least 180: a text of 100 px gives 172, so 180, and one of 140 gives 212. Three rows are 144 high
// in the sheet and 152 in the pop-up. The font has to match the one in paintEvent.
QSize MediaActionsList::sizeHint() const
{
    QFont font;
    font.setPixelSize(textPx(14));
    const QFontMetrics metrics(font);
    int text = 0;
    for (MediaAction action : _actions)
        text = std::max(text, metrics.horizontalAdvance(mediaActionText(action)));
    return {std::max(180, 16 + 20 + 12 + text + 24), rowHeight * int(_actions.size()) + (_dark ? 8 : 0)};
}

void MediaActionsList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    const QColor ink = _dark ? QColor(Qt::white) : skin.text;
    // Half of the 8 px that sizeHint adds for the pop-up. The mouse handlers subtract the same 4,
    // so these places have to change together.
    const int top = _dark ? 4 : 0;
    if (_dark) {
        p.setPen(Qt::NoPen);
        p.setBrush(mediaActionsMenuColour);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QFont font;
    font.setPixelSize(textPx(14));
    p.setFont(font);
    for (int i = 0; i < int(_actions.size()); ++i) {
        const QRectF row(0, top + i * rowHeight, width(), rowHeight);
        if (i == _hover) {
            QColor hover = ink;
            hover.setAlphaF(0.08f);
            p.fillRect(row, hover);
        }
        paintIcon(p, mediaActionIcon(_actions[size_t(i)]), QRectF(16, row.top() + 14, 20, 20), 20, ink);
        p.setPen(ink);
        // The text starts at 48 = 16 + 20 + 12, the sum used in sizeHint, and is cut with an
        // ellipsis when the list is narrower than its hint.
        const QRectF textBox(48, row.top(), width() - 48 - 12, rowHeight);
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(mediaActionText(_actions[size_t(i)]), Qt::ElideRight,
                                              int(textBox.width())));
    }
}

void MediaActionsList::mouseMoveEvent(QMouseEvent* event)
{
    const int row = int((event->position().y() - (_dark ? 4 : 0)) / rowHeight);
    // A pointer below the last row gives -1, which paints no hover. With three rows in the pop-up,
    // y = 150 gives (150 - 4) / 48, so row 3, which does not exist.
    const int hover = row >= 0 && row < int(_actions.size()) ? row : -1;
    if (hover != _hover) {
        _hover = hover;
        update();
    }
}

void MediaActionsList::leaveEvent(QEvent*)
{
    _hover = -1;
    update();
}

// The row under the release counts, not the one pressed, so sliding to another row before letting
// go chooses that one.
void MediaActionsList::mouseReleaseEvent(QMouseEvent* event)
{
    const int row = int((event->position().y() - (_dark ? 4 : 0)) / rowHeight);
    // The emission comes last because the receiver may dismiss the pop-up that holds this list.
    if (event->button() == Qt::LeftButton && row >= 0 && row < int(_actions.size()))
        Q_EMIT chosen(_actions[size_t(row)]);
}

// --- the overflow button ---

MediaActionsButton::MediaActionsButton(Attachment attachment, std::optional<MediaSource> source, QWidget* parent)
    : QWidget(parent)
    , _attachment(std::move(attachment))
    , _source(std::move(source))
{
    setObjectName(QStringLiteral("media actions button"));
    setCursor(Qt::PointingHandCursor);
}

void MediaActionsButton::setAttachment(Attachment attachment, std::optional<MediaSource> source)
{
    _attachment = std::move(attachment);
    _source = std::move(source);
}

void MediaActionsButton::openMenu()
{
    // The pointer clears itself when the pop-up is deleted, so there is at most one menu and no
    // bookkeeping when it closes.
    if (_menu)
        return;
    auto* popup = new MediaActionsPopup(window(), this, mediaActionsFor(_attachment, _source, true));
    _menu = popup;
    QPointer<MediaActionsButton> self = this;
    // The pop-up is the connection's context, so the connection ends with it. It is dismissed
    // first, which hides it before the action opens a sheet or viewer of its own. The button may
    // be gone by then, hence the guarded pointer, and its attachment is read at the moment of
    // choosing.
    connect(popup->list, &MediaActionsList::chosen, popup, [self, popup](MediaAction action) {
        popup->dismiss();
        if (self)
            runMediaAction(self, action, self->_attachment, self->_source);
    });
}

// Emits the list's own signal, so it takes the same path as a click. Nothing happens without a
// menu or for an action it does not show, such as open.
void MediaActionsButton::choose(MediaAction action)
{
    if (auto* popup = qobject_cast<QWidget*>(_menu.data())) {
        if (auto* list = popup->findChild<MediaActionsList*>()) {
            const auto& actions = list->actions();
            if (std::find(actions.begin(), actions.end(), action) != actions.end())
                Q_EMIT list->chosen(action);
        }
    }
}

void MediaActionsButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, mediaActionIconMore, QRectF(rect()).adjusted(8, 8, -8, -8), 24, Qt::white);
}

// Sliding off the button before letting go cancels the click.
void MediaActionsButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openMenu();
}

}  // namespace kestu
