/*
 * Reads display values out of a `User`: each style word goes through a fixed table with a plain or
 * empty fallback, and takeDress carries the raw words from one record to another.
 */
#include "app/protocol/user.h"

#include "app/protocol/word_table.h"
#include "kestu_auth.pb.h"

namespace kestu {

QString displayName(const User& user)
{
    // Only an empty name falls back to the handle; a name made of spaces is shown as it is.
    if (!user.name().empty())
        return QString::fromStdString(user.name());
    return QStringLiteral("@") + QString::fromStdString(user.username());
}

AvatarFrame avatarFrameOf(const User& user)
{
    static constexpr std::array<WordEntry<AvatarFrame>, 6> table{{
        {"aurora", AvatarFrame::aurora},
        {"fire", AvatarFrame::fire},
        {"gold", AvatarFrame::gold},
        {"neon", AvatarFrame::neon},
        {"leaves", AvatarFrame::leaves},
        {"smoke", AvatarFrame::smoke},
    }};
    return wordToValue(user.frame(), table, AvatarFrame::none);
}

NameStyle nameStyleOf(const User& user) { return nameStyleOf(user.name_style()); }

NameStyle nameStyleOf(std::string_view word)
{
    static constexpr std::array<WordEntry<NameStyle>, 5> table{{
        {"gold", NameStyle::gold},
        {"rainbow", NameStyle::rainbow},
        {"fire", NameStyle::fire},
        {"ice", NameStyle::ice},
        {"neon", NameStyle::neon},
    }};
    return wordToValue(word, table, NameStyle::plain);
}

ProfileCover profileCoverOf(const User& user) { return profileCoverOf(user.cover()); }

ProfileCover profileCoverOf(std::string_view word)
{
    static constexpr std::array<WordEntry<ProfileCover>, 6> table{{
        {"aurora", ProfileCover::aurora},
        {"sunset", ProfileCover::sunset},
        {"ocean", ProfileCover::ocean},
        {"night", ProfileCover::night},
        {"neon", ProfileCover::neon},
        {"sakura", ProfileCover::sakura},
    }};
    return wordToValue(word, table, ProfileCover::none);
}

bool takeDress(User& shown, const User& newer)
{
    // Without the id test one person's look would land on another's record.
    if (shown.id() != newer.id() ||
        (shown.frame() == newer.frame() && shown.cover() == newer.cover() && shown.name_style() == newer.name_style()))
        return false;
    // The words themselves are copied, not their enum values, so a word missing from the tables is
    // kept, and going from one unknown word to another still returns true.
    shown.set_frame(newer.frame());
    shown.set_cover(newer.cover());
    shown.set_name_style(newer.name_style());
    return true;
}

}  // namespace kestu
