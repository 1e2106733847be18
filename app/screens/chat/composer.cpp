/*
 * Builds what stands at the foot of a chat and keeps it in step with the controller. The surface
 * picks one face from the user's rights and adds the emoji dock below the composer; inside the
 * composer, separate steps refresh the banner, the tray, the send slot and the recording overlay.
 * Taps call the controller, and its change signal comes back to the rebuild methods, which compare
 * with what they last built and leave matching widgets alone. Retired widgets are hidden now and
 * deleted later, because a tap on them may be what retired them.
 */
#include "app/screens/chat/composer.h"

#include <cmath>
#include <initializer_list>

#include <QtCore/QPointer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/emotes/emoji_picker.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/screens/chat/attach_sheet.h"
#include "app/compose/composer_aids.h"
#include "app/screens/chat/record_button.h"
#include "app/compose/composer_text.h"
#include "app/text/emote_text.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/themes/backdrop.h"
#include "app/themes/decor_frames.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/kept_blink.h"
#include "app/widgets/scroll_state.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "app/widgets/return_key.h"

namespace kestu {

namespace {

// Glyphs of the icon font used only here.
constexpr Icon composerIconMood{0xe24e};
constexpr Icon composerIconKeyboard{0xe312};
constexpr Icon composerIconAttach{0xe226};
constexpr Icon composerIconEdit{0xe3c9};
constexpr Icon composerIconReply{0xe15e};
constexpr Icon composerIconBell{0xe7f4};
constexpr Icon composerIconBellOff{0xe7f6};
constexpr Icon composerIconBlocked{0xe510};
constexpr Icon composerIconFile{0xe24d};
constexpr Icon composerIconGif{0xe908};
constexpr Icon composerIconAudio{0xe3a1};
constexpr Icon composerIconVideo{0xe04b};
constexpr Icon composerIconMosaic{0xe871};
// Shares its glyph with composerIconBellOff; changing one leaves the other as it is.
constexpr Icon composerIconSilent{0xe7f6};
constexpr Icon composerIconSchedule{0xe8b5};

QFont composerFont(const QWidget* w, int pixels, int weight = QFont::Normal)
{
    // Starts from the widget's own font, so the family follows the widget and just the size and
    // weight are set here.
    QFont f = w->font();
    f.setPixelSize(textPx(pixels));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Takes a control off the screen and deletes it on a later turn: it may be
// the one whose tap asked for the change (a close mark removing its banner,
// the button of a notice that shows another), still inside its own handler.
// Until then it hears nothing more from `quiet` (the controller whose change
// retired it), so it builds nothing anew on the way out.
void dropComposerPart(QWidget* part, QLayout* from, std::initializer_list<const QObject*> quiet = {})
{
    if (!part)
        return;
    // The descendants are cut off as well as the part, because inner widgets can listen to the
    // controller themselves, as the button inside MuteBar does. findChildren() searches at every
    // depth.
    for (const QObject* source : quiet) {
        QObject::disconnect(source, nullptr, part, nullptr);
        for (QObject* child : part->findChildren<QObject*>())
            QObject::disconnect(source, nullptr, child, nullptr);
    }
    if (from)
        from->removeWidget(part);
    // Leaving the layout and hiding take effect now, so a replacement can be put in during the
    // same turn while the old part waits for the event loop to delete it.
    part->hide();
    part->deleteLater();
}

std::uint64_t composerMyId()
{
    // 0 means that nobody is signed in. rebuildBanner() tests for it, so a message whose sender id
    // is 0 is not taken for the user's own.
    const User* me = session().user();
    return me ? me->id() : 0;
}

bool composerRecording(ChatController& chat) { return chat.recording(); }

// A rounded box with the accent bar on its left: the banners and the tray.
class ComposerBarBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 8, 8);
        // The clip cuts the square accent bar to the rounded corners of the box.
        p.setClipPath(box);
        p.fillPath(box, skin.panel);
        p.fillRect(QRectF(0, 0, 3, height()), skin.accent);
    }
};

// The icon + title + line of a banner.
class ComposerBanner : public ComposerBarBox {
public:
    ComposerBanner(Icon icon, const QString& title, const QString& line, std::function<void()> onClose, QWidget* parent)
        : ComposerBarBox(parent)
        , _icon(icon)
    {
        setObjectName(QStringLiteral("composer banner"));
        auto* row = new QHBoxLayout(this);
        // The left margin of 40 keeps the texts clear of the icon, which paintEvent() draws
        // between x 10 and 34.
        row->setContentsMargins(40, 6, 4, 6);
        row->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* titleLabel = new QLabel(title, this);
        titleLabel->setFont(composerFont(this, 12, QFont::Bold));
        followSkinStyle(titleLabel, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1").arg(skin.accent.name());
        });
        auto* lineLabel = new QLabel(this);
        lineLabel->setFont(composerFont(this, 13));
        lineLabel->setTextFormat(Qt::PlainText);
        // Line breaks become spaces so that a message of several lines stays on one row. The full
        // text is kept because resizeEvent() elides from it each time; a text that was already
        // shortened could not grow back when the banner widens.
        _line = QString(line).replace(u'\n', u' ');
        lineLabel->setText(_line);
        // A label's minimum width otherwise follows its text, and a long message would push the
        // whole composer wider. With 1 the label can shrink, and resizeEvent() elides what does
        // not fit.
        lineLabel->setMinimumWidth(1);
        _lineLabel = lineLabel;
        texts->addWidget(titleLabel);
        texts->addWidget(lineLabel);
        row->addLayout(texts, 1);
        auto* close = new IconButton(Icons::close, 28, this);
        close->setObjectName(QStringLiteral("banner close"));
        close->setFocusPolicy(Qt::NoFocus);
        close->setOnTap(std::move(onClose));
        row->addWidget(close);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ComposerBarBox::paintEvent(event);
        QPainter p(this);
        paintIcon(p, _icon, QRectF(10, 0, 24, height()), 20, skinOf(this).accent);
    }
    void resizeEvent(QResizeEvent*) override
    {
        _lineLabel->setText(_lineLabel->fontMetrics().elidedText(_line, Qt::ElideRight, _lineLabel->width()));
    }

private:
    Icon _icon;
    QString _line;
    QLabel* _lineLabel;
};

// A 64 × 64 square of the tray.
class StagedSquare : public QWidget {
public:
    StagedSquare(std::shared_ptr<StagedAttachment> item, std::function<void()> onRemove, QWidget* parent)
        : QWidget(parent)
        , _item(std::move(item))
    {
        setObjectName(QStringLiteral("staged square"));
        setFixedSize(64, 64);
        refresh();
        _remove = new Pressable(this);
        _remove->setObjectName(QStringLiteral("unstage"));
        _remove->setFocusPolicy(Qt::NoFocus);
        _remove->setGeometry(closeTab().toRect());
        _remove->setOnTap(std::move(onRemove));
    }

