/*
 * Turns a profile into the layer painted behind its page. The free functions lead from profile to
 * theme to skin; setProfile() puts that skin on the scope and keeps at most one child layer, a
 * wallpaper or else an animated background. The widget itself paints only the skin's gradient,
 * which shows wherever the child above it draws nothing.
 */
#include "app/screens/profile/profile_backdrop.h"

#include <QtGui/QPainter>

#include "app/core/settings.h"
#include "app/media_views/cached_image.h"
#include "app/theme/theme.h"
#include "app/themes/page_decor/decor_views.h"

namespace kestu {

std::optional<Attachment> usableWallpaper(const Profile* profile)
{
    if (!profile || !profile->has_wallpaper() || profile->wallpaper().id() == 0 || profile->wallpaper().restricted())
        return std::nullopt;
    return profile->wallpaper();
}

std::optional<ThemeSpec> profilePageSpec(const Profile* profile, BackgroundKind background)
{
    // A palette outranks both the wallpaper and the background kind, so the dark theme below is
    // reached only without one.
    if (profile && profile->has_palette()) {
        const ProfilePalette& palette = profile->palette();
        ThemeSpec spec;
        spec.name = QString();
        spec.base = ThemeBase::flat;
        spec.main = palette.background();
        spec.accent = palette.accent();
        spec.textColor = palette.text();
        spec.subtextColor = palette.subtext();
        spec.translucency = 0;
        spec.radius = 16;
        spec.builtIn = false;
        return spec;
    }
    if (usableWallpaper(profile) || background == BackgroundKind::stars || background == BackgroundKind::dusk)
        return KestuSkin::darkSpec();
    return std::nullopt;
}

std::shared_ptr<const KestuSkin> profilePageSkin(const Profile* profile, BackgroundKind background)
{
    const std::optional<ThemeSpec> spec = profilePageSpec(profile, background);
    if (!spec)
        return nullptr;
    return std::make_shared<const KestuSkin>(
        KestuSkin::fromSpec(*spec, appSettings().value().colorBlind, skinOf(nullptr).matte));
}

ProfileBackdrop::ProfileBackdrop(QWidget* scope, QWidget* parent)
    : QWidget(parent)
    , _scope(scope)
{
    setObjectName(QStringLiteral("profile backdrop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Built with the same widget as scope and parent, the backdrop leaves the skin alone here.
ProfileBackdrop::~ProfileBackdrop()
{
    // Lying inside its scope, the backdrop may be going with it, whose
    // children are then half gone; the scope ends with the page, or the next
    // backdrop of a rebuilt page sets its own.
    if (_scope && _skin && parentWidget() != _scope)
        setSkinScope(_scope, nullptr);
}

void ProfileBackdrop::setProfile(const std::optional<Profile>& profile)
{
    // From here on null stands for no profile: the kind is then none, the skin null, and both
    // child layers are deleted.
    const Profile* page = profile ? &*profile : nullptr;
    const BackgroundKind kind = page ? PageDecor::parse(page->decor()).backgroundKind() : BackgroundKind::none;
    _skin = profilePageSkin(page, kind);
    // A null skin is passed on as well, so an earlier profile's colours do not stay on the scope.
    if (_scope)
        setSkinScope(_scope, _skin);

    const std::optional<Attachment> wallpaper = usableWallpaper(page);
    if (wallpaper) {
        // Clearing the pointer matters as much as the delete: resizeEvent() and the next call test
        // it before use.
        delete _background;
        _background = nullptr;
        CachedImageParams params;
        params.id = wallpaper->id();
        params.size = wallpaper->size();
        params.category = MediaCategory::image;
        params.fit = ImageFit::cover;
        if (!_wallpaper) {
            _wallpaper = new CachedImageWidget(params, this);
            _wallpaper->setAttribute(Qt::WA_TransparentForMouseEvents);
            _wallpaper->setObjectName(QStringLiteral("profile wallpaper"));
            // Until the picture is there (or when it cannot be had) the page's
            // own gradient shows, never a placeholder in the app's colours.
            _wallpaper->image().setPlaceholder([](QPainter&, const QRectF&, const KestuSkin&) {});
        } else {
            _wallpaper->setParams(params);
        }
        // A child made after its parent became visible stays hidden until shown, and no resize
        // need follow, so both are done here.
        _wallpaper->setGeometry(rect());
        _wallpaper->show();
    } else {
        delete _wallpaper;
        _wallpaper = nullptr;
        // Going from stars to dusk keeps the widget and changes its kind; going to none deletes
        // it.
        if (kind == BackgroundKind::none) {
            delete _background;
            _background = nullptr;
        } else if (!_background) {
            _background = new PageBackground(kind, this);
            _background->setGeometry(rect());
            _background->show();
        } else {
            _background->setBackground(kind);
        }
    }
    update();
}

void ProfileBackdrop::resizeEvent(QResizeEvent*)
{
    if (_wallpaper)
        _wallpaper->setGeometry(rect());
    if (_background)
        _background->setGeometry(rect());
}

void ProfileBackdrop::paintEvent(QPaintEvent*)
{
    // Without a skin nothing is painted, and whatever lies behind shows through.
    if (!_skin)
        return;
    QPainter p(this);
    p.fillRect(rect(), _skin->pageGradient.brush(QRectF(rect())));
}

}  // namespace kestu
