// Building a bot's answers without code: the template picker for a bot with
// no definition yet, and the builder that shows a definition as coloured
// blocks (when, answer, buttons, if it did not understand), checks its rules,
// saves it as the bot's `builtin` and lets the owner try the bot.
#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/protocol/bot_definition.h"
#include "app/screens/bots/developer_settings.h"
#include "kestu_moderation.pb.h"

class QGridLayout;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class BotBuilderButton;
class GlossyButton;
class TextLine;

// Whether the templates come in Russian: the interface language is "ru".
bool botTemplatesInRussian();

class BotTemplatePicker : public QWidget {
    Q_OBJECT
public:
    BotTemplatePicker(QString name, std::function<void(BotDefinition)> onPick, QWidget* parent = nullptr);

    int columns() const { return _columns; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeTiles();

    QString _name;
    std::function<void(BotDefinition)> _onPick;
    QGridLayout* _grid;
    QList<QWidget*> _tiles;
    int _columns = 0;
};

class BotBuilderScreen : public QWidget {
    Q_OBJECT
public:
    // `definition`: a template's, unsaved; none: the bot's stored one.
    BotBuilderScreen(BotInfo bot, std::optional<BotDefinition> definition, BotsChanged onSaved,
                     QWidget* parent = nullptr);
    ~BotBuilderScreen() override;

    const BotDefinition& definition() const { return _bot; }
    bool dirty() const { return _dirty; }
    bool busy() const { return _busy; }
    // The message line: a rule broken (in the current language) or the server's reason.
    std::optional<QString> error() const;

    QCoro::Task<void> save();
    QCoro::Task<void> tryIt();
    QCoro::Task<void> addCommand();
    QCoro::Task<void> addButton(BotCommand* command);
    void removeButton(BotCommand* command, int index);
    void deleteCommand(BotCommand* command);

    // The editors of a command, for tests: its words (none for the start
    // command) and its reply.
    QWidget* wordsEditor(const BotCommand* command) const;
    QWidget* replyEditor(const BotCommand* command) const;
    QWidget* fallbackEditor() const;

private:
    struct CommandView;
    void changed();
    void relayout();
    void refresh();
    CommandView* viewFor(BotCommand* command, bool start);
    void fillChips(CommandView& view);
    static QString problemText(BotProblem problem);

    BotInfo _info;
    BotDefinition _bot;
    BotsChanged _onSaved;
    bool _dirty;
    bool _busy = false;
    int _edits = 0;
    std::optional<QString> _error;
    std::optional<BotProblem> _problem;  // shown instead of _error, read in the current language
    const BotCommand* _start = nullptr;

    QScrollArea* _scroll;
    QVBoxLayout* _column;
    std::map<const BotCommand*, CommandView*> _views;
    QWidget* _fallbackBlock;
    QWidget* _fallback;
    BotBuilderButton* _addCommand;
    TextLine* _errorLine;
    GlossyButton* _saveButton;
    GlossyButton* _savedButton;
    BotBuilderButton* _tryButton;
};

}  // namespace kestu
