/*
 * Fills the shared hook tables with factories that dress a person's page and the chat title row.
 * The decoration factories read a kind from the person's decor and, when it is the plain one,
 * return null or the widget they were given. CoverBehind serves both the page cover and the chat
 * nameplate: it follows its parent's size through an event filter, so no layout has to hold it.
 */
#include "app/screens/profile/profile_seams.h"

#include <QtCore/QEvent>
#include <QtGui/QFont>

#include "app/screens/entity/entity_seams.h"
#include "app/screens/profile/profile_backdrop.h"
#include "app/screens/profile/profile_sections.h"
#include "app/screens/profile/wall_composer.h"
#include "app/shell_port/shell_hooks.h"
#include "app/theme/text_scale.h"
#include "app/themes/page_decor/decor_views.h"

namespace kestu {

namespace {

// The page cover standing behind whatever its parent holds, filling it.
class CoverBehind : public PageCover {
public:
    // Takes no parent, because events sent while the base class is being constructed would not
    // reach the override below. The later setParent() is what installs the filter and sets the
    // first size.
    explicit CoverBehind(Look look)
        : PageCover(look)
    {
        setObjectName(QStringLiteral("page cover"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    bool event(QEvent* event) override
    {
        // At this event parentWidget() is still the old parent, at ParentChange it is the new one.
        // Handling both moves the filter along and leaves none behind.
        if (event->type() == QEvent::ParentAboutToChange && parentWidget())
            parentWidget()->removeEventFilter(this);
        if (event->type() == QEvent::ParentChange && parentWidget()) {
            parentWidget()->installEventFilter(this);
            // The new parent may not be resized again soon, so its size is taken at once.
            setGeometry(parentWidget()->rect());
        }
        return PageCover::event(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            // A widget given a parent lands on top of the children already there; lowering it puts
            // it beneath them.
            lower();
        }
        return PageCover::eventFilter(watched, event);
    }
};

}  // namespace

void installPageDecorations()
{
    EntityPageSeams& seams = entityPageSeams();
    seams.backdrop = [](const Profile& profile, QWidget* parent) -> QWidget* {
        // The page is both scope and parent, so its whole subtree wears the skin.
        auto* backdrop = new ProfileBackdrop(parent, parent);
        backdrop->setProfile(profile);
        return backdrop;
    };
    seams.cover = [](const Profile& profile, QWidget* parent) -> QWidget* {
        const ProfileCover cover = PageDecor::parse(profile.decor()).coverKind();
        if (cover == ProfileCover::none)
            return nullptr;
        auto* shown = new CoverBehind({.cover = cover, .fade = {true, std::nullopt}});
        // Under a parent that is already visible the cover stays hidden until shown, which is left
        // to the caller.
        shown->setParent(parent);
        return shown;
    };
    seams.ornament = [](const Profile& profile, QWidget* line, QWidget* parent) -> QWidget* {
        const OrnamentKind ornament = PageDecor::parse(profile.decor()).ornamentKind();
        // The line comes back as it is, so the caller can place the result without asking whether
        // there is an ornament.
        if (ornament == OrnamentKind::none)
            return line;
        auto* framed = new PageOrnament(ornament, line, parent);
        framed->setObjectName(QStringLiteral("page ornament"));
        return framed;
    };
    seams.styledName = [](const Profile& profile, const QString& name, QWidget* parent) -> QWidget* {
        const NameStyle style = PageDecor::parse(profile.decor()).nameKind();
        if (style == NameStyle::plain)
            return nullptr;
        auto* shown = new StyledName(style, parent);
        shown->setObjectName(QStringLiteral("styled name"));
        QFont font = shown->font();
        font.setPixelSize(17);
        font.setBold(true);
        shown->setFont(font);
        shown->setMaxLines(2);
        shown->setText(name);
        return shown;
    };
    seams.effectButton = [](const Profile& profile, QWidget* button, QWidget* parent) -> QWidget* {
        const ButtonEffectKind effect = PageDecor::parse(profile.decor()).buttonsKind();
        if (effect == ButtonEffectKind::none)
            return button;
        auto* shown = new EffectButton(effect, std::nullopt, button, 10, parent);
        shown->setObjectName(QStringLiteral("effect button"));
        return shown;
    };
    seams.sectionTabs = [](const Profile& profile, const QString& chosen, std::function<void(QString)> choose,
                           QWidget* parent) -> QWidget* {
        // Copied into a vector, so the tabs do not depend on the profile after this call.
        std::vector<ProfileSection> sections(profile.content().sections().begin(), profile.content().sections().end());
        return new ProfileSectionTabs(std::move(sections), chosen, std::move(choose), parent);
    };
    seams.wallComposer = [](const Profile& profile, const QString& section, bool guest, QWidget* parent) -> QWidget* {
        return new WallComposer(profile, section, guest, parent);
    };
    // The pointer is handed on and the settings write through it, so the content must outlive
    // them.
    seams.contentSettings = [](ProfileContent* content, bool isPublic, bool enabled, QWidget* parent) -> QWidget* {
        return new ProfileContentSettings(content, isPublic, enabled, parent);
    };
    // The chat's title row wears the peer's nameplate and name effect.
    shellHooks().peerTitle = [](const User& peer, const QString& title, QWidget* area) -> QWidget* {
        const ProfileCover cover = profileCoverOf(peer);
        // The plate is added to `area` directly and the return value speaks only of the name: a
        // peer with a cover but a plain name gets the plate and null.
        if (cover != ProfileCover::none) {
            auto* plate = new CoverBehind({.cover = cover, .radius = 14, .still = true, .fade = {true, 0.55}});
            plate->setObjectName(QStringLiteral("chat nameplate"));
            plate->setParent(area);
            // Lowered at once, since the event filter does it only at the parent's next resize.
            plate->lower();
            plate->show();
        }
        const NameStyle style = nameStyleOf(peer);
        if (style == NameStyle::plain)
            return nullptr;
        auto* name = new StyledName(style, area);
        name->setObjectName(QStringLiteral("chat styled name"));
        QFont font = name->font();
        font.setPixelSize(textPx(17));
        font.setWeight(QFont::Bold);
        name->setFont(font);
        name->setText(title);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The nameplate and the bar stand still under the sliding name.
        name->keepGround();
        return name;
    };
}

}  // namespace kestu
