// The layer behind a person's page: the page's own colours when its owner
// chose a palette, and the owner's wallpaper or animated page background.
#pragma once

#include <memory>
#include <optional>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/protocol/page_decor.h"
#include "app/theme/theme_definition.h"
#include "kestu.pb.h"

namespace kestu {

class CachedImageWidget;
class KestuSkin;
class PageBackground;

// The wallpaper a page may show: none without a page, at id 0 or when the
// picture is restricted.
std::optional<Attachment> usableWallpaper(const Profile* profile);

// The theme a page wears: made from its palette; without one the built-in
// "Dark" under a wallpaper, stars or dusk; otherwise none (the app's own).
std::optional<ThemeSpec> profilePageSpec(const Profile* profile, BackgroundKind background);

// The skin of that theme, with the user's colour-blind setting and the
// current skin's matte flag; null for none.
std::shared_ptr<const KestuSkin> profilePageSkin(const Profile* profile, BackgroundKind background);

class ProfileBackdrop : public QWidget {
    Q_OBJECT
public:
    // `scope` is the widget whose subtree reads the page's skin (the page
    // itself); the backdrop lies behind it and ignores the pointer. Outside
    // its scope, the backdrop takes the page's skin away when it goes.
    ProfileBackdrop(QWidget* scope, QWidget* parent = nullptr);
    ~ProfileBackdrop() override;

    // The layers follow the page; nothing is rebuilt that stays the same.
    void setProfile(const std::optional<Profile>& profile);

    const std::shared_ptr<const KestuSkin>& pageSkin() const { return _skin; }
    PageBackground* background() const { return _background; }
    CachedImageWidget* wallpaper() const { return _wallpaper; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> _scope;
    std::shared_ptr<const KestuSkin> _skin;
    PageBackground* _background = nullptr;
    CachedImageWidget* _wallpaper = nullptr;
};

}  // namespace kestu
