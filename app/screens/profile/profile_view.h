// The signed-in user's own page, one of the home pages: loaded from the
// server and drawn in the page's own colours and background, with the
// decorated header, the status song, the reviews, the wall and its sections
// with a composer on top, and the archive of the own posts. Nothing of the
// loaded page is drawn before the page has been shown once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "kestu.pb.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

class EdgeRefresh;
class OwnerPostsList;
class PostListController;
class ProfileBackdrop;
class ProfileSectionTabs;
class WallComposer;

class ProfileView : public QWidget {
    Q_OBJECT
public:
    using OpenPost = std::function<void(const Post&, PostListController&)>;

    ProfileView(bool active, OpenPost onOpenPost, QWidget* parent = nullptr);
    ~ProfileView() override;

    // The shell's input: whether this is the home page shown now.
    void setActive(bool active);
    bool isActive() const { return _active; }

    bool opened() const { return _opened; }
    bool isLoading() const { return _loading; }
    bool refreshPending() const { return _refreshPending; }
    const std::optional<Profile>& profile() const { return _profile; }
    const QString& sectionId() const { return _section; }
    bool archiveMode() const { return _archive; }

    // The running load, shared by everyone who asks while it runs.
    Future<bool> load();
    // The profile and the wall's own list again, together.
    QCoro::Task<void> refresh();
    void chooseSection(const QString& id);
    void setArchiveMode(bool archive);

    // The page's actions.
    QCoro::Task<void> editPage();
    QCoro::Task<void> decorate();
    void newPost(const QString& section);

    QScrollArea* scroll() const { return _scroll; }
    ProfileBackdrop* backdrop() const { return _backdrop; }
    EdgeRefresh* pull() const { return _pull; }
    QWidget* body() const { return _body; }
    // The parts shown now, or null.
    OwnerPostsList* posts() const;
    WallComposer* composer() const;
    ProfileSectionTabs* tabs() const;

    // How often the page was built (tests count rebuilds).
    int builds() const { return _builds; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<bool> fetchProfile();
    void onPageShown();
    void rebuild();
    // A part kept across rebuilds under `key`, or made now.
    QWidget* kept(const QString& key, const std::function<QWidget*()>& make);
    void runPull();

    bool _active;
    OpenPost _onOpenPost;
    std::optional<Profile> _profile;
    bool _loading = true;
    QString _section;
    bool _opened;
    bool _refreshPending = false;
    bool _archive = false;
    std::optional<Future<bool>> _inFlight;
    Subscription _shown;
    // The wall's list is kept under its own key so a pull reloads it.
    QString _postsKey;
    int _builds = 0;
    // The shell's top and bottom insets the page was built for.
    std::pair<double, double> _builtInsets{0, 0};

    ProfileBackdrop* _backdrop = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _watcher = nullptr;
    QWidget* _body = nullptr;
    QWidget* _pullSpinner = nullptr;
    EdgeRefresh* _pull = nullptr;
    Timer _pullEnd;
    std::map<QString, QPointer<QWidget>> _kept;
    std::map<QString, QPointer<QWidget>> _keptNow;
};

// Puts the own page in the shell's home pager.
void installProfileScreen();

}  // namespace kestu