    // The close tab in the top trailing corner: the top left right to left.
    QRectF closeTab() const { return QRectF(isRightToLeft() ? 0 : 64 - 20, 0, 20, 20); }

    // A preview found after staging (a video's poster, a song's cover)
    // replaces the icon.
    void refresh()
    {
        // rebuildTray() calls this again for squares it keeps, so the picture is decoded just when
        // the preview differs. isSharedWith() compares buffers and not contents, which stays cheap
        // for a large picture; two empty previews are matched separately. _read lets the first
        // call through even when there is no preview yet.
        const QByteArray preview = _item->preview.value_or(QByteArray());
        if (_read && (preview.isSharedWith(_decoded) || (preview.isEmpty() && _decoded.isEmpty())))
            return;
        _read = true;
        _decoded = preview;
        _picture = {};
        if (!preview.isEmpty()) {
            QImage image = QImage::fromData(preview);
            // Scaled to device pixels so the picture stays sharp. At a ratio of 1.5 the side is
            // 96, and a 200 × 100 picture becomes 192 × 96; paintEvent() turns that back into 128
            // × 64 and draws it from x -32, so the middle fills the square and the clip cuts the
            // rest.
            const int side = int(std::lround(64 * devicePixelRatioF()));
            if (!image.isNull())
                _picture = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        p.setClipPath(clip);
        if (!_picture.isNull()) {
            const QSizeF size = QSizeF(_picture.size()) / devicePixelRatioF();
            p.drawImage(QRectF((64 - size.width()) / 2, (64 - size.height()) / 2, size.width(), size.height()),
                        _picture);
        } else {
            p.fillRect(rect(), skin.surface);
            Icon icon = composerIconFile;
            switch (_item->kind()) {
            case MediaKind::image:
                icon = Icons::image;
                break;
            case MediaKind::gif:
                icon = composerIconGif;
                break;
            case MediaKind::audio:
                icon = composerIconAudio;
                break;
            case MediaKind::video:
                icon = composerIconVideo;
                break;
            default:
                break;
            }
            paintIcon(p, icon, QRectF(0, 6, 64, 32), 26, skin.subtext);
            p.setFont(composerFont(this, 11));
            p.setPen(skin.text);
            const QString name = p.fontMetrics().elidedText(_item->filename, Qt::ElideRight, 58);
            p.drawText(QRectF(3, 40, 58, 18), Qt::AlignCenter, name);
        }
        // The close tab.
        QPainterPath tab;
        tab.addRoundedRect(closeTab(), 6, 6);
        p.fillPath(tab, QColor(0, 0, 0, 120));
        paintIcon(p, Icons::close, closeTab(), 13, Qt::white);
    }
    void changeEvent(QEvent* event) override
    {
        // The button has a fixed geometry outside any layout, so it has to be moved by hand when
        // the direction flips, from x 44 to x 0 or back. Otherwise the painted tab and the place
        // that takes the tap would be on opposite sides.
        if (event->type() == QEvent::LayoutDirectionChange) {
            _remove->setGeometry(closeTab().toRect());
            update();
        }
        QWidget::changeEvent(event);
    }

private:
    Pressable* _remove = nullptr;
    std::shared_ptr<StagedAttachment> _item;
    bool _read = false;
    QByteArray _decoded;
    QImage _picture;
};

class AddMoreSquare : public Pressable {
public:
    explicit AddMoreSquare(QWidget* parent)
        : Pressable(parent)
    {
        setObjectName(QStringLiteral("add more"));
        setFixedSize(64, 64);
        setBorderRadius(6);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor border = skin.subtext;
        border.setAlphaF(0.4);
        p.setPen(QPen(border, 1));
        // The half pixel puts the 1 px line on pixel centres, so it is not spread over two rows of
        // pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        paintIcon(p, Icons::add, QRectF(rect()), 26, skin.subtext);
    }
};

// A row of the send options sheet.
class SendOptionRow : public Pressable {
public:
    // The texts are read when painted, so they follow a change of language.
    SendOptionRow(Icon icon, std::function<QString()> title, std::function<QString()> subtitle, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _title(std::move(title))
        , _subtitle(std::move(subtitle))
    {
        // This reads the member, since the constructor's parameter has been moved from by now. The
        // cancel row passes no subtitle and gets the 48 px form with its title centred in height.
        setFixedHeight(_subtitle ? 60 : 48);
        setBorderRadius(12);
        setFocusPolicy(Qt::NoFocus);
        onLanguageChange(this, [this] { update(); });
    }
    QString title() const { return _title(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, _icon, QRectF(8, 0, 32, height()), 22, skin.text);
        p.setPen(skin.text);
        p.setFont(composerFont(this, 15, QFont::DemiBold));
        if (!_subtitle) {
            p.drawText(QRectF(52, 0, width() - 60, height()), Qt::AlignVCenter | Qt::AlignLeft, _title());
            return;
        }
        p.drawText(QRectF(52, 8, width() - 60, 22), Qt::AlignVCenter | Qt::AlignLeft, _title());
        p.setPen(skin.subtext);
        p.setFont(composerFont(this, 12));
        p.drawText(QRectF(52, 30, width() - 60, 20), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(_subtitle(), Qt::ElideRight, width() - 60));
    }

private:
    Icon _icon;
    std::function<QString()> _title;
    std::function<QString()> _subtitle;
};

// The full-width bell button of the mute bar.
class MuteBarButton : public Pressable {
public:
    MuteBarButton(std::function<QString()> label, std::function<bool()> muted, QWidget* parent)
        : Pressable(parent)
        , _label(std::move(label))
        , _muted(std::move(muted))
    {
        setObjectName(QStringLiteral("mute button"));
        setFixedHeight(48);
        setBorderRadius(24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = composerFont(this, 15, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        p.setFont(f);
        // The label and the muted state are read while painting, so MuteBar just asks for a
        // repaint when the controller changes.
        const QString text = _label();
        const int textWidth = p.fontMetrics().horizontalAdvance(text);
        // Centres icon, gap and text as one group: the icon takes 20 and the gap 8, hence 28. In a
        // button 300 wide with a text of 100 the icon starts at 86 and the text at 114.
        const double left = (width() - textWidth - 28) / 2.0;
        // The icon shows what a tap will do and not the present state, just as the label does: the
        // plain bell appears while the chat is muted.
        paintIcon(p, _muted() ? composerIconBell : composerIconBellOff, QRectF(left, 0, 20, height()), 20,
                  skin.accentText);
        p.setPen(skin.accentText);
        p.drawText(QRectF(left + 28, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

private:
    std::function<QString()> _label;
    std::function<bool()> _muted;
};

void paintComposerCapsule(QWidget* w, const QRectF& r)
{
    const KestuSkin& skin = skinOf(w);
    // This opens a painter of its own, and a widget can have one active painter at a time. A
    // caller that draws more on top, as BlockedNotice does, must open its painter after this
    // returns.
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin.hairline, 1));
    if (skin.matte) {
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, skin.panel.lighter(106));
        fill.setColorAt(1, skin.panel.darker(104));
        p.setBrush(fill);
    } else {
        p.setBrush(skin.panel);
    }
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
}

class ComposerCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { paintComposerCapsule(this, QRectF(rect())); }
};

// The button and the controller may both go while the join is running, so the coroutine holds
// guarded pointers and its own copies of the callbacks. A failure is passed on before done(),
// because the refresh in done() is what puts the error text on screen. done() is skipped once the
// controller is gone, since that refresh reads the chat's kind.
QCoro::Task<void> runJoin(QPointer<JoinButton> view, ChatController* chat, std::function<void(QString)> failed,
                          std::function<void()> done)
{
    QPointer<ChatController> alive = chat;
    try {
        auto joining = chat->join();
        co_await std::move(joining);
    } catch (...) {
        const QString text = friendlyError(std::current_exception());
        if (view)
            failed(text);
    }
    if (view && alive)
        done();
}

// done() runs after success and failure alike; without it the notice would stay busy with a button
// that has no tap. The refresh it leads to does not read the controller, so checking the notice is
// enough.
QCoro::Task<void> runUnblock(QPointer<BlockedNotice> view, ChatController* chat, std::function<void()> done)
{
    try {
        auto unblocking = chat->unblockPeer();
        co_await std::move(unblocking);
    } catch (...) {
        // The peer stays blocked; say why instead of failing silently.
        showAppToast(friendlyError(std::current_exception()));
    }
    if (view)
        done();
}

// Tells the caret of every frame while decorations move every frame: a
// call among the frame's clocks, not a receiver of its signal.
class CaretOnFrames : public QObject, private DecorFrames::Hearer {
public:
    explicit CaretOnFrames(KeptBlink* blink)
        : QObject(blink)
        , _blink(blink)
    {
        // Matched by stopHearing() in the destructor, without which the frame clock would go on
        // calling a deleted object. The blink is the parent, so both go together and _blink stays
        // valid for as long as frames arrive.
        decorFrames().hearFrames(this);
    }
    ~CaretOnFrames() override { decorFrames().stopHearing(this); }

private:
    void hear(std::int64_t nowMs) override
    {
        // Frames are passed on at a step of 1, when decorations move on every frame. At any other
        // step the caret hears nothing from here.
        if (decorFrames().step() == 1)
            _blink->wokeAt(nowMs, DecorFrames::frameMs);
    }

