// The developer settings: the list of the user's bots, creating one (its
// credentials shown once), and the way into each bot's page. Registered as
// the settings home's "For developers" page.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_moderation.pb.h"

class QScrollArea;

namespace kestu {

// The shell's inner-page opener: a title read again in a new language, and the page.
using OpenInnerPage = std::function<void(std::function<QString()> title, QWidget* page)>;
// Reloads the bot list after a change; awaited.
using BotsChanged = std::function<QCoro::Task<void>()>;

// A row's title: the bot's name, or "@" and its handle when it has none.
QString botTitle(const BotInfo& bot);
// A row's line: "@handle · " then "Users: N" (with a webhook or a
// definition) or "Not connected", then " · builder" for a definition
// without a webhook.
QString botStatusLine(const BotInfo& bot);

// Shows the create dialog; the server's answer, or none when cancelled.
QCoro::Task<std::optional<CreateBotResponse>> askCreateBot(QWidget* context);

class DeveloperSettings : public QWidget {
    Q_OBJECT
public:
    // `closeInner` closes the top inner page (a deleted bot's page).
    explicit DeveloperSettings(OpenInnerPage openInner, std::function<void()> closeInner = {},
                               QWidget* parent = nullptr);

    // Asks for the list again; a failure keeps the last list.
    QCoro::Task<void> load();
    const std::optional<ListBotsResponse>& list() const { return _list; }
    const std::optional<QString>& error() const { return _error; }

private:
    QCoro::Task<void> create();
    void open(const BotInfo& bot);
    void rebuild();

    OpenInnerPage _openInner;
    std::function<void()> _closeInner;
    QScrollArea* _scroll;
    std::optional<ListBotsResponse> _list;
    std::optional<QString> _error;
};

// Registers the page for the settings home's row.
void installBotScreens();

}  // namespace kestu
