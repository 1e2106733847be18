// The public page of a person, a bot, a channel, a group or a space: loaded
// from the server by its reference, laid out by kind, with its main button,
// the follow and message buttons of a person, the edit button of a chat's
// author, and a page menu (report, unfollow, moderator tools, block and
// unblock) published to the shell's menu button.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/protocol/entity_ref.h"
#include "app/screens/entity/entity_rules.h"
#include "app/widgets/icons.h"
#include "kestu.pb.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

class AppLocalizations;
class PostListController;
class SpaceText;
class Spinner;

// What the shell hands the page.
struct EntityPageActions {
    // Opens a chat in the chat pane (no fallback members, reads or role).
    std::function<void(const Chat&)> openChat;
    std::function<void(const Post&, PostListController&)> openPost;
    double topInset = 0;
    double bottomInset = 0;
};

// The entries of the page menu, in the order shown.
enum class EntityMenuEntry { report, unfollow, moderator, unblock, block };
struct EntityMenuRow {
    EntityMenuEntry entry;
    Icon icon;
    QString label;
    bool danger = false;
};
std::vector<EntityMenuRow> entityMenuRows(const Profile& profile, bool person, bool blocked, bool moderator,
                                          const AppLocalizations& strings);

// The text a failed request shows: a refusal's reason unchanged, a lost
// connection's message, else the friendly text.
QString entityFailureText(const std::exception_ptr& error);

// The flat button of a page: 32 high, corners of 10, filled with the accent
// when primary; without an action it does nothing.
class EntityFlatButton;

class EntityPage : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t connectWaitMs = 8'000;

    EntityPage(EntityRef ref, EntityPageActions actions, QWidget* parent = nullptr);
    ~EntityPage() override;

    // Another entity: the shown profile goes at once and the new one loads;
    // an equal reference changes nothing.
    void setReference(const EntityRef& ref);
    const EntityRef& reference() const { return _ref; }

    const std::optional<Profile>& profile() const { return _profile; }
    bool isLoading() const { return _loading; }
    bool isBusy() const { return _busy; }
    const QString& error() const { return _error; }
    int loadGeneration() const { return _generation; }
    const QString& section() const { return _section; }
    void chooseSection(const QString& id);
    // How often the body was built (a reload that changes nothing keeps it).
    int bodyBuilds() const { return _builds; }
    QWidget* body() const { return _bodyColumn; }
    QScrollArea* scroll() const { return _scroll; }

    bool isPerson() const;
    bool isMine() const;

    // The page's actions, as its buttons run them.
    void runMainAction();
    void runFollow();
    void runEdit();
    void runMenuEntry(EntityMenuEntry entry);
    // Opens the page menu sheet over the window.
    void showMenu();

Q_SIGNALS:
    // A load ended: with a profile, with none, or with a failure.
    void loaded();
    // An action ended.
    void acted();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A quiet load keeps the shown page until the answer and keeps it on a
    // failure too.
    QCoro::Task<void> load(bool quiet = false);
    void startLoad();
    void publishMenu();
    void showFrame();
    void buildBody();
    void refreshButtons();
    void setBusy(bool busy);
    void setError(const QString& error);
    QWidget* makeErrorBox(Qt::Alignment align);
    void addPersonHead(QVBoxLayout* column, const Profile& profile);
    void addChatHead(QVBoxLayout* column, const Profile& profile);
    void addContent(QVBoxLayout* column, const Profile& profile);

    QCoro::Task<void> message();
    // Busy while `asking` gives the chat of this page's id; then opens it.
    QCoro::Task<void> openChatOf(std::function<QCoro::Task<Chat>(std::uint64_t)> asking);
    QCoro::Task<void> requestMessage(Profile profile);
    QCoro::Task<void> join();
    QCoro::Task<void> ask(Profile profile);
    void open(const Profile& profile);
    QCoro::Task<void> toggleFollow(Profile profile);
    QCoro::Task<void> block(Profile profile);
    QCoro::Task<void> unblock(Profile profile);
    QCoro::Task<void> report(Profile profile, bool person);
    QCoro::Task<void> moderate(Profile profile, bool person);
    QCoro::Task<void> editPage(Profile profile);

    EntityRef _ref;
    EntityPageActions _actions;
    std::optional<Profile> _profile;
    QString _section;
    bool _loading = true;
    bool _busy = false;
    QString _error;
    // The error is the catalogue's text for a page not found.
    bool _notFound = false;
    int _generation = 0;
    int _builds = 0;
    // What the built body shows, to tell a reload that changed nothing.
    std::string _builtFrom;

    Spinner* _spinner = nullptr;
    SpaceText* _message = nullptr;
    QWidget* _backdrop = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _watcher = nullptr;
    QWidget* _bodyColumn = nullptr;
    QPointer<SpaceText> _errorText;
    QPointer<QWidget> _errorBox;
    QPointer<EntityFlatButton> _followButton;
    QPointer<EntityFlatButton> _messageButton;
    // What the body re-reads from the catalogue on a language change.
    std::vector<std::function<void()>> _retexts;
};

}  // namespace kestu
