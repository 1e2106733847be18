/*
 * Fits the shared attachment view into a bubble that is painted, not built of widgets. make
 * configures the view for one message; after that, size records what the bubble was last told and
 * paint records which widget shows it, and the view's change signal uses both to choose between a
 * new measurement and a repaint. Pointer calls are passed straight to the view. The rest supplies
 * the message menu with coroutines that work on the attachment's file, fetched first if it is not
 * cached.
 */
#include "app/screens/chat/bubble_attachment.h"
#include "app/screens/chat/qtheme_card.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include "app/chat/chat_controller.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/media/media_saving.h"
#include "app/media/media_upkeep.h"
#include "app/media_views/attachment_view.h"
#include "app/media_views/cached_image.h"
#include "app/media_views/download_gate.h"
#include "app/themes/qtheme.h"
#include "app/screens/chat/message_menu.h"
#include "app/widgets/toast.h"

namespace kestu {

std::shared_ptr<BubbleAttachment> BubbleAttachment::make(const ChatMessage& message, bool mine, bool inChat,
                                                         ChatController* controller)
{
    if (!message.has_attachment())
        return nullptr;
    const Attachment& a = message.attachment();
    const MediaKind kind = mediaKindOf(a);
    const AttachmentViewHooks& hooks = attachmentViewHooks();
    // A restricted audio or video attachment still gets a view, even with no hook for its kind.
    if (!a.restricted() && ((kind == MediaKind::audio && !hooks.audio) || (kind == MediaKind::video && !hooks.video)))
        return nullptr;
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<BubbleAttachment> made(new BubbleAttachment);
    AttachmentViewArgs args;
    args.attachment = a;
    args.accent = mine;
    args.lazy = inChat;
    MediaSource source;
    source.senderId = message.sender_id();
    source.chatId = message.chat_id();
    source.messageId = message.id();
    // Without a controller the view gets neither a sender name nor a gallery; the ids are filled
    // in either way.
    if (controller) {
        source.senderName = controller->nameFor(message).value_or(QString());
        if (kind == MediaKind::image || kind == MediaKind::gif || kind == MediaKind::video)
            args.gallery = controller->galleryMedia();
    }
    args.source = source;
    made->_view = std::make_unique<AttachmentView>(std::move(args));
    const QString name = QString::fromStdString(a.filename());
    // Audio bubbles have their own width (a voice row, a 250 wide track).
    made->_sizesItself = !a.restricted() &&
                         ((kind == MediaKind::audio && hooks.audio) ||
                          (kind == MediaKind::other &&
                           ((isQthemeName(name) && hooks.theme) || (isQalbumName(name) && hooks.album))));
    // The handler outlives this function, so it takes weak references to the shared state and no
    // pointer to the BubbleAttachment. As it shares the function object itself, a callback set
    // later through setOnResize is seen too.
    std::weak_ptr<QPointer<QWidget>> host = made->_host;
    std::weak_ptr<Measured> measured = made->_measured;
    std::weak_ptr<std::function<void()>> onResize = made->_onResize;
    AttachmentView* view = made->_view.get();
    const bool sizesItself = made->_sizesItself;
    // The view is also the connection's context object, so the raw pointer in the handler cannot
    // be used after the view is destroyed.
    QObject::connect(view, &AttachmentPiece::changed, view, [host, measured, onResize, view, sizesItself] {
        if (sizesItself) {
            const auto was = measured.lock();
            const auto resize = onResize.lock();
            // A card that grew or shrank (a file row that became the card)
            // needs the bubble measured again; the row repaints then.
            if (was && resize && *resize && was->asked >= 0 && view->size(was->asked, {}) != was->given) {
                (*resize)();
                return;
            }
        }
        // The host is null before the first paint on a widget and after that widget has gone; then
        // there is nothing to repaint.
        if (auto held = host.lock(); held && *held)
            (*held)->update();
    });
    return made;
}

QSizeF BubbleAttachment::size(double maxWidth)
{
    // Both values are kept for the change handler, which asks the view again at the same width and
    // compares.
    _measured->asked = maxWidth;
    _measured->given = _view->size(maxWidth, {});
    return _measured->given;
}

// Defined here because the header only declares AttachmentView, and destroying the unique_ptr
// needs the complete type.
BubbleAttachment::~BubbleAttachment() = default;

void BubbleAttachment::paint(QPainter& painter, const QRectF& box, const KestuSkin& skin)
{
    // Painted means on screen: the list paints only the rows it shows.
    if (auto* widget = dynamic_cast<QWidget*>(painter.device())) {
        *_host = widget;
        _view->setOnScreen(widget->isVisible());
    } else {
        _view->setOnScreen(true);
    }
    _view->paint(painter, box, skin);
}

bool BubbleAttachment::tap(QPointF local, QSizeF box, QWidget* view) { return _view->tap(local, box, view); }

bool BubbleAttachment::dragsAt(QPointF local, QSizeF box) const { return _view->dragsAt(local, box); }

void BubbleAttachment::dragTo(QPointF local, QSizeF box) { _view->dragTo(local, box); }

void BubbleAttachment::dragEnd() { _view->dragEnd(); }

void BubbleAttachment::dragCancel() { _view->dragCancel(); }

bool BubbleAttachment::hand(QPointF local, QSizeF box) const { return _view->handAt(local, box); }

QString BubbleAttachment::toolTip(QPointF local, QSizeF box) const { return _view->toolTipAt(local, box); }

namespace {

// The attachment's file, fetched when it is not cached yet.
QCoro::Task<QString> bubbleAttachmentFile(Attachment a)
{
    if (const std::optional<QString> cached = cachedAttachment(a))
        co_return *cached;
    Future<QString> file = mediaCache().file(a.id(), a.size(), storageCategoryOf(a));
    QString path = co_await file;
    co_return path;
}

// The attachment is held by value and the context weakly, as both must bear the wait for the file.
// A std::exception from fetching or saving ends in the failure message.
QCoro::Task<void> bubbleSaveAs(QPointer<QWidget> context, Attachment a)
{
    try {
        auto fetching = bubbleAttachmentFile(a);
        const QString file = co_await fetching;
        auto saving = saveAs(context, file, QString::fromStdString(a.filename()));
        const SavedAs saved = co_await saving;
        // No path means nothing was saved, so nothing is remembered and no message appears.
        if (!saved.path)
            co_return;
        rememberSavedFile(std::int64_t(a.id()), *saved.path);
        showAppToast(appStrings().mediaSavedTo(*saved.path));
    } catch (const std::exception&) {
        showAppToast(appStrings().savedSaveFailed());
    }
}

// Gives false when the file cannot be decoded as a picture. Unlike in bubbleSaveAs, an exception
// from the fetch is not caught here and goes on to whoever awaits the task.
QCoro::Task<bool> bubbleCopyPicture(Attachment a)
{
    auto fetching = bubbleAttachmentFile(a);
    const QString file = co_await fetching;
    const QImage picture = decodeCachedPicture(file, CachedImage::maxDecodeWidth);
    if (picture.isNull())
        co_return false;
    QGuiApplication::clipboard()->setImage(picture);
    co_return true;
}

}  // namespace

void installAttachments()
{
    installQthemeCards();
    MessageActionHooks& hooks = messageActionHooks();
    hooks.revealAttachment = [](QWidget* context, const Attachment& a) { revealAttachment(a, context); };
    hooks.saveAttachmentAs = [](QWidget* context, const Attachment& a) {
        runLogged(bubbleSaveAs(QPointer<QWidget>(context), a), QStringLiteral("save as"));
    };
    hooks.putImageOnClipboard = [](Attachment a) { return bubbleCopyPicture(std::move(a)); };
    clock().schedule(upkeep::firstDelayMs, [] {
        // The setting is read when the timer fires, so a change made after installation still
        // counts.
        runLogged(mediaCache().maybeSweep(appSettings().value().keepMediaDays), QStringLiteral("media upkeep"));
    });
}

}  // namespace kestu
