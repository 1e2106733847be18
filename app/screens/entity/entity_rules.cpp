/*
 * Turns a profile from the server into what the page shows: button labels and actions, the
 * address, the tag line and the chosen section. The functions run nothing themselves: a button
 * comes back as a label with an action value, which the caller carries out. They keep no state, so
 * the caller asks again whenever the profile or the language changes.
 */
#include "app/screens/entity/entity_rules.h"

#include <QtCore/QStringList>

#include "app/l10n/app_localizations.h"
#include "app/net/config.h"
#include "app/protocol/space.h"

namespace kestu {

QString entityLookupKind(const EntityRef& ref)
{
    return ref.kind == QLatin1String("user") ? QStringLiteral("user") : QStringLiteral("chat");
}

bool entityIsSpace(std::string_view kind) { return kind == "community" || kind == "work" || kind == "shop"; }

EntityButton entityMainButton(const Profile& profile, const AppLocalizations& strings)
{
    if (profile.kind() == "user") {
        const EntityAction action =
            profile.direct_access() == "request" ? EntityAction::requestMessage : EntityAction::message;
        return {strings.commonMessage(), action};
    }
    // This has to stand before the door states: a space then gets the open button whatever its
    // join policy, and never falls through to the join buttons at the end.
    if (profile.joined() || entityIsSpace(profile.kind()))
        return {strings.mediaOpen(), EntityAction::open};
    switch (doorStateFor(profile.join_policy(), profile.join_state(), profile.my_role())) {
    case DoorState::mayAsk:
        return {strings.spaceRequestJoin(), EntityAction::ask};
    case DoorState::asked:
        // The two flags are primary and enabled, in that order.
        return {strings.spaceRequested(), EntityAction::none, false, false};
    case DoorState::declined:
        return {strings.spaceAskAgain(), EntityAction::ask};
    case DoorState::shut:
        return {strings.spaceWelcomeClosed(), EntityAction::none, false, false};
    // Both states leave the switch for the join buttons below, where only the label depends on the
    // kind.
    case DoorState::inside:
    case DoorState::open:
        break;
    }
    if (profile.kind() == "channel")
        return {strings.commonSubscribe(), EntityAction::join};
    return {strings.commonJoin(), EntityAction::join};
}

EntityButton entityMessageButton(const Profile& profile, const AppLocalizations& strings)
{
    const std::string& access = profile.direct_access();
    if (access == "request")
        return {strings.profileSendDirectRequest(), EntityAction::requestMessage, profile.following(), true};
    if (access == "pending")
        return {strings.profileDirectPending(), EntityAction::none, false, false};
    if (access == "closed")
        return {strings.profileDirectClosed(), EntityAction::none, false, false};
    // An empty or unknown access word also ends here, with writing allowed.
    return {strings.commonMessage(), EntityAction::message, profile.following(), true};
}

EntityAddress entityAddress(const QString& handle)
{
    return {ServerConfig::host() + QLatin1Char('/') + handle, ServerConfig::httpBase() + QStringLiteral("/@") + handle};
}

QString entityTagsLine(const Profile& profile)
{
    QStringList tags;
    for (const std::string& tag : profile.tags())
        tags << QLatin1Char('#') + QString::fromStdString(tag);
    // The tags "art" and "music" give "#art  #music"; no tags give an empty string.
    return tags.join(QStringLiteral("  "));
}

// The result points into `content`, so it is valid only while that message lives and its sections
// stay unchanged.
const ProfileSection* selectedProfileSection(const ProfileContent& content, const QString& sectionId)
{
    if (sectionId.isEmpty())
        return nullptr;
    const std::string wanted = sectionId.toStdString();
    for (const ProfileSection& section : content.sections())
        if (section.id() == wanted)
            return &section;
    return nullptr;
}

}  // namespace kestu
