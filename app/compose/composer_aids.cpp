/*
 * Helps the user write and attach in a chat: a name list that follows an unfinished mention in the
 * input, menu actions that format the selection, and a drop area for files. Each change of the
 * input makes the anchor work out the matching members and build a fresh list, and a tap on a row
 * goes back through the anchor to the same input. The list is a child of the composer's window,
 * not of the composer, so the anchor positions it by hand and also destroys it. Dropped files take
 * a separate path: the zone filters them and stages them one by one with the chat controller.
 */
#include "app/compose/composer_aids.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>
#include <QtCore/QTimer>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/compose/composer_text.h"
#include "app/text/emote_text.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr Icon dropZoneIconDownload{0xf090};

// One tappable member: avatar, name, then the handle. The handle keeps its full width and the name
// gives way. The row takes no focus, so a tap leaves the keyboard with the composer.
class MentionRow : public Pressable {
public:
    MentionRow(const User& member, QWidget* parent)
        : Pressable(parent)
        , _name(member.name().empty() ? QString::fromStdString(member.username()) : QString::fromStdString(member.name()))
        , _handle(QLatin1Char('@') + QString::fromStdString(member.username()))
    {
        setObjectName(QStringLiteral("mention row"));
        setFixedHeight(MentionList::kRowHeight);
        setFocusPolicy(Qt::NoFocus);
        auto* avatar = new GlossyAvatar(displayName(member), 34, member.avatar_id(), false, {}, this);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->setGeometry(12, (MentionList::kRowHeight - 34) / 2, 34, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        QFont name = font();
        name.setPixelSize(textPx(14));
        name.setWeight(QFont::DemiBold);
        QFont handle = font();
        handle.setPixelSize(textPx(13));
        const int left = 12 + 34 + 10;
        const int handleWidth = QFontMetrics(handle).horizontalAdvance(_handle);
        // What is left for the name after the avatar column, the gap and the handle. In a row 240
        // wide with a handle of 60, that is 240 - 56 - 12 - 6 - 60 = 106. The floor of 0 keeps a
        // narrow row from giving a negative width.
        const int nameRoom = std::max(0, width() - left - 12 - 6 - handleWidth);
        p.setFont(name);
        p.setPen(skin.text);
        const QString shown = p.fontMetrics().elidedText(_name, Qt::ElideRight, nameRoom);
        p.drawText(QRect(left, 0, nameRoom, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        // Measured on the elided text while the name font is still set, so the handle follows
        // directly after what was really drawn.
        const int used = p.fontMetrics().horizontalAdvance(shown);
        p.setFont(handle);
        p.setPen(skin.subtext);
        p.drawText(QRect(left + used + 6, 0, handleWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, _handle);
    }

private:
    QString _name;
    QString _handle;
};

// The signed-in user's id, or 0 when there is none.
std::uint64_t mentionMyId()
{
    const User* me = session().user();
    return me ? me->id() : 0;
}

}  // namespace

// --- the list ---

MentionList::MentionList(std::vector<User> candidates, std::function<void(const User&)> onPick, QWidget* parent)
    : QWidget(parent)
    , _candidates(std::move(candidates))
    , _scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("mention list"));
    setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent: asking it for translucency would give it a
    // window of its own; as a plain child it already paints no background.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Shared, so that all rows call one callback instead of each holding its own copy.
    auto pick = std::make_shared<std::function<void(const User&)>>(std::move(onPick));
    // Bottom up: the best match sits next to the composer.
    for (auto it = _candidates.rbegin(); it != _candidates.rend(); ++it) {
        auto* row = new MentionRow(*it, body);
        const User member = *it;
        row->setOnTap([pick, member] { (*pick)(member); });
        column->addWidget(row);
    }
    _rows.assign(column->count(), nullptr);
    // The layout runs from worst to best match, so the index is turned round: candidates A, B, C
    // are laid out as C, B, A, and _rows becomes A, B, C again.
    for (int i = 0; i < column->count(); ++i)
        _rows[std::size_t(column->count() - 1 - i)] = column->itemAt(i)->widget();
    _scroll->setWidget(body);
    // The rounded card is painted by the list itself; a filled viewport would cover it.
    _scroll->viewport()->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scroll);
    // The height is settled once here, which is enough because the candidates of a list don't
    // change after construction.
    setFixedHeight(sizeHint().height());
    // Start at the bottom, next to the composer.
    QTimer::singleShot(0, this, [this] { _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->maximum()); });
}

