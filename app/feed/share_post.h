// The one share sheet of posts, stories and reviews: the viewer's chats
// (those used last first), a repost to the own wall or story, and the
// desktop's own share. The destinations used last are kept per account.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/widgets/icons.h"
#include "kestu_chat.pb.h"
#include "kestu_post.pb.h"

class QLineEdit;

namespace kestu {

class AppLocalizations;
class ApiService;

struct ShareDestination {
    std::optional<ChatSummary> chat;
    Icon icon{};
    QString id;  // "wall", "story", "outside" or "chat:<id>"
    QString label;
};

inline constexpr int kShareRecentsMax = 24;

QString shareRecentsKey(std::uint64_t userId);
// The ids stored for the account, most recent first.
QStringList shareRecentsOf(std::uint64_t userId);
// `recents` with `id` put in front once, at most 24 long; "outside" is
// never kept.
QStringList withShareRecent(QStringList recents, const QString& id);
// Whether a chat is offered: not where the viewer only reads, and a channel
// only to its authors and redactors.
bool shareOffersChat(const ChatSummary& summary);
ShareDestination shareWallDestination(const AppLocalizations& strings);
ShareDestination shareStoryDestination(const AppLocalizations& strings);
ShareDestination shareOutsideDestination(const AppLocalizations& strings);
// Wall, story, then the offered chats in the order given.
std::vector<ShareDestination> shareDestinationsOf(const std::vector<ChatSummary>& chats,
                                                  const AppLocalizations& strings);
// What the grid shows: first the recent ones in their order (ids no longer
// offered are skipped), then the rest in list order; only labels holding
// `query` (already trimmed and lower-cased).
std::vector<ShareDestination> shareGridOrder(const std::vector<ShareDestination>& destinations,
                                             const QStringList& recents, const QString& query);

// The sheet: a search field, the outside button and a grid of tiles. It
// closes with the chosen destination, or none when dismissed.
class ContentShareSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int tileWidth = 118;
    static constexpr int tileHeight = 86;
    static constexpr int maxWidth = 640;

    ContentShareSheet(QWidget* window, QStringList recents, std::function<void(std::optional<ShareDestination>)> closed);
    ~ContentShareSheet() override;

    // The destination list arrived (the spinner shows until then).
    void setDestinations(std::vector<ShareDestination> destinations);
    bool waiting() const { return !_destinations.has_value(); }
    void setQuery(const QString& text);
    QString query() const { return _query; }
    // The tiles as shown.
    const std::vector<ShareDestination>& shown() const { return _shown; }
    QStringList shownIds() const;
    // Closes with a shown destination, or with the outside one.
    void choose(const QString& id);
    void chooseOutside();
    void dismiss();
    QRect panelRect() const;
    QLineEdit* searchEdit() const { return _search; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();
    void finish(std::optional<ShareDestination> chosen);
    QRectF tileRect(int index) const;
    int columns() const;
    int tileAt(QPointF at) const;
    QRect gridRect() const;

    QStringList _recents;
    std::function<void(std::optional<ShareDestination>)> _closed;
    std::optional<std::vector<ShareDestination>> _destinations;
    std::vector<ShareDestination> _shown;
    std::vector<QWidget*> _avatars;
    QString _query;
    QWidget* _field = nullptr;
    QLineEdit* _search = nullptr;
    QWidget* _outside = nullptr;
    QWidget* _spinner = nullptr;
    int _scroll = 0;
    int _hover = -1;
    bool _done = false;
};

// The share sheet for `reference` over `context`'s window.
QCoro::Task<void> showContentShare(QWidget* context, ContentReference reference);
// A repost of `reference` to the viewer's wall, with a toast either way.
QCoro::Task<void> publishContentReference(QWidget* context, ContentReference reference);
// The repost itself (a post owned by `ownerKind`/`ownerId` that names the
// reference); fails with the reason.
QCoro::Task<Post> publishReference(ApiService& api, ContentReference reference, QString ownerKind,
                                   std::uint64_t ownerId);
// Runs the action of one destination; fails with the reason.
QCoro::Task<void> shareToDestination(QWidget* context, ContentReference reference, ShareDestination destination);

// Connects the share buttons of post cards and the story viewer, the repost
// body of post cards and the user pages to what this area offers.
void installContentSharing();

}  // namespace kestu
