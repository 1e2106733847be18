// Emoji, emotes and GIFs. Drawn against the local server (--demo) so the
// demo emotes, GIFs and animations load.
//   emoji-picker    state section=emoji|gif|emote|error|none (emoji shows recents)
//   emote-text      a composer field and a bubble with emotes and one fallback
//   animated-emoji  a lone ❤️ playing beside an emoji without an animation
#include <functional>
#include <memory>

#include <QtCore/QDateTime>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "app/core/locale.h"
#include "app/emotes/emoji_anim.h"
#include "app/emotes/emoji_picker.h"
#include "app/emotes/emote_field.h"
#include "app/emotes/emote_views.h"
#include "app/emotes/net_picture.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "app/screens/chat/message_bubble.h"
#include "app/spaces/linked_text.h"
#include "app/text/emote_text.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"  // sceneSpin
#include "tools/screenshot/server_link.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Builds three boards that show emoji and emotes in a picker, a text field, message bubbles and
// plain text, using the wire strings defined here. Build functions first choose the server and the
// source of emote pictures where they need them, then lay out the widgets; the picker's prepare
// step afterwards waits for pictures or starts a search. Bubbles go through a maker function held
// by a small widget, which can then make its bubble afresh when the language or the skin changes.
// The picture source, the token source, the recents and the cursor's flash time belong to the
// whole process, so they outlast the board that set them.
const QString kWave = QStringLiteral("<:velkWave:velkdemo0001>");
const QString kLove = QStringLiteral("<:velkLove:velkdemo0003>");
const QString kParty = QStringLiteral("<:velkParty:velkdemo0007>");
const QString kGone = QStringLiteral("<:oldEmote:gone00000000>");

// Without a server named, the emotes' pictures are asked of a loopback port
// nobody listens on, never of the public host: each fails at once and shows
// its name, and no drawing hangs on the network.
void emoteServer()
{
    // With a server linked, the address already configured is left as it is.
    if (!serverLink())
        ServerConfig::setRunServer(QStringLiteral("127.0.0.1:1"));
}

// Waits until the emotes' pictures shown `size` high have arrived or failed,
// so that every drawing shows them as they ended.
void emotePicturesSettle(std::initializer_list<const char*> ids, double size)
{
    // One picture still loading keeps the wait going. A failed one counts as settled, so a refused
    // connection does not hold the drawing up.
    sceneSpin([&] {
        for (const char* id : ids)
            if (emotePicture(QString::fromLatin1(id), size)->state() == NetPicture::State::loading)
                return false;
        return true;
    });
}

// Sets up what the picker reads, then builds it and opens the section asked for. A section name
// that is not known, say "foo", ends in the emoji section but gets no recents, as those depend on
// the exact name "emoji".
QWidget* buildPicker(const SceneOptions& options)
{
    emoteServer();
    const QString section = options.state.value(QStringLiteral("section"), QStringLiteral("emoji"));
    setEmotePictureSource(emoteFrameForText);
    if (section == QLatin1String("emoji")) {
        // The recents are filled before the picker is built. Plain emoji and two emotes in wire
        // form are mixed so that both kinds of cell are seen; preparePicker waits for the pictures
        // of those two.
        for (const QString& e : {QStringLiteral("🔥"), kParty, QStringLiteral("👍"), QStringLiteral("😂"),
                                 QStringLiteral("❤️"), kWave})
            rememberEmoji(e);
    }
    // The token source is replaced before the picker exists, so the picker cannot ask for anything
    // with the old one. Further down, "error" opens the same section as "emote".
    if (section == QLatin1String("error"))
        setMediaTokenSource([] { return QString(); });
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(caption(QStringLiteral("Emoji and picture picker"), board), 0, Qt::AlignHCenter);
    EmojiPickerHandlers handlers;
    // The handlers are callable but do nothing, so a pick in the scene has no effect.
    handlers.onPick = [](const QString&) {};
    handlers.onEmote = [](const Emote&) {};
    handlers.onGif = [](const Gif&) {};
    handlers.onBackspace = [] {};
    auto* picker = new EmojiPicker(std::move(handlers), board);
    column->addWidget(picker, 1);
    // "none" opens the GIF section as well; the search that finds nothing is started later, in
    // preparePicker.
    if (section == QLatin1String("gif") || section == QLatin1String("none"))
        picker->openSection(EmojiSection::gif);
    else if (section == QLatin1String("emote") || section == QLatin1String("error"))
        picker->openSection(EmojiSection::emote);
    else
        picker->openSection(EmojiSection::emoji);
    // Category -1 is the recents, chosen after the section that holds it has been opened.
    if (section == QLatin1String("emoji"))
        picker->openCategory(-1);
    return board;
}