    KeptBlink* _blink;
};

}  // namespace

// --- decisions ---

ComposerSurfaceKind composerSurfaceFor(const ChatController& controller)
{
    // The order of the tests decides. A blocked peer wins even where posting would be allowed, and
    // posting wins over joining, so a user who can do both sees the composer. A reader gets the
    // mute bar when neither posting nor joining is possible.
    if (controller.blockedPeer())
        return ComposerSurfaceKind::blocked;
    if (controller.canPost())
        return ComposerSurfaceKind::composer;
    if (controller.canJoin())
        return ComposerSurfaceKind::join;
    if (controller.myRole() == QLatin1String("reader"))
        return ComposerSurfaceKind::mute;
    return ComposerSurfaceKind::nothing;
}

SendSlotKind sendSlotFor(bool publishing, bool recording, bool hasText, bool staged, bool savedChat)
{
    // Publishing wins over everything. While recording, the slot stays what it is for an empty
    // field even if text or attachments are waiting, so the record button is not swapped for the
    // send button in the middle of a recording. In a group, text while recording gives record; the
    // same text without a recording gives send.
    if (publishing)
        return SendSlotKind::spinner;
    if (recording || (!hasText && !staged))
        return savedChat ? SendSlotKind::savedOptions : SendSlotKind::record;
    return SendSlotKind::send;
}

ComposerHooks& composerHooks()
{
    static ComposerHooks hooks;
    return hooks;
}

// --- the field ---

ComposerField::ComposerField(ChatController& controller, QWidget* parent)
    : EmoteField(controller.input(), parent)
    , _chat(controller)
{
    setObjectName(QStringLiteral("composer field"));
    setFont(composerFont(this, 15));
    onLanguageChange(this, [this] { setPlaceholderText(appStrings().composerMessageHint()); });
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    // A clear base through the palette, made again on every skin step: a
    // style sheet would keep the text and placeholder colours of the skin it
    // was polished in.
    onSkinChange(this, [this] {
        QPalette colours = materialThemeFor(skinNotifier().valuePtr()).palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
    });
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Tab moves on to the next control and is not typed into the message.
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(4);
    // The field's vertical size policy is fixed, so it takes the height of its size hint. Text
    // that wraps, grows or shrinks changes the document's size, and grow() then asks the layout to
    // read the hint again.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { grow(); });
    // The field is see-through over the capsule, the bar and what lies
    // under them: a blink is shown from the kept pictures of its spot.
    auto* blink = new KeptBlink(this);
    // While decorations move every frame, the caret turns on their frames
    // rather than waking the program twice a second itself.
    new CaretOnFrames(blink);
}

int ComposerField::visibleLines() const
{
    // Counts laid-out lines and not paragraphs: one paragraph wrapped over three lines counts 3.
    // The result stays between 1, also for a text without any layout yet, and kMaxLines.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? block.layout()->lineCount() : 0;
    return std::clamp(lines, 1, kMaxLines);
}

QSize ComposerField::sizeHint() const
{
    // The height the document's own layout gives its shown lines: lines are
    // laid out at fractional heights, and a height counted in whole lines
    // would leave the last one short and show the scroll bar early.
    QTextDocument* doc = document();
    double content = doc->size().height();
    int counted = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const int lines = layout ? layout->lineCount() : 0;
        // Finds the block in which the last shown line falls and ends the height at that line's
        // foot plus the document margin. With a limit of 6, four lines counted so far and a block
        // of five, the line wanted has index 1 in this block (6 - 4 - 1). Shorter texts never get
        // here and keep the document's whole height.
        if (counted + lines >= kMaxLines) {
            const QTextLine last = layout->lineAt(kMaxLines - counted - 1);
            content = doc->documentLayout()->blockBoundingRect(block).top() + last.y() + last.height() +
                      doc->documentMargin();
            break;
        }
        counted += lines;
    }
    // Rounded up with 2 px to spare, because a viewport even a fraction too short would bring up
    // the scroll bar.
    return {200, int(std::ceil(content)) + 2};
}

QSize ComposerField::minimumSizeHint() const { return {40, sizeHint().height()}; }

void ComposerField::grow()
{
    // Runs on each change of the document's size and on each resize. A new layout is asked for
    // just when the height differs, or a resize would keep asking for another one.
    const int h = sizeHint().height();
    if (h != _lastHeight) {
        _lastHeight = h;
        updateGeometry();
    }
}

void ComposerField::resizeEvent(QResizeEvent* event)
{
    EmoteField::resizeEvent(event);
    grow();
}

void ComposerField::keyPressEvent(QKeyEvent* event)
{
    // Enter and paste are taken before the base class sees them. Paste goes through the
    // controller's smartPaste(), here and in the context menu, so a change to one way of pasting
    // has to be made to the other as well.
    const ReturnKey enter = returnKeyOf(*event);
    if (enter == ReturnKey::submit) {
        event->accept();
        _chat.send();
        return;
    }
    if (enter == ReturnKey::lineBreak) {
        // Every other Enter is a line break in the text.
        event->accept();
        // insertText() replaces a selection, so Enter over selected text leaves the line break in
        // its place.
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        runLogged(_chat.smartPaste(), QStringLiteral("composer: paste"));
        return;
    }
    EmoteField::keyPressEvent(event);
}

QMenu* ComposerField::buildContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    menu->setObjectName(QStringLiteral("composer menu"));
    for (QAction* action : menu->actions()) {
        // Qt gives its standard paste action this object name. It goes because it would insert the
        // clipboard directly and bypass smartPaste(). Removing while looping works, as actions()
        // returned a list of its own.
        if (action->objectName() == QLatin1String("edit-paste")) {
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    // The chat can be closed while the menu is still open, so the actions go through a guarded
    // pointer.
    QPointer<ChatController> chat = &_chat;
    auto* paste = new QAction(appStrings().commonPaste(), menu);
    paste->setObjectName(QStringLiteral("composer paste"));
    connect(paste, &QAction::triggered, menu, [menu, chat] {
        menu->close();
        if (chat)
            runLogged(chat->smartPaste(), QStringLiteral("composer: paste"));
    });
    // Read before the insertion, so first() is still the action that used to lead the menu. Paste
    // goes above it and the separator between the two; in an empty menu paste is simply added.
    const QList<QAction*> existing = menu->actions();
    menu->insertAction(existing.isEmpty() ? nullptr : existing.first(), paste);
    if (!existing.isEmpty())
        menu->insertSeparator(existing.first());
    EmoteTextController& input = _chat.input();
    const QList<QAction*> formats = textFormatItems(menu, input);
    if (!formats.isEmpty()) {
        menu->addSeparator();
        menu->addActions(formats);
    }
    // At an extent of 0 there is nothing before the caret to select, so the action is left out. At
    // 7 it calls setSelection(7, 0). The extent is read again when the action runs, because it may
    // have moved since the menu was built.
    if (input.hasValidSelection() && input.selectionExtent() > 0) {
        auto* toStart = new QAction(appStrings().composerSelectToStart(), menu);
        toStart->setObjectName(QStringLiteral("select to start"));
        connect(toStart, &QAction::triggered, menu, [menu, chat] {
            menu->close();
            if (chat)
                chat->input().setSelection(chat->input().selectionExtent(), 0);
        });
        menu->addAction(toStart);
    }
    return menu;
}

void ComposerField::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = buildContextMenu();
    // popup() returns at once, so nobody is left here to delete the menu; it does so itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- the composer proper ---

ChatComposer::ChatComposer(ChatController& controller, QWidget* parent)
    : QWidget(parent)
    , _chat(controller)
    , _column(new QVBoxLayout(this))
    , _capsule(new ComposerCapsule(this))
    , _emojiToggle(new IconButton(composerIconMood, 40, _capsule))
    , _field(new ComposerField(controller, _capsule))
    , _attachButton(new IconButton(composerIconAttach, 40, _capsule))
    , _slotBox(new QHBoxLayout)
{
    setObjectName(QStringLiteral("chat composer"));
    keyboardHeight().watch();
    _column->setContentsMargins(8, 4, 8, 6);
    _column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->setContentsMargins(0, 0, 0, 0);
    auto* inCapsule = new QHBoxLayout(_capsule);
    inCapsule->setContentsMargins(4, 2, 2, 2);
    inCapsule->setSpacing(2);
    _emojiToggle->setObjectName(QStringLiteral("emoji toggle"));
    _emojiToggle->setFocusPolicy(Qt::NoFocus);
    _emojiToggle->setOnTap([this] {
        // The toggle takes no focus itself. When the tap has closed the panel, the field is
        // focused here so that the user can type on without another tap.
        _chat.toggleEmoji();
        if (!_chat.panelOpen())
            _field->setFocus(Qt::OtherFocusReason);
    });
    _attachButton->setObjectName(QStringLiteral("attach"));
    _attachButton->setFocusPolicy(Qt::NoFocus);
    _attachButton->setOnTap([this] { attach(); });
    // Both buttons are aligned to the bottom, so they stay beside the last line when the field
    // grows to several lines.
    inCapsule->addWidget(_emojiToggle, 0, Qt::AlignBottom);
    inCapsule->addWidget(_field, 1, Qt::AlignVCenter);
    inCapsule->addWidget(_attachButton, 0, Qt::AlignBottom);
    _capsule->setMinimumHeight(44);
    row->addWidget(_capsule, 1);
    _slotBox->setContentsMargins(0, 0, 0, 0);
    row->addLayout(_slotBox);
    _column->addLayout(row);
    // Focus given to the composer as a whole lands in the text field.
    setFocusProxy(_field);

    connect(&_chat, &ChangeNotifier::changed, this, &ChatComposer::rebuild);
    // Whether there is text has its own notifier, which drives just the slot; a change there
    // leaves the banner and the tray alone.
    connect(&_chat.hasText(), &ChangeNotifier::changed, this, &ChatComposer::rebuildSlot);
    // The reply or edit banner is worded in the language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &ChatComposer::rebuildBanner);
    connect(&_chat, &ChatController::focusRequested, _field, [this] {
        // A field that holds the focus already would not tell the dock.
        if (_field->hasFocus())
            _chat.closePanel();
        else
            _field->setFocus(Qt::OtherFocusReason);
    });
    connect(&_chat, &ChatController::focusReleased, _field, [this] {
        if (_field->hasFocus())
            _field->clearFocus();
    });
    rebuild();
}

ChatComposer::~ChatComposer() = default;

void ChatComposer::paintEvent(QPaintEvent*) {}

QString ChatComposer::bannerKind() const { return _bannerKind; }
QString ChatComposer::bannerTitle() const { return _bannerTitle; }
QString ChatComposer::bannerLine() const { return _bannerLine; }

void ChatComposer::rebuild()
{
    if (_chat.disposed())
        return;
    _emojiToggle->setIcon(_chat.panelOpen() ? composerIconKeyboard : composerIconMood);
    rebuildBanner();
    rebuildTray();
    rebuildSlot();
    rebuildIndicator();
}

void ChatComposer::rebuildIndicator()
{
    if (!_chat.recording()) {
        // Its discard mark may be what ended the recording.
        dropComposerPart(_indicator, nullptr, {&_chat, &_chat.voiceTick()});
        _indicator = nullptr;
        return;
    }
    if (!_indicator) {
        // Over the capsule exactly; the text field stays under it with its text.
        _indicator = new RecordingIndicator(_chat, _capsule);
        // Keeps the overlay on the capsule when the field below changes height. Installing the
        // same filter for a later recording does not add a second one, because Qt moves the
        // earlier entry.
        _capsule->installEventFilter(this);
    }
    _indicator->setGeometry(_capsule->rect());
    _indicator->show();
    _indicator->raise();
}

bool ChatComposer::eventFilter(QObject* watched, QEvent* event)
{
    // The indicator is in no layout, so it has to be given the capsule's new size by hand.
    if (watched == _capsule && event->type() == QEvent::Resize && _indicator)
        _indicator->setGeometry(_capsule->rect());
    return QWidget::eventFilter(watched, event);
}

void ChatComposer::rebuildBanner()
{
    const AppLocalizations& s = appStrings();
    QString kind;
    QString title;
    QString line;
    std::function<void()> onClose;
    // Editing is tested first, so while a message is edited its banner covers that of a pending
    // reply. The reply itself is not cleared here and shows again if it is still set when editing
    // ends.
    if (const auto& editing = _chat.editing()) {
        kind = QStringLiteral("edit");
        title = s.composerEditing();
        line = plainEmoteText(QString::fromStdString(editing->text()));
        onClose = [this] { _chat.cancelEdit(); };
    } else if (const auto& reply = _chat.replyingTo()) {
        kind = QStringLiteral("reply");
        const std::uint64_t me = composerMyId();
        title = me != 0 && reply->sender_id() == me ? s.composerReplyingToSelf() : s.composerReplyingToMsg();
        line = plainEmoteText(QString::fromStdString(reply->text()));
        // A message that holds just an attachment has no text to quote, so the word for an
        // attachment stands in. Either the attachment itself or its id is enough.
        if (line.isEmpty() && (reply->has_attachment() || reply->attachment_id() != 0))
            line = s.composerAttachment();
        onClose = [this] { _chat.clearReply(); };
    }
    // The words are compared too, so a change of language remakes the banner while unrelated
    // changes of the controller leave it alone. The close action names no particular message, so
    // the old banner still works for another message with the same words.
    if (kind == _bannerKind && title == _bannerTitle && line == _bannerLine)
        return;
    _bannerKind = kind;
    _bannerTitle = title;
    _bannerLine = line;
    dropComposerPart(_banner, _column);
    _banner = nullptr;
    if (kind.isEmpty())
        return;
    _banner = new ComposerBanner(kind == QLatin1String("edit") ? composerIconEdit : composerIconReply, title, line,
                                 std::move(onClose), this);
    _column->insertWidget(0, _banner);
}

void ChatComposer::rebuildTray()
{
    const auto& staged = _chat.staged();
    // The tray is recognised by its last item and its count: adding an item at the end changes
    // both, and removing one changes the count. When both match, the squares stay and just look
    // for a preview that has arrived since, which keeps the scroll position.
    const void* key = staged.empty() ? nullptr : staged.back().get();
    if (key == _trayKey && staged.size() == _trayCount && (_tray != nullptr) == !staged.empty()) {
        // The cast relies on the object name: no widget of another class inside the tray may be
        // called "staged square".
        if (_tray)
            for (QWidget* square : _tray->findChildren<QWidget*>(QStringLiteral("staged square")))
                static_cast<StagedSquare*>(square)->refresh();
        return;
    }
    // Kept as a bare address for comparison and never followed, so it does not matter whether the
    // item still exists.
    _trayKey = key;
    _trayCount = staged.size();
    dropComposerPart(_tray, _column);
    _tray = nullptr;
    _layoutButton = nullptr;
    if (staged.empty())
        return;
    auto* tray = new ComposerBarBox(this);
    tray->setObjectName(QStringLiteral("staged tray"));
    auto* row = new QHBoxLayout(tray);
    row->setContentsMargins(10, 6, 6, 6);
    row->setSpacing(6);
    auto* scroll = new QScrollArea(tray);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves 64 for the squares and a quarter of the scroll bar's own height: a bar of 16 gives
    // 68.
    scroll->setFixedHeight(64 + scroll->horizontalScrollBar()->sizeHint().height() / 4);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    // Made without a parent: asking it for translucency would give it a
    // window of its own; as a plain child it already paints no background.
    auto* strip = new QWidget;
    auto* squares = new QHBoxLayout(strip);
    squares->setContentsMargins(0, 0, 0, 0);
    squares->setSpacing(6);
    QPointer<ChatController> chat = &_chat;
    for (const auto& item : staged) {
        std::weak_ptr<StagedAttachment> weak = item;
        squares->addWidget(new StagedSquare(item, [chat, weak] {
            if (auto held = weak.lock(); held && chat)
                chat->unstage(held);
        }, strip));
    }
    auto* more = new AddMoreSquare(strip);
    more->setOnTap([this] { attach(); });
    squares->addWidget(more);
    squares->addStretch(1);
    scroll->setWidget(strip);
    // setWidget turns the strip's background fill on, which paints it black
    // over the tray; the tray's own box shows through instead.
    strip->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    row->addWidget(scroll, 1);
    // Arranging takes at least two visual items, so with one picture, or with files that are not
    // visual, the layout button is left out.
    const auto visual = std::count_if(staged.begin(), staged.end(), [](const auto& it) { return it->visual(); });
    if (visual > 1) {
        auto* layout = new IconButton(composerIconMosaic, 36, tray);
        layout->setObjectName(QStringLiteral("layout button"));
        layout->setToolTip(appStrings().layoutMosaic());
        layout->setFocusPolicy(Qt::NoFocus);
        layout->setOnTap([this, layout] {
            QMenu* menu = buildLayoutMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(layout->mapToGlobal(QPoint(0, layout->height())));
        });
        row->addWidget(layout, 0, Qt::AlignVCenter);
        _layoutButton = layout;
    }
    _tray = tray;
    // The capsule's row is always last, and rebuildBanner() inserts at 0. The order banner, tray,
    // capsule therefore holds whichever of the two appears first.
    _column->insertWidget(_banner ? 1 : 0, _tray);
}

QMenu* ChatComposer::buildLayoutMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("layout menu"));
    const AppLocalizations& s = appStrings();
    const QStringList labels{s.layoutMosaic(), s.layoutMosaicWide(), s.layoutMosaicGrid()};
    QPointer<ChatController> chat = &_chat;
    // The position in the list is the value compared with stagedMosaic() and handed to
    // selectStagedMosaic(), so the labels must stay in the order of the controller's mosaic
    // numbers.
    for (int i = 0; i < labels.size(); ++i) {
        QAction* action = menu->addAction(labels[i]);
        action->setCheckable(true);
        action->setChecked(_chat.stagedMosaic() == i);
        connect(action, &QAction::triggered, menu, [chat, i] {
            if (chat)
                chat->selectStagedMosaic(i);
        });
    }
    return menu;
}

