// The sections of a user's page that areas register, among them the wall of
// their posts and, on the viewer's own page, the archive.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QtWidgets/QWidget>

namespace kestu {

class ApiService;
class OwnerPostsList;
class SegmentedTabs;

// One section of the page: made for the user `userId`; `own` is the
// viewer's own page.
using ProfileSectionMaker = std::function<QWidget*(ApiService& api, std::uint64_t userId, bool own, QWidget* parent)>;
std::vector<ProfileSectionMaker>& profilePageSections();

// The wall of the user's public posts and, on the own page, a switch to the
// archive; each list is made anew when switched to.
class ProfilePostsSection : public QWidget {
    Q_OBJECT
public:
    ProfilePostsSection(ApiService& api, std::uint64_t userId, bool own, QWidget* parent = nullptr);

    bool showsArchive() const { return _archive; }
    void showArchive(bool archive);
    OwnerPostsList* list() const { return _list; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();

    ApiService& _api;
    std::uint64_t _userId;
    bool _own;
    bool _archive = false;
    SegmentedTabs* _tabs = nullptr;
    OwnerPostsList* _list = nullptr;
};

}  // namespace kestu
