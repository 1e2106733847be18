// One bot's page for its owner: its users, the way into the builder (for a
// bot without a webhook), its name and webhook, new credentials (shown
// once), and deleting it. Every change is reported back so the list reloads.
#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/screens/bots/developer_settings.h"
#include "kestu_moderation.pb.h"

namespace kestu {

class InsetField;
class LabelButton;
class ModuleRow;
class SecretRow;
class TextLine;
class IconButton;
class SettingsPanel;

class BotScreen : public QWidget {
    Q_OBJECT
public:
    // `close` closes this page once its bot is deleted; without one, a back
    // navigation is asked of the shell.
    BotScreen(BotInfo bot, BotsChanged onChanged, OpenInnerPage openInner, std::function<void()> close = {},
              QWidget* parent = nullptr);

    const BotInfo& bot() const { return _bot; }
    bool busy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }

    QCoro::Task<void> save();
    // Issues a new "token" or "manage_key" after the confirmation and shows it once.
    QCoro::Task<void> rotate(QString kind);
    QCoro::Task<void> renewWebhookSecret();
    QCoro::Task<void> deleteBot();
    void openBuilder();

private:
    struct Update {
        QString name;
        QString webhookUrl;
        bool clearWebhook = false;
        QString rotate;
    };
    QCoro::Task<std::optional<QString>> update(Update values);
    QCoro::Task<bool> confirm(QString text, QString action);
    QCoro::Task<void> afterBuilderSave();
    void refresh();

    BotInfo _bot;
    BotsChanged _onChanged;
    OpenInnerPage _openInner;
    std::function<void()> _close;
    bool _busy = false;
    std::optional<QString> _error;

    TextLine* _players;
    SettingsPanel* _builderPanel;
    ModuleRow* _builderRow;
    InsetField* _name;
    InsetField* _webhook;
    LabelButton* _save;
    TextLine* _errorLine;
    SecretRow* _secret;
    IconButton* _renew;
    ModuleRow* _tokenRow;
    ModuleRow* _keyRow;
    ModuleRow* _deleteRow;
};

}  // namespace kestu
