/*
 * Turns chat data into what screens show: a title, an avatar id, a preview label, a duration and
 * the size of emoji-only text. For a direct chat, title and avatar come from the first member who
 * is not the signed-in user, looked up in the session at each call. The picker uses both:
 * pickChatTarget loads the list and opens a modal sheet with one row per chat. A click stores the
 * row's index in the sheet, and the coroutine takes the chat from it once the sheet has closed.
 */
#include "app/chat/chat_helpers.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/media/media.h"
#include "app/net/api_chats.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/user.h"
#include "app/text/emote_text.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "kestu.pb.h"

namespace kestu {

namespace {

// The first member who is not the signed-in user (every member counts while
// nobody is signed in).
const User* firstOtherMember(const ChatSummary& summary)
{
    const User* me = session().user();
    for (const auto& member : summary.members()) {
        if (!me || member.id() != me->id())
            return &member;
    }
    return nullptr;
}

}  // namespace

// A direct chat with no other member falls through to the chat's own title, and if that is empty
// to the untitled text with the chat's id.
QString summaryTitleOf(const ChatSummary& summary)
{
    const auto kind = QString::fromStdString(summary.chat().kind());
    if (isSaved(summary.chat().kind()))
        return appStrings().chatSavedMessages();
    if (kind == QLatin1String("direct")) {
        if (const User* other = firstOtherMember(summary))
            return displayName(*other);
    }
    if (!summary.chat().title().empty())
        return QString::fromStdString(summary.chat().title());
    return appStrings().chatUntitled(QString::number(summary.chat().id()));
}

std::uint64_t summaryAvatarOf(const ChatSummary& summary)
{
    if (summary.chat().kind() == "direct") {
        // Unlike the title, this has no fallback: a direct chat without another member gives 0
        // even if the chat has an avatar_id of its own.
        const User* other = firstOtherMember(summary);
        return other ? other->avatar_id() : 0;
    }
    return summary.chat().avatar_id();
}

namespace {

// One chat of the picker: avatar and title; a click picks it.
class TargetRow : public QWidget {
public:
    TargetRow(const ChatSummary& summary, QWidget* parent)
        : QWidget(parent)
    {
        const QString title = summaryTitleOf(summary);
        const bool saved = isSaved(summary.chat().kind());
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(12);
        row->addWidget(
            new GlossyAvatar(title, 34, summaryAvatarOf(summary), false, saved ? Icons::bookmark : Icon{}, this));
        auto* label = new QLabel(title, this);
        followSkinText(label, &KestuSkin::text);
        row->addWidget(label, 1);
        setCursor(Qt::PointingHandCursor);
    }