void ChatComposer::rebuildSlot()
{
    if (_chat.disposed())
        return;
    // The slot is remade when its kind changes and not on every change, so a button that is being
    // held stays the same widget while the controller reports progress.
    const SendSlotKind kind =
        sendSlotFor(_chat.publishing(), composerRecording(_chat), _chat.hasText().value(), !_chat.staged().empty(),
                    isSaved(_chat.chat().kind()));
    const bool channelPosts = _chat.composeChannelPosts();
    // The send button's long press depends on the channel-post mode.
    if (_slotBuilt && kind == _slotKind && (kind != SendSlotKind::send || _slotPlain == !channelPosts))
        return;
    _slotBuilt = true;
    _slotKind = kind;
    // Remembers whether the send button was built with a long press. The test above looks at it
    // for the send kind alone, as the other kinds do not depend on the mode.
    _slotPlain = !channelPosts;
    // Later, not now: the record button may be the one whose press ended
    // the recording, still inside its own event handler.
    dropComposerPart(_slotWidget, _slotBox, {&_chat, &_chat.voiceTick()});
    _slotWidget = nullptr;
    QWidget* made = nullptr;
    switch (kind) {
    case SendSlotKind::spinner: {
        // The box is as large as the send button, so the row keeps its width while publishing. The
        // spinner of 22 is centred in it by 11 on each side.
        auto* box = new QWidget(this);
        box->setFixedSize(44, 44);
        auto* spinner = new Spinner(22, box);
        spinner->setGeometry(11, 11, 22, 22);
        made = box;
        break;
    }
    case SendSlotKind::savedOptions:
        // An empty hook and a null result both leave nothing made, and the idle button further
        // down then fills the slot.
        if (composerHooks().savedOptionsButton)
            made = composerHooks().savedOptionsButton(_chat, this);
        break;
    case SendSlotKind::record:
        made = new RecordButton(_chat, this);
        break;
    case SendSlotKind::send: {
        QPointer<ChatController> chat = &_chat;
        Pressable::Callback longPress;
        if (!channelPosts)
            longPress = [this] { openSendOptions(); };
        made = new GlossyCircleButton(
            Icons::send,
            [chat] {
                if (!chat)
                    return;
                BackdropPulse::bump();
                chat->send();
            },
            std::move(longPress), 44, false, this);
        made->setObjectName(QStringLiteral("send button"));
        break;
    }
    }
    if (!made) {
        // Until the saved chat's options plug in: an idle mark.
        auto* idle = new IconButton(Icons::mic, 44, this);
        idle->setObjectName(QStringLiteral("saved options"));
        made = idle;
    }
    if (made->objectName().isEmpty())
        made->setObjectName(kind == SendSlotKind::record ? QStringLiteral("record button")
                                                         : QStringLiteral("saved options"));
    // Pressing anything in the slot leaves the keyboard focus in the field.
    made->setFocusPolicy(Qt::NoFocus);
    for (auto* child : made->findChildren<QWidget*>())
        child->setFocusPolicy(Qt::NoFocus);
    _slotWidget = made;
    _slotBox->addWidget(made, 0, Qt::AlignBottom);
}