// Finishes what needs a built picker: "emoji" waits for its two emote pictures, "none" runs a
// search without results, and the other sections need nothing more.
void preparePicker(QWidget* board, const SceneOptions& options)
{
    const QString section = options.state.value(QStringLiteral("section"), QStringLiteral("emoji"));
    // The ids are the last parts of the wire strings. The size, 26 * 1.2 = 31.2, has to match what
    // the cells ask for, or the wait would watch other pictures than those drawn.
    if (section == QLatin1String("emoji"))
        emotePicturesSettle({"velkdemo0001", "velkdemo0007"}, 26 * 1.2);  // the recent kWave and kParty cells
    if (section != QLatin1String("none"))
        return;
    auto* picker = board->findChild<EmojiPicker*>();
    if (picker && picker->pictureTab()) {
        // The field is filled so that the words are seen, and load() is called with the same words
        // so that the search does not hang on how the field handles its text.
        picker->pictureTab()->searchField()->setText(QStringLiteral("nothing like this"));
        picker->pictureTab()->load(QStringLiteral("nothing like this"));
    }
}

// A bubble painted the way the message list paints it.
// A bubble made again, as the message list makes its rows, in a new language
// and once a new skin has landed.
class BubbleBox : public QWidget {
public:
    // Takes a function instead of a finished bubble, because a bubble is replaced as a whole and
    // not changed in place. The maker runs once here for the first bubble and again at each
    // remake.
    explicit BubbleBox(std::function<std::shared_ptr<MessageBubble>()> make, QWidget* parent)
        : QWidget(parent)
        , _make(std::move(make))
        , _bubble(_make())
    {
        // A remade bubble may have another height, for instance when its words wrap differently,
        // so the layout is told as well as the painting.
        const auto remake = [this] {
            _bubble = _make();
            updateGeometry();
            update();
        };
        // Passing this as the context ends the connection together with the widget, so the lambda
        // is not called on a deleted box.
        connect(&localeNotifier(), &LocaleNotifier::changed, this, remake);
        // The signal may come while one skin is still turning into the next. The two addresses are
        // equal once the current skin is the chosen one itself, so the bubble is remade then and
        // not at each step between.
        connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [remake] {
            if (&skinNotifier().current() == &skinNotifier().value())
                remake();
        });
    }
    // Measures at no less than 360 pixels, as the width may still be small before the first
    // layout: a width of 100 is measured at 360, one of 388 at 388.
    QSize sizeHint() const override { return {360, _bubble->measure(std::max(width(), 360))}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The height is measured again at the width the box really got, so the rectangle fits the
        // lines as they wrap now, whatever the hint said.
        _bubble->paint(p, QRect(0, 0, width(), _bubble->measure(width())), skinOf(this));
    }

private:
    // Must stay declared before _bubble: members are initialised in this order, and the first
    // bubble is made by calling _make.
    std::function<std::shared_ptr<MessageBubble>()> _make;
    std::shared_ptr<MessageBubble> _bubble;
};

// Fills a message with fixed ids and a fixed time, so that each drawing is alike. The sender is 1
// for the user's own message and 2 for the other person's, in step with the mine flag.
std::shared_ptr<MessageBubble> bubbleOf(const QString& text, bool mine)
{
    ChatMessage m;
    m.set_id(1);
    m.set_chat_id(5);
    m.set_sender_id(mine ? 1 : 2);
    m.set_text(text.toStdString());
    // The date has no zone and so is local time; turned back into local time it reads 14:30
    // wherever the scene is drawn.
    m.set_sent_at(QDateTime(QDate(2026, 12, 17), QTime(14, 30)).toSecsSinceEpoch());
    BubbleArgs args;
    args.message = std::move(m);
    args.mine = mine;
    args.read = true;
    return std::make_shared<MessageBubble>(std::move(args));
}

// Text and side are captured by value, because the box calls the maker again long after the
// arguments here are gone.
std::function<std::shared_ptr<MessageBubble>()> bubbleMaker(const QString& text, bool mine)
{
    return [text, mine] { return bubbleOf(text, mine); };
}

