// The painted bubble of one delivered message, and the centred row of a call
// record. Both are built from what they show (the message itself is read from
// the chat's controller where there is one): the decisions of bubble_layout.h
// once, the geometry again only when the width changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include "app/screens/chat/bubble_layout.h"
#include "app/screens/chat/bubble_parts.h"
#include "kestu_message.pb.h"

class QPainter;
class QWidget;

namespace kestu {

class AttachmentPiece;
class ChatController;
class KestuSkin;

// What the list knows about one message row, apart from the message.
struct BubbleLook {
    ChatController* controller = nullptr;  // none in the thread sheet, scenes and tests
    bool mine = false;
    bool channel = false;
    bool read = false;
    std::optional<QString> senderName;
    bool bot = false;
    std::uint64_t avatarId = 0;
    QString emblem;
    QString nameStyle;
    QString cover;
    std::optional<std::uint32_t> roleColor;
    bool notPersonal = false;
    bool joinsPrevious = false;
    bool joinsNext = false;
    bool mediaBubble = false;  // the setting, read by the list
};

// A row's look and its message.
struct BubbleArgs : BubbleLook {
    ChatMessage message;
};

// The gap between rows of different runs; rows of one run keep a third.
inline constexpr double kRunGap = 9;
// The side margin of message rows.
inline constexpr double kRowMargin = 10;
// 0.75 of the width a bubble may take.
double bubbleMaxWidth(double available);

// One painted, possibly tappable, piece of a row. Most pieces only paint, and
// every row keeps its pieces: the answers to a tap and to the pointer are
// kept apart, made only for the pieces that have them.
struct BubbleElement {
    using Paint = std::function<void(QPainter&, const QRectF&, const KestuSkin&)>;
    // A tap at a point relative to the element; true when it acted.
    using Tap = std::function<bool(QPointF, QSizeF, QWidget*)>;
    // Whether the pointer is a hand at a point relative to the element.
    using Hand = std::function<bool(QPointF, QSizeF)>;

    BubbleElement(QRectF rect, Paint paint, Tap tap = {}, Hand hand = {})
        : rect(rect)
        , paint(std::move(paint))
    {
        if (tap || hand)
            _answers = std::make_unique<const Answers>(Answers{std::move(tap), std::move(hand)});
    }

    bool tappable() const { return _answers && _answers->tap; }
    bool hasHand() const { return _answers && _answers->hand; }
    // False for a piece that takes no tap or shows no hand.
    bool tap(QPointF local, QSizeF size, QWidget* view) const { return tappable() && _answers->tap(local, size, view); }
    bool hand(QPointF local, QSizeF size) const { return hasHand() && _answers->hand(local, size); }

    QRectF rect;
    Paint paint;

private:
    struct Answers {
        Tap tap;
        Hand hand;
    };
    std::unique_ptr<const Answers> _answers;
};

// The card of a shared post or story, or of a message whose whole text is a
// story or review link (`fromLink`); the feed installs it. Without it the
// bubble shows a plain chip. `light`: on the viewer's own coloured bubble.
struct BubbleReferenceHooks {
    std::function<std::unique_ptr<AttachmentPiece>(const QString& kind, std::uint64_t id, bool light,
                                                         bool fromLink)>
        card;
};
BubbleReferenceHooks& bubbleReferenceHooks();

// Opens the thread of a message; the thread sheet installs it.
void setThreadOpener(std::function<void(ChatController*, const ChatMessage&, QWidget*)> open);

class MessageBubble {
public:
    explicit MessageBubble(BubbleArgs args);
    ~MessageBubble();

    const BubbleLook& look() const { return _args; }
    std::uint64_t messageId() const { return _messageId; }
    const BubbleLayout& decisions() const { return _b; }

    int measure(int width);
    // `decorGrowth` is how far the theme's decoration beside the bubble has
    // grown in (0..1).
    void paint(QPainter& painter, const QRect& box, const KestuSkin& skin, double decorGrowth = 1) const;
    // Acts on a primary click at a point relative to the row; true when a
    // part of the row answered (a link, a chip, a button, the selection).
    bool tap(QPointF local, QWidget* view);
    bool handCursorAt(QPointF local) const;
    // The tooltip at `local` (the folder button of a file); empty for none.
    QString toolTipAt(QPointF local) const;
    // A drag over the attachment that takes one (a voice message's scrubber).
    bool dragsAt(QPointF local) const;
    void dragTo(QPointF local);
    void dragEnd();
    void dragCancel();
    // The box of the painted bubble (or bare column) relative to the row.
    QRectF bubbleRect() const { return _bubbleRect; }
    // Measured again after a tap that changed the look (a spoiler).
    bool needsMeasure() const { return _width < 0; }
    // The next measure lays the bubble out anew: a card's picture came in.
    void measureAgain();
    // Called when the bubble's card changed size (a shared theme that came
    // in after its download): the bubble needs measuring again.
    void setOnResize(std::function<void()> onResize);
    // An emote of the text failed since the last measure: it shows as
    // ":name:" once measured again.
    bool emotesChanged() const;

    // The message's own text as a drag selects it (no time, buttons or card
    // texts): the cursor nearest a point relative to the row, whether a point
    // lies on the text, its length, the highlighted range and a range's text.
    std::optional<int> textCursorAt(QPointF local) const;
    bool textContains(QPointF local) const;
    int textLength() const;
    void setTextSelection(int from, int to);
    QString textRange(int from, int to) const;
    QRectF textRect() const { return _textRect; }
    // The box of the attachment relative to the row (empty without one).
    QRectF attachmentRect() const { return _attachmentRect; }

    // Texts that pieces of the row are laid out from (tests and scenes).
    class LinkedText* text() const { return _text.get(); }

    // How the bubble shows a link picture (linkPictures()): not at all,
    // painted into a box of its own size (media), or sized by it (a link
    // card's picture). Rows listen for the pictures only when they show one.
    enum class PictureUse { none, painted, sized };
    PictureUse pictureUse(const QString& imageUrl) const;
    bool showsPictures() const;

private:
    void build(double width);
    void addCallRow(const ChatMessage& m, double width);
    // The message shown: the controller's own when the row has a controller
    // that holds it (no second copy per row), else the bubble's copy; none
    // once the controller let it go (the row is on its way out).
    const ChatMessage* message() const;

    BubbleLook _args;
    std::uint64_t _messageId = 0;
    std::unique_ptr<const ChatMessage> _own;
    BubbleLayout _b;
    std::unique_ptr<class LinkedText> _text;
    std::unique_ptr<class LinkCard> _card;
    std::unique_ptr<class PollCard> _poll;
    std::shared_ptr<class BubbleAttachment> _attachment;
    // The reference cards, made once with the bubble, in the order shown.
    std::vector<std::pair<LinkReference, std::shared_ptr<AttachmentPiece>>> _references;
    double _width = -1;
    double _height = 0;
    QRectF _bubbleRect;
    QRectF _attachmentRect;
    QRectF _textRect;
    // What the paint steps read at every paint (the selected range, the
    // decoration's growth) and what a reference card calls when it changes
    // size: one block per bubble.
    struct Shared {
        std::pair<int, int> selection{0, 0};
        double decorGrowth = 1;
        std::function<void()> onResize;
    };
    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
    std::vector<BubbleElement> _elements;
    // The time and ticks the pieces draw, as of the last layout.
    TimeRow _timeRow;
};

}  // namespace kestu
