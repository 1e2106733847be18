// The new-chat sheet: the one place where a group, a channel, a community, a
// shop or a work space is made, with a shortcut to a new post. Two steps:
// choose the kind, then fill in the name, the public handle, the switches
// and the people to invite. One create request; a community or work space
// then gets a starter section with a text room and a voice room, even when
// the sheet was closed meanwhile, so no space is left half built.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_auth.pb.h"
#include "kestu_chat.pb.h"
#include "kestu_profile.pb.h"

class QLabel;
class QVBoxLayout;

namespace kestu {

class GlossyButton;
class InsetField;
class SwitchRow;
class UserPicker;

struct NewChatResult {
    Chat chat;
    // The signed-in user first, then the invited people in order.
    std::vector<User> members;
    QString role;
};

// The starter section "General" with a text room "general" and a voice room
// "Lounge", for a new community or work space (nothing for other kinds). A
// failure ends the building silently.
QCoro::Task<void> addStarterRooms(Chat chat);

class NewChatSheet : public QWidget {
    Q_OBJECT
public:
    enum class Step { pick, create };

    NewChatSheet(std::function<void()> newPost, std::function<void(NewChatResult)> created,
                 QWidget* parent = nullptr);
    ~NewChatSheet() override;

    Step step() const { return _step; }
    QString kind() const { return _kind; }
    bool busy() const { return _busy; }
    std::optional<QString> error() const { return _error; }
    bool published() const { return _published; }
    bool closedPolicy() const { return _closed || _kind == QLatin1String("work"); }
    bool nameEdited() const { return _nameEdited; }
    const std::vector<User>& invited() const { return _invited; }

    // What a tap on the rows and buttons does.
    void choosePost();
    void chooseKind(const QString& kind);
    void back();
    void setHandleText(const QString& text);
    void setNameText(const QString& text);
    QString handleText() const;
    QString nameText() const;
    void setPublished(bool on);
    void setClosed(bool on);
    void removeInvited(std::uint64_t userId);
    QCoro::Task<void> create();
    QCoro::Task<void> invite(SearchResult hit);
    // Whether the switches take a tap now.
    bool publishedSwitchLive() const;
    bool closedSwitchLive() const;

    UserPicker* picker() const { return _picker; }
    GlossyButton* primaryButton() const { return _primary; }
    QLabel* errorLabel() const { return _errorLabel; }
    // The sheet is gone for its owner (closed, or ended with a result).
    bool isFinished() const { return _finished; }
    void markClosed() { _finished = true; }
    // Shows the sheet as while a request runs (the screenshot tool).
    void showBusy(bool busy);

    // The create button's label for a kind, and the kind's title.
    static QString kindButton(const QString& kind);
    static QString kindTitle(const QString& kind);

private:
    template <class Action>
    QCoro::Task<void> guard(Action action);
    void rebuild();
    QWidget* pickStep();
    QWidget* createStep();
    void refreshSwitches();
    void refreshChips();
    void finish(std::optional<NewChatResult> result);

    std::function<void()> _newPost;
    std::function<void(NewChatResult)> _created;
    Step _step = Step::pick;
    QString _kind = QStringLiteral("group");
    bool _busy = false;
    std::optional<QString> _error;
    bool _published = true;
    bool _closed = false;
    bool _nameEdited = false;
    std::vector<User> _invited;
    bool _finished = false;

    QString _handle;
    QString _name;
    QLabel* _errorLabel = nullptr;
    QVBoxLayout* _stepHost = nullptr;
    QPointer<QWidget> _stepBody;
    InsetField* _handleField = nullptr;
    InsetField* _nameField = nullptr;
    QWidget* _handleBlock = nullptr;
    SwitchRow* _publishedSwitch = nullptr;
    SwitchRow* _closedSwitch = nullptr;
    UserPicker* _picker = nullptr;
    QWidget* _chips = nullptr;
    GlossyButton* _primary = nullptr;
};

// Shows the sheet over the window of `context`; the created chat, or none
// when it was closed without one. "New post" closes it and runs `newPost`.
QCoro::Task<std::optional<NewChatResult>> showNewChatSheet(QWidget* context, std::function<void()> newPost);

}  // namespace kestu
