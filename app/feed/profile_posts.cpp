/*
 * Shows a user's posts as one section that grows with its content: an optional pair of tabs above
 * a single post list. Each switch between wall and archive deletes the list and builds another,
 * then places the children by hand, as the section has no layout. Its height is passed upwards
 * through heightForWidth and a minimum height, worked out again on a resize and when a child's
 * size changes.
 */
#include "app/feed/profile_posts.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/feed/feed_controller.h"
#include "app/feed/owner_posts.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/segmented_tabs.h"
#include "kestu_profile.pb.h"

namespace kestu {

std::vector<ProfileSectionMaker>& profilePageSections()
{
    static std::vector<ProfileSectionMaker> sections;
    return sections;
}

// --- ProfilePostsSection ---

ProfilePostsSection::ProfilePostsSection(ApiService& api, std::uint64_t userId, bool own, QWidget* parent)
    : QWidget(parent)
    , _api(api)
    , _userId(userId)
    , _own(own)
{
    setObjectName(QStringLiteral("profile posts"));
    if (_own) {
        _tabs = new SegmentedTabs(
            [] { return QStringList{appStrings().profileWall(), appStrings().profileArchive()}; }, 0,
            [this](int index) { showArchive(index == 1); }, {}, this);
    }
    showArchive(false);
}

void ProfilePostsSection::showArchive(bool archive)
{
    // The check for _list lets the constructor's first call through: _archive already starts as
    // false, so comparing the values alone would leave the section without a list.
    if (_list && archive == _archive)
        return;
    _archive = archive;
    if (_tabs)
        _tabs->setSelected(archive ? 1 : 0);
    delete _list;
    const AppLocalizations& strings = appStrings();
    OwnerPostsOptions options;
    options.ownerKind = QStringLiteral("user");
    options.ownerId = _userId;
    options.archive = archive;
    options.pageScroll = true;
    options.emptyText = archive ? strings.profileArchiveEmpty()
                                : (_own ? strings.profileNoPosts() : strings.entityNoPosts());
    options.onOpen = [](const Post& post, PostListController&) { requestOpenPost(post); };
    _list = new OwnerPostsList(_api, options, this);
    _list->show();
    place();
    updateGeometry();
}

int ProfilePostsSection::heightForWidth(int width) const
{
    // The 16 is the 8 pixels place() leaves above the tabs and 8 more below them, so both must
    // change together. Tabs 36 high put the list at 52.
    const int top = _tabs ? _tabs->sizeHint().height() + 16 : 0;
    return top + (_list ? _list->heightForWidth(width) : 0);
}

QSize ProfilePostsSection::sizeHint() const
{
    const int w = width() > 0 ? width() : 420;
    return {w, heightForWidth(w)};
}

void ProfilePostsSection::resizeEvent(QResizeEvent*)
{
    place();
}

bool ProfilePostsSection::event(QEvent* event)
{
    // With no layout here, a child's updateGeometry() posts this event to the section. Placing
    // again gives a grown list its new height.
    if (event->type() == QEvent::LayoutRequest) {
        place();
        updateGeometry();
    }
    return QWidget::event(event);
}

void ProfilePostsSection::place()
{
    int y = 0;
    if (_tabs) {
        const QSize hint = _tabs->sizeHint();
        _tabs->setGeometry((width() - hint.width()) / 2, 8, hint.width(), hint.height());
        y = hint.height() + 16;
    }
    if (_list)
        _list->setGeometry(0, y, width(), _list->heightForWidth(width()));
    setMinimumHeight(heightForWidth(width()));
}

}  // namespace kestu
