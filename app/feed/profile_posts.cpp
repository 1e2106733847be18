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
        const AppLocalizations& strings = appStrings();
        _tabs = new SegmentedTabs({strings.profileWall(), strings.profileArchive()}, 0,
                                  [this](int index) { showArchive(index == 1); }, {}, this);
    }
    showArchive(false);
}

void ProfilePostsSection::showArchive(bool archive)
{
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

// --- ProfilePage ---

namespace {

// The name and avatar at the top of the page, filled in when the profile comes.
class ProfilePageHeader : public QWidget {
public:
    ProfilePageHeader(ApiService& api, std::uint64_t userId, QWidget* parent)
        : QWidget(parent)
    {
        _avatar = new GlossyAvatar(QString(), 72, 0, false, {}, this);
        _name = new QLabel(this);
        _name->setAlignment(Qt::AlignCenter);
        QFont font = _name->font();
        font.setPixelSize(textPx(20));
        font.setWeight(QFont::DemiBold);
        _name->setFont(font);
        setFixedHeight(140);
        runLogged(load(api, userId), QStringLiteral("profile page"));
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        _avatar->setGeometry((width() - 72) / 2, 16, 72, 72);
        _name->setGeometry(16, 96, width() - 32, 32);
    }
    void paintEvent(QPaintEvent*) override
    {
        followSkinText(_name, &KestuSkin::text);
    }

private:
    QCoro::Task<void> load(ApiService& api, std::uint64_t userId)
    {
        QPointer<ProfilePageHeader> self(this);
        auto asking = api::profile(api, QStringLiteral("user"), userId);
        const std::optional<Profile> profile = co_await asking;
        if (!self || !profile)
            co_return;
        const QString name = QString::fromStdString(profile->title().empty() ? profile->name() : profile->title());
        self->_avatar->setName(name);
        self->_avatar->setMediaId(profile->avatar_id());
        self->_name->setText(name);
    }

    GlossyAvatar* _avatar;
    QLabel* _name;
};

}  // namespace

ProfilePage::ProfilePage(ApiService& api, std::uint64_t userId, QWidget* parent)
    : QWidget(parent)
    , _userId(userId)
{
    setObjectName(QStringLiteral("profile page"));
    const User* me = session().user();
    const bool own = me && me->id() == userId;
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("profile page scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(8);
    layout->addWidget(new ProfilePageHeader(api, userId, column));
    for (const auto& make : profilePageSections())
        if (QWidget* section = make ? make(api, userId, own, column) : nullptr)
            layout->addWidget(section);
    layout->addStretch(1);
    scroll->setWidget(column);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

}  // namespace kestu
