#include "app/screens/profile/profile_seams.h"

#include <QtCore/QEvent>
#include <QtGui/QFont>

#include "app/screens/entity/entity_seams.h"
#include "app/screens/profile/profile_backdrop.h"
#include "app/themes/page_decor/decor_views.h"

namespace kestu {

namespace {

// The page cover standing behind whatever its parent holds, filling it.
class CoverBehind : public PageCover {
public:
    explicit CoverBehind(ProfileCover cover)
        : PageCover({.cover = cover, .fade = {true, std::nullopt}})
    {
        setObjectName(QStringLiteral("page cover"));
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ParentAboutToChange && parentWidget())
            parentWidget()->removeEventFilter(this);
        if (event->type() == QEvent::ParentChange && parentWidget()) {
            parentWidget()->installEventFilter(this);
            setGeometry(parentWidget()->rect());
        }
        return PageCover::event(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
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
        auto* backdrop = new ProfileBackdrop(parent, parent);
        backdrop->setProfile(profile);
        return backdrop;
    };
    seams.cover = [](const Profile& profile, QWidget* parent) -> QWidget* {
        const ProfileCover cover = PageDecor::parse(profile.decor()).coverKind();
        if (cover == ProfileCover::none)
            return nullptr;
        auto* shown = new CoverBehind(cover);
        shown->setParent(parent);
        return shown;
    };
    seams.ornament = [](const Profile& profile, QWidget* line, QWidget* parent) -> QWidget* {
        const OrnamentKind ornament = PageDecor::parse(profile.decor()).ornamentKind();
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
}

}  // namespace kestu