void ChatComposer::openSendOptions()
{
    // Tested again at the moment of the long press, as well as when the button was built.
    if (_chat.composeChannelPosts())
        return;
    QPointer<ChatController> chat = &_chat;
    showSendOptions(this, _chat.chat().kind() == "direct", [chat](bool silent, bool whenOnline) {
        if (chat)
            chat->send(silent, whenOnline);
    });
}

void ChatComposer::attach()
{
    // A registered hook takes the place of the attach sheet entirely. The attach button and the
    // tray's add square both come through here.
    if (composerHooks().attach)
        composerHooks().attach(this, _chat);
    else
        showAttachSheet(this, _chat);
}

// --- the mute bar ---

MuteBar::MuteBar(ChatController& controller, QWidget* parent)
    : QWidget(parent)
    , _chat(controller)
{
    setObjectName(QStringLiteral("mute bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 6);
    _button = new MuteBarButton([this] { return label(); }, [this] { return _chat.muted(); }, this);
    // This asks for the opposite state and changes nothing on screen itself. The label and the
    // icon turn once the controller reports the change, so a request that fails leaves them as
    // they were.
    _button->setOnTap([this] { runLogged(_chat.setMuted(!_chat.muted()), QStringLiteral("composer: mute")); });
    row->addWidget(_button);
    connect(&_chat, &ChangeNotifier::changed, _button, qOverload<>(&QWidget::update));
}

QString MuteBar::label() const { return _chat.muted() ? appStrings().commonUnmute() : appStrings().commonMute(); }

void MuteBar::paintEvent(QPaintEvent*) {}

// --- the join button ---

JoinButton::JoinButton(ChatController& controller, QWidget* parent)
    : QWidget(parent)
    , _chat(controller)
    , _errorLine(new QLabel(this))
    , _button(new GlossyButton(QString(), [this] { press(); }, true, 0.8, {}, this))
{
    setObjectName(QStringLiteral("join"));
    _errorLine->setObjectName(QStringLiteral("join error"));
    _errorLine->setFont(composerFont(this, 12));
    _errorLine->setWordWrap(true);
    followSkinStyle(_errorLine, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1").arg(skin.danger.name());
    });
    _button->setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 6);
    column->setSpacing(4);
    column->addWidget(_errorLine);
    column->addWidget(_button);
    onLanguageChange(this, [this] { refresh(); });
}