// Index 0 is the best match, the lowest row on screen. An index out of range gives null.
QWidget* MentionList::row(int index) const
{
    return index >= 0 && std::size_t(index) < _rows.size() ? _rows[std::size_t(index)] : nullptr;
}

// The height grows by one row per candidate up to the cap, beyond which the list scrolls. The
// width is only a hint, since the anchor stretches the list to the composer's width.
QSize MentionList::sizeHint() const
{
    return {240, std::min(kMaxHeight, int(_candidates.size()) * kRowHeight)};
}

void MentionList::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), skin.radius, skin.radius);
    p.fillPath(card, skin.surface);
    p.setPen(QPen(skin.hairline, 1));
    p.drawPath(card);
}

// --- the anchor ---

MentionAnchor::MentionAnchor(ChatController& controller, QWidget* composer)
    : QObject(composer)
    , _chat(controller)
    , _composer(composer)
{
    connect(&_chat.input(), &ChangeNotifier::changed, this, &MentionAnchor::check);
    composer->installEventFilter(this);
    check();
}

// The list's parent is the window, so it would outlive the anchor if not deleted here.
MentionAnchor::~MentionAnchor() { delete _list.data(); }

// Runs on every change of the input and once at construction. Direct chats never offer mentions.
void MentionAnchor::check()
{
    std::vector<User> next;
    if (_chat.chat().kind() != "direct") {
        if (const auto mention = mentionAt(_chat.input()))
            next = mentionCandidates(_chat.members(), mention->query, mentionMyId());
    }
    // Nothing was offered and nothing is now: ordinary typing ends here without touching a widget.
    if (next.empty() && _candidates.empty())
        return;
    _candidates = std::move(next);
    delete _list.data();
    if (_candidates.empty() || !_composer || !_composer->window())
        return;
    _list = new MentionList(_candidates, [this](const User& member) { pick(member); }, _composer->window());
    place();
    _list->show();
    _list->raise();
}

void MentionAnchor::pick(const User& member) { pickMention(_chat.input(), member); }

// Sets the list's bottom edge on the composer's top edge, in window coordinates: with the composer
// at y 600 and a list 132 high, the list starts at 468. Its visibility follows the composer's.
void MentionAnchor::place()
{
    if (!_list || !_composer)
        return;
    const QPoint topLeft = _composer->mapTo(_composer->window(), QPoint(0, 0));
    const int h = _list->sizeHint().height();
    _list->setGeometry(topLeft.x(), topLeft.y() - h, _composer->width(), h);
    _list->setVisible(_composer->isVisible());
}

bool MentionAnchor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _composer &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
         event->type() == QEvent::Hide))
        place();
    // The filter only watches; the composer must still receive these events itself.
    return false;
}

// --- format items ---