    std::function<void()> onPick;

protected:
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (onPick)
            onPick();
    }
};

// The sheet: a heading and the chats in the server's order, scrolling.
class TargetSheet : public QDialog {
public:
    TargetSheet(const std::vector<ChatSummary>& chats, QWidget* parent)
        : QDialog(parent)
    {
        setModal(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* heading = new QLabel(appStrings().bubbleForwardTo(), this);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        heading->setContentsMargins(12, 12, 12, 12);
        column->addWidget(heading);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget(scroll);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (std::size_t i = 0; i < chats.size(); ++i) {
            auto* row = new TargetRow(chats[i], list);
            // Stores the index before accept() ends exec(). It is a position in the vector given
            // to the constructor, so the caller must apply it to that same, unchanged list.
            row->onPick = [this, i] {
                picked = int(i);
                accept();
            };
            rows->addWidget(row);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
        const auto& skin = skinOf(parent);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, skin.surface);
        palette.setColor(QPalette::WindowText, skin.text);
        setPalette(palette);
        list->setPalette(palette);
        list->setAutoFillBackground(true);
        resize(360, 480);
    }

    // Stays -1 when the sheet is closed without a pick.
    int picked = -1;
};

}  // namespace

QCoro::Task<std::optional<ChatSummary>> pickChatTarget(QWidget* context)
{
    QPointer<QWidget> guard = context;
    std::vector<ChatSummary> chats;
    try {
        auto request = api::listChats(session().api());
        chats = co_await std::move(request);
    } catch (...) {
        co_return std::nullopt;
    }
    // The context can be destroyed while the list loads, and it is about to become the sheet's
    // parent.
    if (!guard)
        co_return std::nullopt;
    TargetSheet sheet(chats, guard);
    sheet.exec();
    if (sheet.picked < 0 || std::size_t(sheet.picked) >= chats.size())
        co_return std::nullopt;
    co_return chats[std::size_t(sheet.picked)];
}

// Skips spaces, newlines and modifiers and counts emoji; any other character ends the count with
// 0, and so does passing the limit. With a limit of 3, three emoji give 3 and four give 0.
int emojiOnlyCount(const QString& input, int limit)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return 0;
    int count = 0;
    if (text.contains(QLatin1String("<:"))) {
        const auto tokens = emoteTokensIn(text);
        count = int(tokens.size());
        if (count > limit)
            return 0;
        // Goes from last to first, because a replacement changes the length and would shift the
        // start of the tokens behind it.
        for (auto it = tokens.crbegin(); it != tokens.crend(); ++it)
            text.replace(it->start, it->length, QStringLiteral(" "));
    }
    bool joiner = false;
    bool flagHalf = false;
    // An emoji above U+FFFF takes two units in a QString, and the ranges below need whole code
    // points.
    const auto codes = text.toUcs4();
    for (const char32_t c : codes) {
        if (c == 0x0A || c == 0x20) {
            joiner = false;
            continue;
        }
        // The emoji after a joiner belongs to the one before it: man, joiner, woman, joiner, girl
        // counts 1.
        if (c == 0x200D) {
            joiner = true;
            continue;
        }
        // The keycap mark, variation selectors, skin tones and tag characters alter the emoji
        // before them and add nothing to the count.
        if (c == 0x20E3 || c == 0xFE0E || c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF) ||
            (c >= 0xE0020 && c <= 0xE007F))
            continue;
        // A flag is a pair of regional letters. The first falls through and is counted, as it lies
        // within 0x1F000 to 0x1F2FF; the second is skipped, so the pair counts 1.
        if (c >= 0x1F1E6 && c <= 0x1F1FF) {
            flagHalf = !flagHalf;
            if (!flagHalf)
                continue;
        }
        const bool emoji = (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x1F000 && c <= 0x1F2FF) ||
                           (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) || c == 0x203C || c == 0x2049 ||
                           (c >= 0x2190 && c <= 0x21FF);
        if (!emoji)
            return 0;
        if (!joiner)
            ++count;
        joiner = false;
        if (count > limit)
            return 0;
    }
    return count;
}

std::optional<double> emojiOnlyFontSize(const QString& text)
{
    // Uses the default limit of 3, so four or more emoji arrive as 0 and get no size.
    switch (emojiOnlyCount(text)) {
    case 1:
        return 48;
    case 2:
        return 40;
    case 3:
        return 34;
    default:
        return std::nullopt;
    }
}

// 5 gives "0:05" and 3725 gives "62:05".
QString fmtDuration(std::int64_t seconds)
{
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QString::number(seconds % 60).rightJustified(2, QLatin1Char('0'));
}

QString attachmentKindLabel(const ChatMessage& message)
{
    if (message.attachment_id() == 0)
        return {};
    // An id without attachment details leaves the type empty and ends at the file label.
    const QString mime =
        message.has_attachment() ? QString::fromStdString(message.attachment().mime_type()) : QString();
    const auto& strings = appStrings();
    // Has to come before the "image/" test, which would match a GIF too.
    if (mime.startsWith(QLatin1String("image/gif")))
        return QStringLiteral("GIF");
    if (mime.startsWith(QLatin1String("image/")))
        return strings.previewImage();
    if (mime.startsWith(QLatin1String("video/")))
        return strings.previewVideo();
    if (mime.startsWith(QLatin1String("audio/")))
        return strings.previewVoice();
    return strings.previewFile();
}

}  // namespace kestu
