// What can be done with one shown attachment: open it in the gallery, save
// it under a chosen name, copy it as an image, forward it, share it, show it
// in the file manager and report it. The bottom sheet (a long press or a
// secondary click on a tile) and the overflow button of the full-screen
// viewers offer the same actions; each routine tells its outcome in a toast.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/media_views/media_source.h"
#include "kestu_media.pb.h"

namespace kestu {

class ChatSummary;


enum class MediaAction { open, saveAs, reveal, copy, forward, share, report, block };

// The actions offered for the attachment, in the order shown. The menu never
// offers Open. A restricted attachment offers nothing but Report: it is not
// opened, saved, copied, forwarded, shared or shown. Block follows Report for
// someone else's medium while an account is signed in.
std::vector<MediaAction> mediaActionsFor(const Attachment& attachment, const std::optional<MediaSource>& source,
                                         bool menu);
QString mediaActionText(MediaAction action);

// Steps that belong to other areas, set at start-up; tests set their own.
struct MediaActionHooks {
    // The chat a forward goes to. Default: the chat picker sheet.
    std::function<QCoro::Task<std::optional<ChatSummary>>(QWidget* context)> pickChatTarget;
    // Shares a post's public link (postId not 0) or the attachment's file.
    // Default: nothing.
    std::function<void(QWidget* context, std::uint64_t postId, const Attachment& attachment)> share;
    // The report sheet; true when a report went out. Default: showReportSheet.
    std::function<QCoro::Task<bool>(QWidget* context, const MediaSource& source)> report;
};
MediaActionHooks& mediaActionHooks();

// True for exactly "image/png", "image/jpeg", "image/gif" and "image/bmp":
// those go to the clipboard as they are.
bool clipboardTakesAsIs(const QString& mimeType);
// The PNG of the first frame of an encoded picture; throws when it cannot be
// decoded.
QByteArray firstFrameAsPng(const QByteArray& bytes);

QCoro::Task<void> saveAttachmentAs(QWidget* context, Attachment attachment);
// The picture on the clipboard as it is (PNG, JPEG, GIF, BMP: an animated
// GIF stays animated) or as the PNG of its first frame; throws on failure.
QCoro::Task<void> putImageOnClipboard(Attachment attachment);
QCoro::Task<void> copyAttachmentImage(Attachment attachment);
// Picks a chat, offers Undo for 2.5 s, then sends the attachment there with
// the source's credit. Without a connection nothing is promised: the toast
// says so and nothing is sent.
QCoro::Task<void> forwardAttachment(QWidget* context, Attachment attachment, std::optional<MediaSource> source);
// Runs one chosen action.
void runMediaAction(QWidget* context, MediaAction action, const Attachment& attachment,
                    const std::optional<MediaSource>& source);

// The bottom sheet of actions over `context`'s window; runs the chosen one
// while `context` still exists.
QCoro::Task<void> showMediaActionsSheet(QWidget* context, Attachment attachment, MediaSource source);

// A list of action rows: a dark pop-up (the menu) or the sheet's card.
class MediaActionsList : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 48;
    MediaActionsList(std::vector<MediaAction> actions, bool dark, QWidget* parent);
    const std::vector<MediaAction>& actions() const { return _actions; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(kestu::MediaAction action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::vector<MediaAction> _actions;
    bool _dark;
    int _hover = -1;
};

// The overflow button of the full-screen viewers and its pop-up menu.
class MediaActionsButton : public QWidget {
    Q_OBJECT
public:
    MediaActionsButton(Attachment attachment, std::optional<MediaSource> source, QWidget* parent = nullptr);
    void setAttachment(Attachment attachment, std::optional<MediaSource> source);
    QSize sizeHint() const override { return {40, 40}; }
    // Opens the menu (as a click does); the open menu, if any.
    void openMenu();
    QWidget* menu() const { return _menu; }
    // Chooses an item of the open menu (as a click does).
    void choose(MediaAction action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Attachment _attachment;
    std::optional<MediaSource> _source;
    QPointer<QWidget> _menu;
};

}  // namespace kestu