void JoinButton::refresh()
{
    const AppLocalizations& s = appStrings();
    _button->setLabel(_busy                                       ? s.composerJoining()
                      : _chat.chat().kind() == "channel" ? s.commonSubscribe()
                                                                  : s.composerJoinGroup());
    _errorLine->setText(_error);
    _errorLine->setVisible(!_error.isEmpty());
    // The error line appears and disappears with its text, which changes the height this widget
    // wants.
    updateGeometry();
}

void JoinButton::press()
{
    // A second tap while a join is running is ignored. The flag falls in the second callback
    // below, which runs after success and failure alike, so the user can try again.
    if (_busy)
        return;
    _busy = true;
    refresh();
    QPointer<JoinButton> self = this;
    runLogged(runJoin(
                  self, &_chat,
                  [self](QString text) {
                      if (self)
                          self->_error = std::move(text);
                  },
                  [self] {
                      if (!self)
                          return;
                      self->_busy = false;
                      self->refresh();
                  }),
              QStringLiteral("composer: join"));
}

// --- the blocked notice ---

BlockedNotice::BlockedNotice(ChatController& controller, const User& peer, QWidget* parent)
    : QWidget(parent)
    , _chat(controller)
    , _peer(std::make_unique<User>(peer))
    , _text(new QLabel(this))
    , _button(new LabelButton(appStrings().composerUnblock(), 14, QFont::Bold, QSize(44, 40), 10, this))
{
    setObjectName(QStringLiteral("blocked notice"));
    // The margins and the capsule's insets are both 4 above and 6 below, 10 in all, which leaves
    // the capsule itself at least 48 high.
    setMinimumHeight(48 + 10);
    auto* row = new QHBoxLayout(this);
    // The capsule starts at x 8 and its icon is painted from 16 to 48, so the text begins at 56,
    // clear of both. These margins and the sums in paintEvent() have to change together.
    row->setContentsMargins(8 + 48, 4, 8 + 8, 6);
    _text->setFont(composerFont(this, 13));
    _text->setTextFormat(Qt::PlainText);
    followSkinStyle(_text, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1").arg(skin.subtext.name());
    });
    _button->setObjectName(QStringLiteral("unblock"));
    _button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(_text, 1);
    row->addWidget(_button);
    // The peer was copied in the constructor, so the sentence can be worded again in the new
    // language without asking the controller who is blocked.
    onLanguageChange(this, [this] {
        _text->setText(appStrings().composerBlocked(QString::fromStdString(_peer->username())));
        refresh();
    });
    onSkinChange(this, [this] { _button->setColor(_busy ? skinOf(this).subtext : skinOf(this).accentText); });
}