QWidget* buildEmoteText(const SceneOptions&)
{
    emoteServer();
    setEmotePictureSource(emoteFrameForText);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(caption(QStringLiteral("Composer field"), board));
    // The field is given a reference to this controller and lives on after the function returns,
    // so the controller cannot be a plain local. Being static it is shared by later builds, each
    // of which sets the text anew.
    static EmoteTextController controller;
    controller.setWireText(QStringLiteral("Good morning ") + kWave + QStringLiteral(" the party is on ") + kParty +
                           QStringLiteral(" and ") + kGone);
    // A caret that does not blink: every drawing shows it alike.
    QApplication::setCursorFlashTime(0);
    auto* field = new EmoteField(controller, board);
    // Works on a copy of the field's font, so the family and the weight stay and just the pixel
    // size changes.
    QFont font = field->font();
    font.setPixelSize(16);
    field->setFont(font);
    // The colours are written with their alpha, as #AARRGGBB; the plain name() would drop it and
    // make a translucent skin colour solid.
    followSkinStyle(field, [](const KestuSkin& skin) {
        return QStringLiteral("QTextEdit { background: %1; color: %2; border: 1px solid %3; "
                              "border-radius: 18px; padding: 6px 10px; }")
            .arg(skin.inset.name(QColor::HexArgb), skin.text.name(QColor::HexArgb), skin.hairline.name(QColor::HexArgb));
    });
    field->setFixedHeight(84);
    column->addWidget(field);
    column->addWidget(caption(QStringLiteral("Message bubbles"), board));
    column->addWidget(new BubbleBox(bubbleMaker(QStringLiteral("See you there ") + kLove + QStringLiteral(" ") + kWave, true),
                                    board));
    column->addWidget(
        new BubbleBox(bubbleMaker(QStringLiteral("Old one: ") + kGone + QStringLiteral(" but ") + kParty, false), board));
    column->addWidget(caption(QStringLiteral("Plain previews"), board));
    // The wire text is turned into plain words once, here. Afterwards only the label's colour
    // follows the skin.
    auto* preview = new QLabel(plainEmoteText(QStringLiteral("Good morning ") + kWave + QStringLiteral(" ") + kGone),
                               board);
    followSkinText(preview, &KestuSkin::subtext);
    column->addWidget(preview);
    column->addStretch(1);
    return board;
}

QWidget* buildAnimatedEmoji(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(caption(QStringLiteral("Animated emoji and the text fallback"), board));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const QString& emoji : {QStringLiteral("❤️"), QStringLiteral("🦄")}) {
        auto* cell = new QVBoxLayout;
        // The 94 passed to the view is the same as its fixed size on the next line; change them
        // together.
        auto* view = new AnimatedEmoji(emoji, 48, 94, board);
        view->setFixedSize(94, 94);
        cell->addWidget(view, 0, Qt::AlignHCenter);
        // Compares with the very literal used in the loop. The heart carries a variation selector
        // after its code point 2764, and a heart typed without it would not be equal and would get
        // the wrong label.
        auto* label = new QLabel(emoji == QStringLiteral("❤️") ? QStringLiteral("animation 2764")
                                                               : QStringLiteral("no animation: text"),
                                 board);
        followSkinStyle(label, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1; font-size: 12px;").arg(skin.subtext.name());
        });
        cell->addWidget(label, 0, Qt::AlignHCenter);
        row->addLayout(cell);
        row->addSpacing(40);
    }
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(caption(QStringLiteral("A lone emoji in a bubble"), board));
    // Goes through the same maker as ordinary messages, with the emoji as the whole text.
    column->addWidget(new BubbleBox(bubbleMaker(QStringLiteral("❤️"), true), board));
    column->addStretch(1);
    return board;
}

}  // namespace

KESTU_SCENE(QStringLiteral("emoji-picker"), {QStringLiteral("The emoji, GIF and emote picker; --demo. "
                                                            "State: section=emoji|gif|emote|error|none"),
                                             QSize(420, 520), buildPicker, preparePicker});
// The last member is empty: this scene has no step to run after it is built.
KESTU_SCENE(QStringLiteral("emote-text"), {QStringLiteral("A field and bubbles with emotes and a fallback; --demo"),
                                           QSize(420, 520), buildEmoteText, {}});
KESTU_SCENE(QStringLiteral("animated-emoji"),
            {QStringLiteral("A lone emoji's animation beside the text fallback; --demo"), QSize(420, 360),
             buildAnimatedEmoji, {}});

}  // namespace kestu::screenshot