QList<QAction*> textFormatItems(QMenu* menu, EmoteTextController& input, std::function<void()> onChanged)
{
    QList<QAction*> items;
    const int base = input.selectionBase();
    const int extent = input.selectionExtent();
    // Without a selection there is nothing to format and the result is empty. Base may lie after
    // extent, as in a selection made backwards.
    if (base < 0 || extent < 0 || base == extent)
        return items;
    const AppLocalizations& s = appStrings();
    // The input may be destroyed while the menu is open; the action then does nothing.
    QPointer<EmoteTextController> target = &input;
    auto changed = std::make_shared<std::function<void()>>(std::move(onChanged));
    for (const TextFormatStyle& style : textFormatStyles()) {
        const QString key = QString::fromLatin1(style.key);
        // A key that matches none of the four compared here gets the code label.
        const QString label = key == QLatin1String("formatBold")     ? s.formatBold()
                              : key == QLatin1String("formatItalic") ? s.formatItalic()
                              : key == QLatin1String("formatStrike") ? s.formatStrike()
                              : key == QLatin1String("formatSpoiler") ? s.formatSpoiler()
                                                                      : s.formatCode();
        auto* action = new QAction(label, menu);
        action->setObjectName(key);
        const QString marker = style.marker;
        QObject::connect(action, &QAction::triggered, menu, [menu, target, marker, changed] {
            if (menu)
                menu->close();
            if (!target)
                return;
            formatSelection(*target, marker);
            // The callback is optional and runs after the formatting, so it sees the changed text.
            if (*changed)
                (*changed)();
        });
        items << action;
    }
    return items;
}

// --- the drop zone ---

namespace {

// The hint shown over the chat during a drag. It is transparent to the mouse, so the pointer
// reaches what lies beneath.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("drop overlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(12, 12, -12, -12);
        QColor fill = skin.accent;
        fill.setAlphaF(0.12);
        p.setBrush(fill);
        p.setPen(QPen(skin.accent, 2));
        p.drawRoundedRect(box, 16, 16);
        const QPointF centre = box.center();
        // Icon and caption are placed around the centre as one group: the icon runs from 34 above
        // to 6 below, the caption from 14 to 38 below.
        paintIcon(p, dropZoneIconDownload, QRectF(centre.x() - 20, centre.y() - 34, 40, 40), 40, skin.accent);
        QFont f = font();
        f.setPixelSize(textPx(16));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(skin.text);
        p.drawText(QRectF(box.left(), centre.y() + 14, box.width(), 24), Qt::AlignCenter,
                   appStrings().chatDropToAttach());
    }
};

}  // namespace

FileDropZone::FileDropZone(ChatController& controller, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , _chat(controller)
    , _child(child)
    , _overlay(new DropOverlay(this))
{
    setObjectName(QStringLiteral("file drop zone"));
    if (child)
        child->setParent(this);
    setAcceptDrops(true);
    _overlay->hide();
}

// No layout is used, so the child and the overlay both get the full area here.
void FileDropZone::resizeEvent(QResizeEvent*)
{
    if (_child)
        _child->setGeometry(rect());
    _overlay->setGeometry(rect());
}

void FileDropZone::setDragging(bool on)
{
    _dragging = on;
    _overlay->setVisible(on);
    // The child was reparented after the overlay was made and so stacks above it; without raising,
    // the overlay would stay hidden behind the child.
    if (on)
        _overlay->raise();
}

void FileDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    if (!_chat.canPost() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDragging(true);
}

void FileDropZone::dragMoveEvent(QDragMoveEvent* event)
{
    // Asked again on each move, as the right to post can change during a drag.
    if (_chat.canPost())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileDropZone::dragLeaveEvent(QDragLeaveEvent*) { setDragging(false); }

void FileDropZone::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the overlay has to be hidden here, before any
    // return.
    setDragging(false);
    if (!_chat.canPost()) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : QString());
    event->acceptProposedAction();
    dropPaths(paths);
}

// Returns how many files were really staged: of three paths, one not droppable and one refused by
// the controller, the result is 1. It checks the right to post itself, so it doesn't rely on the
// drop handler having done so.
int FileDropZone::dropPaths(const QStringList& paths)
{
    if (!_chat.canPost())
        return 0;
    int staged = 0;
    for (const QString& path : paths) {
        // Checked before each file, so that staging stops as soon as the controller is disposed;
        // the files staged until then still count.
        if (_chat.disposed())
            break;
        if (!droppableFile(path))
            continue;
        if (_chat.stagePickedFile(path, droppedFileName(path)))
            ++staged;
    }
    return staged;
}

}  // namespace kestu