BlockedNotice::~BlockedNotice() = default;

QString BlockedNotice::text() const { return _text->text(); }

void BlockedNotice::refresh()
{
    const KestuSkin& skin = skinOf(this);
    // LabelButton keeps its label; a busy notice shows the busy words. The
    // old button goes later: its own press may have asked for this.
    dropComposerPart(_button, layout());
    const AppLocalizations& s = appStrings();
    _button = new LabelButton(_busy ? s.composerUnblocking() : s.composerUnblock(), 14, QFont::Bold, QSize(44, 40), 10,
                              this);
    _button->setObjectName(QStringLiteral("unblock"));
    _button->setFocusPolicy(Qt::NoFocus);
    _button->setColor(_busy ? skin.subtext : skin.accentText);
    // While busy the button has no tap handler at all, and press() tests the flag as well.
    if (!_busy)
        _button->setOnTap([this] { press(); });
    // The cast relies on the constructor having set a QHBoxLayout. The text has all the stretch,
    // so the new button lands at the end, where the old one was.
    static_cast<QHBoxLayout*>(layout())->addWidget(_button);
}

void BlockedNotice::press()
{
    if (_busy)
        return;
    _busy = true;
    refresh();
    QPointer<BlockedNotice> self = this;
    runLogged(runUnblock(self, &_chat,
                         [self] {
                             if (!self)
                                 return;
                             self->_busy = false;
                             self->refresh();
                         }),
              QStringLiteral("composer: unblock"));
}

void BlockedNotice::paintEvent(QPaintEvent*)
{
    const QRectF capsule = QRectF(rect()).adjusted(8, 4, -8, -6);
    paintComposerCapsule(this, capsule);
    QPainter p(this);
    paintIcon(p, composerIconBlocked, QRectF(capsule.left() + 8, capsule.top(), 32, capsule.height()), 20,
              skinOf(this).subtext);
}

// --- the emoji dock ---

EmojiDock::EmojiDock(ChatController& controller, double height, QWidget* parent)
    : QWidget(parent)
    , _chat(controller)
{
    setObjectName(QStringLiteral("emoji dock"));
    setFixedHeight(int(std::lround(height)));
    QPointer<ChatController> chat = &controller;
    QPointer<EmojiDock> self = this;
    EmojiPickerHandlers handlers;
    handlers.onPick = [chat](const QString& emoji) {
        if (chat)
            chat->insertText(emoji);
    };
    handlers.onBackspace = [chat] {
        if (chat)
            chat->backspace();
    };
    handlers.onEmote = [chat](const Emote& emote) {
        if (chat)
            chat->insertEmote(emote);
    };
    handlers.onGif = [chat, self](const Gif& gif) {
        if (!chat)
            return;
        // The coroutine's lambda captures nothing and takes everything by value. Parameters are
        // copied into the coroutine and last through the wait, while captures would go with the
        // lambda as soon as this handler returns.
        auto sending = [](QPointer<ChatController> c, QPointer<EmojiDock> dock, Gif g) -> QCoro::Task<void> {
            try {
                auto task = c->sendGif(std::move(g));
                co_await std::move(task);
            } catch (...) {
                // The toast depends on the dock still being there; a failure that arrives after it
                // has been deleted shows nothing.
                if (dock)
                    showAppToast(appStrings().gifSendFailed());
            }
        };
        runLogged(sending(chat, self, gif), QStringLiteral("composer: gif"));
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new EmojiPicker(std::move(handlers), this));
    // Focusing the field closes the dock.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Losing focus altogether gives null here and changes nothing. Comparing the controller
        // matters because the window may hold other emote fields, and focusing one of those must
        // leave the dock open.
        auto* field = qobject_cast<EmoteField*>(now);
        if (field && &field->controller() == &_chat.input() && _chat.panelOpen())
            _chat.closePanel();
    });
    new EscapeCloses(this, [chat] {
        if (chat && chat->panelOpen())
            chat->closePanel();
    });
    // Installed on the application because the key press may go to any widget of the window. Qt
    // drops the filter when the dock is deleted.
    qApp->installEventFilter(this);
}

bool EmojiDock::eventFilter(QObject* watched, QEvent* event)
{
    // Lets the user type on while the dock is open: a printable key moves the focus to the message
    // field and is sent there. These tests come first because the filter sees all events of the
    // program. A dock that was dropped is hidden but still alive until the event loop deletes it,
    // and the visibility test keeps it from acting.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !isVisible())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* target = static_cast<QWidget*>(watched);
    // Shortcuts and keys without printable text, such as arrows and Backspace, pass through
    // untouched, as do keys for other windows or under a popup or modal. Shift is not in the mask,
    // so a capital letter counts as typing.
    if (target->window() != window() || key->text().isEmpty() || !key->text().at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
        QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    // Something open over the window (a dialog, a sheet) keeps its keys.
    for (const QWidget* layer : shownLayers(window()))
        if (layer != this)
            return false;
    // A field of its own (the picker's search, a prompt) takes its letters.
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return false;
    EmoteField* field = nullptr;
    // The window can hold several emote fields; the one wanted is visible and edits this chat's
    // input.
    for (auto* candidate : window()->findChildren<EmoteField*>())
        if (&candidate->controller() == &_chat.input() && candidate->isVisible())
            field = candidate;
    if (!field)
        return false;
    // Focusing the field closes this dock: keep what is needed first.
    QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QPointer<EmoteField> into = field;
    field->setFocus(Qt::OtherFocusReason);
    // The sent event runs through this same filter again and is let through, because a text edit
    // holds the focus by then. The original press is swallowed by the return value, so the widget
    // it was meant for does not act on it too.
    if (into)
        QCoreApplication::sendEvent(into, &typed);
    return true;
}

void EmojiDock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), skinOf(this).surface);
}

