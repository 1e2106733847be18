// The rules of the entity page that need no screen: the main button of every
// kind and door, the message button by direct access, the page menu's rows,
// the lookup kind, references compared whole (ids past the signed range
// included), tags as typed and the size an SVG picture is drawn at.
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/config.h"
#include "app/screens/entity/edit_page_sheet.h"
#include "app/screens/entity/entity_page.h"
#include "app/screens/entity/entity_rules.h"

namespace kestu::tests {
namespace {

// Sets just the fields the button rules look at. The id is the same for all pages, and the role
// stays empty unless a case needs one.
Profile pageOf(const char* kind, bool joined, const char* policy, const char* state, const char* role = "")
{
    Profile page;
    page.set_kind(kind);
    page.set_id(7);
    page.set_joined(joined);
    page.set_join_policy(policy);
    page.set_join_state(state);
    page.set_my_role(role);
    return page;
}

// The rules are tried in order, so several rows match more than one of them. A joined group opens
// even if its door is closed, and a community opens whatever its policy says.
TEST(EntityRules, MainButtonFollowsTheFirstMatchingRule)
{
    const AppLocalizations& s = appStrings();
    struct Case {
        Profile page;
        QString label;
        EntityAction action;
    };
    // Direct access is not among the arguments of pageOf(), so this page is completed by hand. The
    // label stays the same as for open access; the action alone differs.
    Profile requestPerson = pageOf("user", false, "", "");
    requestPerson.set_direct_access("request");
    const Case cases[] = {
        {pageOf("user", false, "", ""), s.commonMessage(), EntityAction::message},
        {requestPerson, s.commonMessage(), EntityAction::requestMessage},
        {pageOf("group", true, "closed", ""), s.mediaOpen(), EntityAction::open},
        // A space is opened: its own door offers the way in.
        {pageOf("community", false, "request", ""), s.mediaOpen(), EntityAction::open},
        {pageOf("work", false, "closed", ""), s.mediaOpen(), EntityAction::open},
        {pageOf("shop", false, "", ""), s.mediaOpen(), EntityAction::open},
        {pageOf("group", false, "request", ""), s.spaceRequestJoin(), EntityAction::ask},
        {pageOf("group", false, "request", "pending"), s.spaceRequested(), EntityAction::none},
        {pageOf("group", false, "request", "declined"), s.spaceAskAgain(), EntityAction::ask},
        {pageOf("group", false, "closed", ""), s.spaceWelcomeClosed(), EntityAction::none},
        // An unknown door is shut.
        {pageOf("group", false, "by-magic", ""), s.spaceWelcomeClosed(), EntityAction::none},
        {pageOf("channel", false, "", ""), s.commonSubscribe(), EntityAction::join},
        {pageOf("channel", false, "open", ""), s.commonSubscribe(), EntityAction::join},
        {pageOf("group", false, "", ""), s.commonJoin(), EntityAction::join},
        // A role inside with joined false still joins; an unknown kind joins.
        {pageOf("group", false, "closed", "", "member"), s.commonJoin(), EntityAction::join},
        {pageOf("hologram", false, "", ""), s.commonJoin(), EntityAction::join},
    };
    for (const Case& c : cases) {
        const EntityButton button = entityMainButton(c.page, s);
        EXPECT_EQ(button.label, c.label) << c.page.ShortDebugString();
        EXPECT_EQ(button.action, c.action) << c.page.ShortDebugString();
    }
}

// Following makes the button primary, but only where it can be pressed: "pending" and "closed"
// stay plain and disabled even for a followed person. An unknown access value counts as open, the
// opposite of an unknown join policy, which counts as shut.
TEST(EntityRules, MessageButtonReadsDirectAccess)
{
    const AppLocalizations& s = appStrings();
    struct Case {
        const char* access;
        bool following;
        QString label;
        EntityAction action;
        bool primary;
        bool enabled;
    };
    const Case cases[] = {
        {"", false, s.commonMessage(), EntityAction::message, false, true},
        {"", true, s.commonMessage(), EntityAction::message, true, true},
        {"open-sesame", true, s.commonMessage(), EntityAction::message, true, true},
        {"request", false, s.profileSendDirectRequest(), EntityAction::requestMessage, false, true},
        {"request", true, s.profileSendDirectRequest(), EntityAction::requestMessage, true, true},
        {"pending", true, QStringLiteral("Request sent"), EntityAction::none, false, false},
        {"closed", true, s.profileDirectClosed(), EntityAction::none, false, false},
    };
    for (const Case& c : cases) {
        Profile person = pageOf("user", false, "", "");
        person.set_direct_access(c.access);
        person.set_following(c.following);
        const EntityButton button = entityMessageButton(person, s);
        EXPECT_EQ(button.label, c.label) << c.access;
        EXPECT_EQ(button.action, c.action) << c.access;
        EXPECT_EQ(button.primary, c.primary) << c.access;
        EXPECT_EQ(button.enabled, c.enabled) << c.access;
    }
}

// Report always comes first. Unfollow and the block entries are for persons, so a followed or
// blocked channel gets neither, while the moderator entry depends on the moderator flag alone.
TEST(EntityRules, MenuOffersWhatThePageAllows)
{
    const AppLocalizations& s = appStrings();
    using E = EntityMenuEntry;
    struct Case {
        bool person, following, blocked, moderator;
        std::vector<E> entries;
    };
    const Case cases[] = {
        {true, false, false, false, {E::report, E::block}},
        {true, true, false, false, {E::report, E::unfollow, E::block}},
        {true, true, true, true, {E::report, E::unfollow, E::moderator, E::unblock}},
        {false, true, false, false, {E::report}},
        {false, false, true, true, {E::report, E::moderator}},
    };
    for (const Case& c : cases) {
        Profile page = pageOf(c.person ? "user" : "channel", false, "", "");
        page.set_following(c.following);
        // Whether the page is a person, is blocked or is seen by a moderator is passed in beside
        // the profile. Following is read from the profile itself.
        const std::vector<EntityMenuRow> rows = entityMenuRows(page, c.person, c.blocked, c.moderator, s);
        std::vector<E> entries;
        for (const EntityMenuRow& row : rows)
            entries.push_back(row.entry);
        EXPECT_EQ(entries, c.entries) << c.person << c.following << c.blocked << c.moderator;
        // Taking the front row relies on the report entry being there in every case. Its label
        // names what is reported, a profile or a channel.
        EXPECT_EQ(rows.front().label, s.reportThis(c.person ? s.reportProfile() : s.reportChannel()));
    }
}

TEST(EntityRules, ReferencesCompareByKindAndWholeId)
{
    // The top bit is set, so the value does not fit a signed 64-bit number. Its low 32 bits are
    // just 5, so an id cut to 32 bits would equal the plain 5 it is compared with below.
    const std::uint64_t big = 0xF000'0000'0000'0005ull;
    EXPECT_EQ((EntityRef{QStringLiteral("user"), 5}), (EntityRef{QStringLiteral("user"), 5}));
    EXPECT_NE((EntityRef{QStringLiteral("user"), 5}), (EntityRef{QStringLiteral("channel"), 5}));
    EXPECT_NE((EntityRef{QStringLiteral("user"), 5}), (EntityRef{QStringLiteral("user"), 6}));
    // An id past the signed range keeps its value on the way to the request.
    const EntityRef far{QStringLiteral("channel"), big};
    EXPECT_EQ(far.id, big);
    EXPECT_NE(far, (EntityRef{QStringLiteral("channel"), 5}));
    // A person is looked up as "user", and the channel and the community both as "chat".
    EXPECT_EQ(entityLookupKind(EntityRef{QStringLiteral("user"), 1}), QStringLiteral("user"));
    EXPECT_EQ(entityLookupKind(far), QStringLiteral("chat"));
    EXPECT_EQ(entityLookupKind(EntityRef{QStringLiteral("community"), 1}), QStringLiteral("chat"));
}

// Splitting is all that happens to the text: the "#", upper case and repeated tags are kept as
// typed. Runs of separators give no empty tags, so " , ," yields an empty list. Tabs and line
// breaks count as blanks.
TEST(EntityRules, TagsSplitAtBlanksAndCommasOnly)
{
    struct Case {
        QString typed;
        QStringList tags;
    };
    const Case cases[] = {
        {QStringLiteral("a, b  c,,d"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("  #Hike,hike  hike "), {QStringLiteral("#Hike"), QStringLiteral("hike"), QStringLiteral("hike")}},
        {QStringLiteral("tab\there\nline"), {QStringLiteral("tab"), QStringLiteral("here"), QStringLiteral("line")}},
        {QStringLiteral(" , ,"), {}},
        {QString(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitPageTags(c.typed), c.tags) << c.typed.toStdString();
}

// The argument is put into the svg tag as attributes. An empty string gives a picture without any
// size, since the size of the rectangle inside does not count.
QByteArray svgOf(const QString& size)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" %1><rect x=\"0\" y=\"0\" width=\"10\" "
                          "height=\"10\" fill=\"#f00\"/></svg>")
        .arg(size)
        .toUtf8();
}

// The longer side becomes 512 and the other follows in proportion, for small pictures too: 3 by 3
// is drawn at 512 by 512. A viewBox serves where width and height are missing: 30 by 90 gives 30 *
// 512 / 90 = 170.67, rounded to 171.
TEST(EntityRules, SvgPicturesAreDrawnWithTheLongerSideAt512)
{
    struct Case {
        QString size;
        std::optional<QSize> pixels;
    };
    const Case cases[] = {
        {QStringLiteral("width=\"1000\" height=\"250\""), QSize(512, 128)},
        {QStringLiteral("viewBox=\"0 0 30 90\""), QSize(171, 512)},
        {QStringLiteral("width=\"3\" height=\"3\""), QSize(512, 512)},
        {QString(), std::nullopt},
        {QStringLiteral("width=\"0\" height=\"100\""), std::nullopt},
        {QStringLiteral("width=\"-5\" height=\"100\""), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QByteArray> png = pageSvgToPng(svgOf(c.size));
        // Refusal is part of the rule: with no size, a zero side or a negative side there must be
        // no PNG at all.
        EXPECT_EQ(png.has_value(), c.pixels.has_value()) << c.size.toStdString();
        if (!png)
            continue;
        const QImage image = QImage::fromData(*png, "PNG");
        EXPECT_EQ(image.size(), *c.pixels) << c.size.toStdString();
    }
    // Over 2 MiB is refused before it is read as a picture.
    QByteArray large = svgOf(QStringLiteral("width=\"10\" height=\"10\""));
    // The filler alone is as long as the limit, so the tags around it take the whole over. Blanks
    // between tags leave the SVG valid, so its size is the one reason to refuse it.
    large.insert(large.indexOf("<rect"), QByteArray(pageSvgMaxBytes, ' '));
    EXPECT_FALSE(pageSvgToPng(large));
}

// The shown address is short, just the host and the name. The copied one must work as a link, so
// it has the scheme, the port and an "@" before the name.
TEST(EntityRules, InviteAddressShowsTheHostAndCopiesTheBase)
{
    // The server configuration is static and shared by all tests in the process, so it is reset
    // before use and again at the end.
    ServerConfig::reset();
    ServerConfig::setHost(QStringLiteral("velk.example"));
    ServerConfig::setPort(8443);
    const EntityAddress address = entityAddress(QStringLiteral("trailnews"));
    EXPECT_EQ(address.shown, QStringLiteral("velk.example/trailnews"));
    EXPECT_EQ(address.copied, ServerConfig::httpBase() + QStringLiteral("/@trailnews"));
    EXPECT_TRUE(address.copied.startsWith(QStringLiteral("https://velk.example:8443")));
    ServerConfig::reset();
}

}  // namespace
}  // namespace kestu::tests
