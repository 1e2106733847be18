// The rules of an entity page that do not need a screen: which main button a
// page offers and what it does, the message button of a person's page, the
// page's public address, and the small texts worked out of a profile.
#pragma once

#include <string_view>

#include <QtCore/QString>

#include "app/protocol/entity_ref.h"
#include "kestu.pb.h"

namespace kestu {

class AppLocalizations;

// "user" for an account, "chat" for every other kind: the kind a profile is
// asked by.
QString entityLookupKind(const EntityRef& ref);

// A community, a work space or a shop: opened, never joined from the page.
bool entityIsSpace(std::string_view kind);

enum class EntityAction { message, requestMessage, open, join, ask, none };

struct EntityButton {
    QString label;
    EntityAction action = EntityAction::none;
    // Drawn filled (the message button of a followed person).
    bool primary = false;
    // False when the button does nothing whatever the busy flag says.
    bool enabled = true;
};

// The main button of a page: the first rule that matches wins (a person, a
// joined chat, a space, then the door states of the rest).
EntityButton entityMainButton(const Profile& profile, const AppLocalizations& strings);

// The message button of a person's page, by what the server lets the viewer
// do ("request", "pending", "closed", anything else: write).
EntityButton entityMessageButton(const Profile& profile, const AppLocalizations& strings);

// The public address of a page with a handle: shown (configured host, no
// scheme or port) and copied (the HTTP base in use, "/@" and the handle).
struct EntityAddress {
    QString shown;
    QString copied;
};
EntityAddress entityAddress(const QString& handle);

// Every tag after "#", two blanks apart.
QString entityTagsLine(const Profile& profile);

// The section of a page's content that `sectionId` names, or null (the main
// wall) when none has that id; the empty id is the wall.
const ProfileSection* selectedProfileSection(const ProfileContent& content, const QString& sectionId);

}  // namespace kestu