// --- the surface ---

ChatComposerSurface::ChatComposerSurface(ChatController& controller, QWidget* parent)
    : QWidget(parent)
    , _chat(controller)
    , _column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("composer surface"));
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    connect(&_chat, &ChangeNotifier::changed, this, &ChatComposerSurface::rebuild);
    rebuild();
}

// The mention anchor was made for the composer, so it goes before the composer does, here and in
// rebuild().
ChatComposerSurface::~ChatComposerSurface() { delete _mentions; }

ChatComposer* ChatComposerSurface::composer() const
{
    // _kind vouches for the cast, so rebuild() must always change _kind and _entry together.
    return _kind == ComposerSurfaceKind::composer ? static_cast<ChatComposer*>(_entry) : nullptr;
}

QWidget* ChatComposerSurface::focusTarget() const
{
    if (auto* c = composer())
        return c->field();
    return nullptr;
}

void ChatComposerSurface::rebuild()
{
    if (_chat.disposed())
        return;
    const ComposerSurfaceKind kind = composerSurfaceFor(_chat);
    // Dereferenced in the blocked case alone, which composerSurfaceFor() returns when
    // blockedPeer() holds a value.
    const auto peer = _chat.blockedPeer();
    // _built lets the first call through even if the kind happens to equal the value _kind started
    // with.
    if (!_built || kind != _kind) {
        _built = true;
        _kind = kind;
        delete _mentions;
        _mentions = nullptr;
        dropComposerPart(_entry, _column, {&_chat, &_chat.hasText()});
        _entry = nullptr;
        switch (kind) {
        case ComposerSurfaceKind::blocked:
            _entry = new BlockedNotice(_chat, *peer, this);
            break;
        case ComposerSurfaceKind::composer: {
            auto* composer = new ChatComposer(_chat, this);
            _mentions = new MentionAnchor(_chat, composer);
            _entry = composer;
            break;
        }
        case ComposerSurfaceKind::join:
            _entry = new JoinButton(_chat, this);
            break;
        case ComposerSurfaceKind::mute:
            _entry = new MuteBar(_chat, this);
            break;
        case ComposerSurfaceKind::nothing:
            break;
        }
        // Inserted at the top, so a dock already in the column stays below the new entry.
        if (_entry)
            _column->insertWidget(0, _entry);
    }
    // The dock needs the composer face: if the user loses the right to post while the panel is
    // open, the dock is dropped although panelOpen() may still be true.
    const bool dockWanted = _chat.panelOpen() && kind == ComposerSurfaceKind::composer;
    if (dockWanted && !_dock) {
        _dock = new EmojiDock(_chat, keyboardHeight().value(), this);
        _column->addWidget(_dock);
    } else if (!dockWanted && _dock) {
        dropComposerPart(_dock, _column);
        _dock = nullptr;
    }
    updateGeometry();
}

// --- send options ---

SendOptionsSheet::SendOptionsSheet(QWidget* window, bool direct, Send send)
    : QWidget(window)
    , _panel(new QWidget(this))
{
    setObjectName(QStringLiteral("send options"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The sheet leaves the keyboard focus where it was, and answers Escape
    // from there.
    setFocusPolicy(Qt::NoFocus);
    new EscapeCloses(this, [this] { dismiss(); });
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(2);
    // One callback serves all rows, and each row's handler holds a share of it.
    auto shared = std::make_shared<Send>(std::move(send));
    auto add = [&](const QString& name, Icon icon, std::function<QString()> title, std::function<QString()> sub,
                   bool silent, bool whenOnline) {
        auto* row = new SendOptionRow(icon, title, sub, _panel);
        row->setObjectName(name);
        QPointer<SendOptionsSheet> self = this;
        // The sheet is dismissed before anything is sent. dismiss() just schedules the deletion,
        // so the handler and the shared callback stay valid through the call. Cancel passes false
        // for both flags and therefore sends nothing, while the silent row calls send with (true,
        // false).
        row->setOnTap([self, shared, silent, whenOnline] {
            if (!self)
                return;
            self->dismiss();
            if (silent || whenOnline)
                (*shared)(silent, whenOnline);
        });
        column->addWidget(row);
        _entries << row;
    };
    add(QStringLiteral("silent"), composerIconSilent, [] { return appStrings().composerSendSilent(); },
        [] { return appStrings().composerSendSilentSub(); }, true, false);
    if (direct)
        add(QStringLiteral("when online"), composerIconSchedule, [] { return appStrings().composerSendOnline(); },
            [] { return appStrings().composerSendOnlineSub(); }, false, true);
    add(QStringLiteral("cancel"), Icons::close, [] { return appStrings().commonCancel(); }, {}, false, false);
    place();
    show();
    raise();
}

void SendOptionsSheet::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    const int h = _panel->sizeHint().height();
    const int w = std::min(width(), 560);
    // In a window 1000 wide the panel is 560 wide and starts at x 220; a window narrower than 560
    // is filled from side to side. The panel stands on the window's foot.
    _panel->setGeometry((width() - w) / 2, height() - h, w, h);
}

void SendOptionsSheet::dismiss()
{
    // Hidden at once but deleted later, because a row of this sheet may still be inside its tap
    // handler.
    hide();
    deleteLater();
}

void SendOptionsSheet::resizeEvent(QResizeEvent*)
{
    // Repeats the sums of place() for the panel alone; the two have to stay the same.
    const int h = _panel->sizeHint().height();
    const int w = std::min(width(), 560);
    _panel->setGeometry((width() - w) / 2, height() - h, w, h);
}

void SendOptionsSheet::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 70));
    const QRectF panel = QRectF(_panel->geometry());
    QPainterPath path;
    // Stretched 22 px below the foot, so just the upper corners show as rounded.
    path.addRoundedRect(panel.adjusted(0, 0, 0, 22), 22, 22);
    p.fillPath(path, skin.panel);
}

void SendOptionsSheet::mousePressEvent(QMouseEvent*)
{
    // A press beside the sheet dismisses it: nothing is sent.
    dismiss();
}

SendOptionsSheet* showSendOptions(QWidget* context, bool direct, SendOptionsSheet::Send send)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    return new SendOptionsSheet(window, direct, std::move(send));
}

QWidget* makeComposerBar(ChatController& controller, QWidget* parent)
{
    // The surface has no parent at first and is handed to the measuring wrapper. The wrapper is
    // what ends up in the chat's bottom slot, so its size hint is the height that
    // ChatScreen::place() reads.
    auto* surface = new ChatComposerSurface(controller);
    return MeasureHeight::forComposer(surface, parent);
}

}  // namespace kestu
