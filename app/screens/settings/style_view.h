// The theme chooser, shown as an overlay page of the shell: the theme in use,
// the user's own themes in a strip that scrolls sideways, and the built-in
// themes in a grid. A tap on a card wears its theme at once; an own theme can
// be deleted from its card after a question.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/theme/theme_definition.h"
#include "app/widgets/pressable.h"

class QScrollArea;

namespace kestu {

class MiniBackdrop;
class StyleGallery;
class StyleStrip;

// Gallery columns for a window width: one per 170 px, 2 to 6.
int styleGalleryColumns(int windowWidth);

// One theme: its miniature in a frame (heavier when it is the theme in use),
// and its name with a check mark for the one in use; own themes carry edit
// and delete buttons in the miniature's corner.
class StyleThemeCard : public Pressable {
    Q_OBJECT
public:
    StyleThemeCard(ThemeSpec spec, bool current, Callback onEdit, Callback onDelete, QWidget* parent = nullptr);

    const ThemeSpec& spec() const { return _spec; }
    bool current() const { return _current; }
    // The edit and delete buttons, or null for a built-in theme.
    QWidget* editButton() const { return _edit; }
    QWidget* deleteButton() const { return _delete; }
    void tapEdit();
    void tapDelete();
    // Whether the card was made before its theme's picture was at hand.
    bool lacksItsPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeCorner();
    QRectF frameRect() const;

    ThemeSpec _spec;
    bool _current;
    MiniBackdrop* _mini;
    QWidget* _edit = nullptr;
    QWidget* _delete = nullptr;
};

class StyleView : public QWidget {
    Q_OBJECT
public:
    explicit StyleView(QWidget* parent = nullptr);
    ~StyleView() override;

    // The theme the banner shows: the listed theme named like the skin, else
    // the last applied one.
    ThemeSpec wearing() const;
    QList<StyleThemeCard*> ownCards() const;
    // The first card of the strip, which opens the creator on a new theme.
    Pressable* createCard() const;
    // The banner's button: "Make it mine" for a built-in theme, "Customize"
    // for an own one.
    Pressable* wearingButton() const;
    QList<StyleThemeCard*> galleryCards() const;
    int galleryColumns() const;
    // Asks before deleting an own theme; deletes it only on a yes.
    QCoro::Task<void> confirmDelete(ThemeSpec theme);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void placeBannerButton();
    QCoro::Task<void> prime();

    QScrollArea* _scroll;
    QWidget* _banner;
    MiniBackdrop* _bannerBackdrop;
    QWidget* _bannerFace;
    Pressable* _bannerButton = nullptr;
    QWidget* _ambient = nullptr;
    QWidget* _mineCaption;
    StyleStrip* _strip;
    StyleGallery* _gallery;
    QString _skinName;
};

}  // namespace kestu
