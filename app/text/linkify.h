// Web links and @mentions in free text, and the system's own links (a post,
// a user's profile, an invite). Pure functions over compiled patterns.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>

namespace kestu {

// One run of a split text: plain, a link or a mention, never both.
struct TextSpanPart {
    QString text;                    // exactly as it stands in the source
    std::optional<QString> link;     // the address to open, for a link
    std::optional<QString> mention;  // the user name without "@", for a mention

    bool isPlain() const { return !link && !mention; }
    bool operator==(const TextSpanPart&) const = default;
    // "Text(...)", "Link(text -> address)" or "Mention(@name)".
    QString toString() const;
};

// Splits the text into parts that, joined, give the text back. Without
// `profile`: web links and mentions; with it (bios, descriptions): web links
// and bare domains, no mentions. Never empty: "" gives one empty plain part.
QList<TextSpanPart> linkify(const QString& text, bool profile = false);

// Whether the text holds a web link (mentions and bare domains do not count).
bool hasLink(const QString& text);

// Whether a host, in any letter case, is one of the server's own hosts. The
// server configuration provides the real test.
using OwnHostTest = std::function<bool(const QString& host)>;

// The id of an own post link: "kestu://post/<id>" or "/p/<id>" on an own host.
std::optional<qint64> ownPostIn(const QString& link, const OwnHostTest& isOwnHost);
// A link to content of the server: a post link as above, or an own-host
// "/story/<id>" or "/review/<id>" link without user information. A port,
// query and fragment do not matter.
struct OwnContentLink {
    QString kind;  // "post", "story" or "review"
    qint64 id = 0;
    bool operator==(const OwnContentLink&) const = default;
};
std::optional<OwnContentLink> ownContentIn(const QString& link, const OwnHostTest& isOwnHost);
// The handle of an own profile link: one path segment on an own host.
std::optional<QString> ownHandleIn(const QString& link, const OwnHostTest& isOwnHost);
// The invite code of an own invite link: "/i/<code>" on an own host.
std::optional<QString> ownInviteIn(const QString& link, const OwnHostTest& isOwnHost);

}  // namespace kestu
