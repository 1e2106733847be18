// The rows of the chat's message list. The list is one scroll area that
// paints every row itself: no widget per row. Each row is an object behind
// `ListRow`; the list makes the rows it lays out through the row factory
// (`setRowFactory`), keeps them under their key, and asks them three things:
//
//   measure (width)  the row's height at that width. The list asks once per
//                    key, revision and width and keeps the answer, so a row
//                    may do its costly layout here and keep it for paint.
//   paint            draws the row into the box the list gives it (the box has
//                    the measured height and the width it was measured at).
//                    It never lays out text anew when the width is unchanged.
//   hitTest          what lies under a point of the row, or none.
//
// A row that changes by itself (an animation, a finished download) tells the
// list through its `RowHost`: `repaint` for a new look, `remeasure` when its
// height may have changed. A row never keeps the host past its own life.
//
// The list keeps a row object while its key and revision stay the same; a new
// revision (the message was edited, reacted to, read...) makes a new row from
// the factory. Rows therefore hold copies of what they show, never pointers
// into the controller's lists; only a pending row may follow its send (shared
// with the controller) and take a new revision through `refresh`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>

#include "kestu_message.pb.h"

class QPainter;
class QWidget;

namespace kestu {

class ChatController;
class KestuSkin;
class PendingMessage;

enum class RowKind { message, album, pending, dayChip, loader };

// How the list wants a row painted.
struct RowPaint {
    const KestuSkin* skin = nullptr;
    // Application-clock milliseconds: for rows that animate.
    std::int64_t nowMs = 0;
};

// What lies under a point of a row.
struct RowHit {
    RowKind kind = RowKind::message;
    std::uint64_t messageId = 0;    // message and album rows
    std::uint64_t clientMsgId = 0;  // pending rows
    int item = -1;                  // the item of an album or pending album, else -1
    friend bool operator==(const RowHit&, const RowHit&) = default;
};

class ListRow;

// What a row may ask of the list that shows it.
class RowHost {
public:
    virtual ~RowHost() = default;
    virtual void repaint(const ListRow* row) = 0;
    virtual void remeasure(const ListRow* row) = 0;
};

class ListRow {
public:
    virtual ~ListRow() = default;
    virtual RowKind kind() const = 0;
    // The height at `width`, in pixels, at least 1.
    virtual int measure(int width) = 0;
    virtual void paint(QPainter& painter, const QRect& box, const RowPaint& state) = 0;
    // `local` is relative to the row's box top-left.
    virtual std::optional<RowHit> hitTest(QPoint local, int width) const = 0;
    // A primary click at `local`: true when a part of the row (a link, a
    // chip, a button) answered it. `view` is the list, for notices.
    virtual bool tap(QPoint /*local*/, int /*width*/, QWidget* /*view*/) { return false; }
    // Whether the pointer shows a hand over `local`.
    virtual bool handAt(QPoint /*local*/, int /*width*/) const { return false; }
    // The tooltip of what lies at `local` (a button's name); empty for none.
    virtual QString toolTipAt(QPoint /*local*/, int /*width*/) const { return {}; }
    // A sideways drag that starts at `local` on a part that takes one (a
    // voice message's scrubber): the list hands the row its moves and its
    // end instead of selecting text, and the release taps nothing.
    virtual bool dragsAt(QPoint /*local*/, int /*width*/) const { return false; }
    virtual void dragTo(QPoint /*local*/, int /*width*/) {}
    virtual void dragEnd() {}
    virtual void dragCancel() {}

    // Text selection across rows, over the row's own message text (never
    // times, buttons or card texts). Rows without text keep these defaults.
    // The cursor nearest `local` (none: no text), whether `local` lies on the
    // text, its length, the highlighted range and the text of a range.
    virtual std::optional<int> textCursorAt(QPoint /*local*/, int /*width*/) const { return std::nullopt; }
    virtual bool onText(QPoint /*local*/, int /*width*/) const { return false; }
    virtual int textLength() const { return 0; }
    virtual void setTextSelection(int /*from*/, int /*to*/) {}
    virtual QString textRange(int /*from*/, int /*to*/) const { return {}; }

    // A pending row whose send changed (its status, its upload's progress):
    // true when the row takes the new look itself, to be measured again; false
    // when it holds a copy and must be made anew.
    virtual bool refresh() { return false; }

    // Set by the list before the first measure.
    void setHost(RowHost* host) { _host = host; }

protected:
    RowHost* host() const { return _host; }

private:
    RowHost* _host = nullptr;
};

// --- what the list hands to the factory ---

// One message of a message row.
struct MessageRowArgs {
    ChatController* controller = nullptr;  // none in scenes and tests
    ChatMessage message;
    bool mine = false;
    bool channel = false;
    bool read = false;                  // the peer's read mark reached it (own messages outside channels)
    std::optional<QString> senderName;  // none when mine, personal or joined to the row above
    bool senderIsBot = false;
    std::uint64_t avatarId = 0;
    QString emblem;
    QString nameStyle;
    QString cover;
    std::optional<std::uint32_t> roleColor;
    bool showSenders = false;
    bool joinedAbove = false;
    bool joinedBelow = false;
    bool entrance = false;  // play the arrival effect once
};

// Two or more messages drawn as one album.
struct AlbumRowArgs {
    ChatController* controller = nullptr;
    std::vector<ChatMessage> messages;  // oldest first
    bool mine = false;
    bool channel = false;
    std::optional<QString> senderName;
    bool senderIsBot = false;
    std::uint64_t avatarId = 0;
    QString emblem;
    std::optional<std::uint32_t> roleColor;
    bool showSenders = false;
};

// Sends on their way: one, or the items of one album.
struct PendingRowArgs {
    ChatController* controller = nullptr;
    std::vector<std::shared_ptr<PendingMessage>> items;
    bool channel = false;
    bool album = false;    // the first item's group id is an album group id
    bool entrance = true;  // play the arrival effect (once per send)
};

// Which sends a pending row shows: equal for the same sends, whatever their state.
std::uint64_t rowIdentity(const PendingRowArgs& args);

// The revisions the list compares: equal arguments give equal revisions.
std::uint64_t rowRevision(const MessageRowArgs& args);
std::uint64_t rowRevision(const AlbumRowArgs& args);
std::uint64_t rowRevision(const PendingRowArgs& args);

struct RowFactory {
    std::function<std::unique_ptr<ListRow>(const MessageRowArgs&)> message;
    std::function<std::unique_ptr<ListRow>(const AlbumRowArgs&)> album;
    std::function<std::unique_ptr<ListRow>(const PendingRowArgs&)> pending;
};

// The factory every message list uses; members left empty fall back to the
// plain rows below. Set at start-up, before the first list is made.
void setRowFactory(RowFactory factory);
const RowFactory& rowFactory();

// The plain rows: a rounded box with the text and the time.
std::unique_ptr<ListRow> makePlainMessageRow(const MessageRowArgs& args);
std::unique_ptr<ListRow> makePlainAlbumRow(const AlbumRowArgs& args);
std::unique_ptr<ListRow> makePlainPendingRow(const PendingRowArgs& args);

// The centred day chip: 12 px semibold text on a rounded label, 10 px above
// and below.
std::unique_ptr<ListRow> makeDayChipRow(const QString& label);
// The older-page spinner: 22 px across, 16 px above and below.
std::unique_ptr<ListRow> makeLoaderRow();

}  // namespace kestu
