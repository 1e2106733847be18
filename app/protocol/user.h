// Reading the account record `User` the way every screen shows it.
#pragma once

#include <string_view>

#include <QtCore/QString>

namespace kestu {
class User;

// The name a user is shown by: the display name, else "@" and the handle.
QString displayName(const User& user);

// The animated frame around the avatar; unknown words draw none.
enum class AvatarFrame { none, aurora, fire, gold, neon, leaves, smoke };
AvatarFrame avatarFrameOf(const User& user);

// The animated colouring of the name; unknown words give the plain name.
enum class NameStyle { plain, gold, rainbow, fire, ice, neon };
NameStyle nameStyleOf(const User& user);
NameStyle nameStyleOf(std::string_view word);

// The profile cover, also painted behind the user's name row in chats.
enum class ProfileCover { none, aurora, sunset, ocean, night, neon, sakura };
ProfileCover profileCoverOf(const User& user);
ProfileCover profileCoverOf(std::string_view word);

// Takes the frame, cover and name effect of `newer` (the same person, as a
// push tells them) onto `shown`, leaving its other fields; false when
// nothing changed or `newer` is someone else.
bool takeDress(User& shown, const User& newer);

}  // namespace kestu
