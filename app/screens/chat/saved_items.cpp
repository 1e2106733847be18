/*
 * Shows a chat's saved tasks as a band of cards and gives the button whose menu starts a reminder,
 * a task or a recording. The band fetches its list with load(), stores it in applyTasks() and lets
 * place() size, slide or hide it and report how much room the messages must leave. A tapped card
 * opens a dialog that finishes the task or passes it to the task form; neither edits the band's
 * list, which a later load replaces. Forms go into a sheet through showSavedSheet(). Requests run
 * as coroutines that a widget may not outlive, so what they touch after a wait is held by
 * QPointer.
 */
#include "app/screens/chat/saved_items.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/screens/chat/reminder_form.h"
#include "app/spaces/markdown_lite_view.h"
#include "app/text/input_filter.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon kSavedMenuIcon{0xe5d2};
constexpr int kSavedMenuEntry = 48;
constexpr int kSavedTitleLimit = 100;

QFont savedFont(int pixels, int weight = 400)
{
    QFont font;
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

}  // namespace

// The 78 px base holds up to a scale of 1; above it the band grows by two lines' worth of a 12 px
// text. At 1.5 the text is 18 px, so the height is 78 + 2 * 6 = 90; at 0.8 it stays 78.
double savedShelfHeight(double textScale)
{
    const double scaled = 12 * textScale;
    return 78 + 2 * std::max(0.0, scaled - 12);
}

QCoro::Task<void> showSavedSheet(QWidget* context, QWidget* view)
{
    ChatSheetLook look;
    look.dragHandle = true;
    auto showing = showChatSheet(context, view, look);
    co_await showing;
}

// --- the shelf ---

SavedTasksShelf::SavedTasksShelf(std::uint64_t chatId, double top, std::function<void(double)> inset, QWidget* parent)
    : QWidget(parent)
    , _chatId(chatId)
    , _top(top)
    , _textScale(textScale())
    , _inset(std::move(inset))
    , _move(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("saved tasks shelf"));
    setMouseTracking(true);
    _move->setDuration(kSavedShelfMoveMs);
    _move->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step lands here as a rectangle between the start and end geometry, rounded to
    // whole pixels.
    connect(_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const QRectF r = value.toRectF();
        setGeometry(r.toRect());
    });
    ApiService& api = session().api();
    // Other apps' changes come through the same signal, so the name is checked before a load is
    // spent on it.
    api.appDataChanged.listen(this, [this](const QString& app) {
        if (app == QLatin1String("saved-tasks"))
            reload();
    });
    // Tasks come back after a reconnect; a change to offline loads too and
    // fails quietly.
    connect(&api, &ApiService::socketStateChanged, this, [this] { reload(); });
    // Hidden until place() runs with at least one task, so no empty band shows while the first
    // load is under way.
    hide();
    reload();
}

SavedTasksShelf::~SavedTasksShelf() = default;

// Without tasks the band takes no room, so the messages start at _top itself.
double SavedTasksShelf::messageInset() const { return _tasks.empty() ? _top : _top + bandHeight(); }

// An unchanged top still goes through place(), without a slide, and so picks up a new parent
// width.
void SavedTasksShelf::setTop(double top)
{
    const bool moved = top != _top;
    _top = top;
    place(moved);
}

void SavedTasksShelf::setTextScale(double scale)
{
    _textScale = scale;
    place(true);
}

void SavedTasksShelf::reload() { runLogged(load(), QStringLiteral("saved: tasks")); }

// The widget may be deleted, or a newer load started, while the answer is on its way. With two
// reloads the counter stands at 2, so a late answer to load 1 is dropped and cannot overwrite the
// newer list.
QCoro::Task<void> SavedTasksShelf::load()
{
    QPointer<SavedTasksShelf> self(this);
    const int generation = ++_generation;
    SavedItemsRequest request;
    request.set_chat_id(_chatId);
    std::optional<SavedItemsResponse> answer;
    try {
        auto asking = api::savedItems(session().api(), request);
        answer = co_await asking;
    } catch (...) {
        co_return;  // the last good list stays
    }
    // self must be tested first: _generation is a member and cannot be read once the widget is
    // gone.
    if (!self || generation != _generation)
        co_return;
    applyTasks({answer->tasks().begin(), answer->tasks().end()});
}

// Going from no tasks to some puts the band in its place at once; a change to a list already shown
// may slide. The scroll goes back to the first card, as the old offset could lie beyond the end of
// a shorter list.
void SavedTasksShelf::applyTasks(std::vector<SavedTask> tasks)
{
    const bool wasEmpty = _tasks.empty();
    _tasks = std::move(tasks);
    _scrollX = 0;
    place(!wasEmpty);
    update();
}

// Brings geometry, visibility and the reported inset in line with _tasks, _top and the text scale,
// so it has to run after any of them changes. The inset is reported before the early return, which
// gives the messages their room back when the list becomes empty. It carries the final value at
// once, while the band itself may still be sliding.
void SavedTasksShelf::place(bool animate)
{
    if (_inset)
        _inset(messageInset());
    if (_tasks.empty()) {
        // Gone at once.
        _move->stop();
        hide();
        return;
    }
    const int w = parentWidget() ? parentWidget()->width() : width();
    const QRectF target(0, _top, w, bandHeight());
    if (animate && isVisible() && QRectF(geometry()) != target) {
        _move->stop();
        // Starting from the present geometry lets a new move take over from a half-finished one
        // without a jump.
        _move->setStartValue(QRectF(geometry()));
        _move->setEndValue(target);
        _move->start();
    } else {
        // A slide still running would overwrite this geometry at its next step, so it is stopped
        // first.
        _move->stop();
        setGeometry(target.toRect());
    }
    show();
    raise();
}

// Cards stand 8 px apart after an 8 px margin, with 6 px free above and below, shifted left by the
// scroll. Painting and hit testing both use this rectangle, so a click lands on the card that is
// seen there.
QRectF SavedTasksShelf::cardRect(int index) const
{
    return QRectF(8 + index * (kSavedTaskCardWidth + 8) - _scrollX, 6, kSavedTaskCardWidth, height() - 12);
}

void SavedTasksShelf::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The band's own scale, not the program's on top of it.
    QFont titleFont = savedFont(11, 600);
    // QFont needs a pixel size above zero, hence the lower bound of 1.
    titleFont.setPixelSize(std::max(1, int(std::lround(11 * _textScale))));
    for (int i = 0; i < int(_tasks.size()); ++i) {
        const QRectF card = cardRect(i);
        if (card.right() < 0 || card.left() > width())
            continue;
        p.setPen(Qt::NoPen);
        p.setBrush(skin.panel);
        p.drawRoundedRect(card, 12, 12);
        const QFontMetricsF metrics(titleFont);
        // Text gets two lines but no more than half the card: in a 78 px band the card is 66 px
        // high, so at most 33 px. The icon is centred in what remains above.
        const double textH = std::min(2 * metrics.lineSpacing(), card.height() / 2);
        paintIcon(p, Icons::stickyNote, QRectF(card.left(), card.top(), card.width(), card.height() - textH - 4), 23,
                  skin.accentText);
        p.setFont(titleFont);
        p.setPen(skin.text);
        // Two lines at most, the second cut with an ellipsis.
        const QRectF textBox(card.left() + 4, card.bottom() - textH - 4, card.width() - 8, textH);
        const QString title = QString::fromStdString(_tasks[std::size_t(i)].title());
        QString first = title;
        QString rest;
        if (metrics.horizontalAdvance(title) > textBox.width()) {
            // Finds the longest start that fits, then goes back to its last space. If "Buy milk
            // today" fits as far as "Buy milk t", the space at 8 makes cut 9, giving "Buy milk"
            // and "today". A first word too long for the line has no such space and is split
            // inside; cut never drops below 1.
            int cut = title.size();
            while (cut > 1 && metrics.horizontalAdvance(title.left(cut)) > textBox.width())
                --cut;
            const int space = title.left(cut).lastIndexOf(u' ');
            if (space > 0)
                cut = space + 1;
            first = title.left(cut).trimmed();
            rest = metrics.elidedText(title.mid(cut).trimmed(), Qt::ElideRight, textBox.width());
        }
        p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, first);
        if (!rest.isEmpty())
            p.drawText(textBox.adjusted(0, metrics.lineSpacing(), 0, 0),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, rest);
    }
}

void SavedTasksShelf::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < int(_tasks.size()); ++i)
        if (cardRect(i).contains(event->position())) {
            open(_tasks[std::size_t(i)]);
            return;
        }
}

void SavedTasksShelf::wheelEvent(QWheelEvent* event)
{
    // A sideways scroll moves the cards; an upright one belongs to the
    // message list under the band.
    const QPoint delta = event->angleDelta();
    if (std::abs(delta.x()) > std::abs(delta.y())) {
        // Content is the left margin plus each card with the gap after it. A delta of 120 moves
        // the cards 60 px. When all cards fit, both limits are 0 and the band stays still.
        const double content = 8 + double(_tasks.size()) * (kSavedTaskCardWidth + 8);
        _scrollX = std::clamp(_scrollX - delta.x() / 2.0, 0.0, std::max(0.0, content - width()));
        update();
        event->accept();
        return;
    }
    // An ignored event goes on to the parent widget.
    event->ignore();
}

// The dialog belongs to the window, not to the shelf, so it can outlive the shelf. The handlers
// therefore keep their own copy of the task, which also stays valid when a reload replaces _tasks,
// and reach the shelf through a QPointer.
QDialog* SavedTasksShelf::open(const SavedTask& task)
{
    QWidget* window = this->window();
    if (!window)
        return nullptr;
    const AppLocalizations& t = appStrings();
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("saved task dialog"));
    // Closing also deletes the dialog, though only later through the event loop, so the handlers
    // below can finish after calling close().
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString::fromStdString(task.title()));
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(QString::fromStdString(task.title()), dialog);
    title->setFont(savedFont(18, 700));
    title->setWordWrap(true);
    column->addWidget(title);
    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* text = new MarkdownLite(QString::fromStdString(task.text()));
    text->setObjectName(QStringLiteral("saved task text"));
    // The text is made without a parent because the scroll area takes ownership of it here.
    scroll->setWidget(text);
    column->addWidget(scroll, 1);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* edit = new TextButton(dialog);
    edit->setObjectName(QStringLiteral("saved task edit"));
    edit->setText(t.commonEdit());
    QPointer<SavedTasksShelf> self(this);
    const std::uint64_t chatId = _chatId;
    edit->setOnTap([dialog, task, chatId, self] {
        dialog->close();
        if (self)
            runLogged(showSavedSheet(self, new TaskForm(chatId, task)), QStringLiteral("saved: task form"));
    });
    actions->addWidget(edit);
    auto* done = new GlossyButton(t.savedDone(), {}, true, 0.8, {}, dialog);
    done->setObjectName(QStringLiteral("saved task done"));
    done->setOnTap([this, self, task, dialog] {
        if (self)
            runLogged(finish(task, dialog), QStringLiteral("saved: finish task"));
    });
    actions->addWidget(done);
    column->addLayout(actions);
    dialog->resize(std::min(480, window->width()), std::min(420, window->height()));
    dialog->show();
    return dialog;
}

// Both parameters are taken by value, so they live in the coroutine while the request runs. After
// the wait no member of the shelf is used; just the dialog is, and it may have been closed
// meanwhile. A failure leaves it open for another try.
QCoro::Task<void> SavedTasksShelf::finish(SavedTask task, QPointer<QDialog> dialog)
{
    SavedItemsRequest request;
    request.set_chat_id(_chatId);
    request.set_finish_task_id(task.id());
    try {
        auto asking = api::savedItems(session().api(), request);
        co_await asking;
    } catch (...) {
        if (dialog)
            showAppToast(appStrings().savedSaveFailed());
        co_return;
    }
    // The server's "saved-tasks" event brings the new list.
    if (dialog)
        dialog->close();
}

// --- the task form ---

TaskForm::TaskForm(std::uint64_t chatId, std::optional<SavedTask> task, QWidget* parent)
    : QWidget(parent)
    , _chatId(chatId)
    , _id(task ? task->id() : newClientMsgId())
{
    setObjectName(QStringLiteral("task form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(10);
    auto* title = new QLabel(this);
    onLanguageChange(title, [title] { title->setText(appStrings().savedTask()); });
    title->setFont(savedFont(17, 700));
    column->addWidget(title);
    InsetField::Options titleOptions;
    titleOptions.hintOf = [] { return appStrings().savedTaskTitle(); };
    titleOptions.inputFormatters = {limitLength(kSavedTitleLimit)};
    titleOptions.onChanged = [this](const QString&) { refresh(); };
    titleOptions.autofocus = true;
    _title = new InsetField(titleOptions, this);
    _title->setObjectName(QStringLiteral("task title"));
    column->addWidget(_title);
    const QString text = task ? QString::fromStdString(task->text()) : QString();
    // The editor hook is read once, here, so it must be set before a form is made. With an editor,
    // the text lives in _editorText, kept current by the callback; otherwise the plain field holds
    // it.
    if (savedTaskEditor()) {
        _editorText = text;
        _editor = savedTaskEditor()(text, [this](const QString& changed) { _editorText = changed; }, this);
        _editor->setObjectName(QStringLiteral("task text"));
        column->addWidget(_editor);
    } else {
        InsetField::Options textOptions;
        textOptions.maxLines = 8;
        _text = new InsetField(textOptions, this);
        _text->setObjectName(QStringLiteral("task text"));
        if (_text->textEdit())
            _text->textEdit()->setMinimumHeight(5 * _text->fontMetrics().lineSpacing() + 12);
        column->addWidget(_text);
    }
    column->addSpacing(2);
    _save = new GlossyButton([] { return appStrings().commonSave(); }, {}, true, 0.8, {}, this);
    _save->setObjectName(QStringLiteral("task save"));
    column->addWidget(_save);
    // Filled in after _save exists, because a title change leads to refresh(), which uses that
    // button.
    if (task) {
        _title->setText(QString::fromStdString(task->title()));
        if (_text)
            _text->setText(text);
    }
    refresh();
}

// One shared, changeable hook for the whole program, empty until something is assigned to it.
SavedTaskEditor& savedTaskEditor()
{
    static SavedTaskEditor make;
    return make;
}

QString TaskForm::text() const { return _text ? _text->text() : _editorText; }

// A title of nothing but spaces doesn't count; an empty text is allowed.
bool TaskForm::canSave() const { return !_saving && !_title->text().trimmed().isEmpty(); }

// Has to run after each change of the title or of _saving, since the button doesn't ask canSave()
// by itself.
void TaskForm::refresh()
{
    _save->setOnTap(canSave() ? Pressable::Callback{[this] { runLogged(save(), QStringLiteral("saved: task")); }}
                              : Pressable::Callback{});
    _save->setEnabled(canSave());
}

// _saving is set before the wait, so a second tap can't send the task twice. A failure clears it
// and keeps what was typed; after success it stays set while the sheet closes.
QCoro::Task<void> TaskForm::save()
{
    if (!canSave())
        co_return;
    QPointer<TaskForm> self(this);
    _saving = true;
    refresh();
    SavedItemsRequest request;
    request.set_chat_id(_chatId);
    SavedTask* task = request.mutable_task();
    task->set_id(_id);
    task->set_title(_title->text().trimmed().toStdString());
    task->set_text(text().toStdString());
    try {
        auto asking = api::savedItems(session().api(), request);
        co_await asking;
    } catch (...) {
        if (!self)
            co_return;
        showAppToast(appStrings().savedSaveFailed());
        _saving = false;
        refresh();
        co_return;
    }
    if (self)
        closeChatSheetOf(self);
}

// --- the options button ---

QPoint savedOptionsMenuAt(const QRect& button)
{
    return {button.x(), button.y() - 3 * kSavedMenuEntry - 16 - 6};
}

SavedOptionsButton::SavedOptionsButton(ChatController& controller, QWidget* parent)
    : Pressable(parent)
    , _controller(&controller)
{
    setObjectName(QStringLiteral("saved options"));
    onLanguageChange(this, [this] { setToolTip(appStrings().savedOptions()); });
    setCircle(true);
    setOnTap([this] {
        QMenu* menu = makeMenu();
        QWidget* overlay = window();
        // The place is worked out in window coordinates and then turned into the screen position
        // popup() expects.
        const QRect here(mapTo(overlay, QPoint()), size());
        menu->popup(overlay->mapToGlobal(savedOptionsMenuAt(here)));
    });
}

// Hook for the recording step: given a widget, it yields a file path, or none if there is nothing
// to use. While it is empty, the recording entry does nothing.
std::function<QCoro::Task<std::optional<QString>>(QWidget*)>& SavedOptionsButton::recorder()
{
    static std::function<QCoro::Task<std::optional<QString>>(QWidget*)> record;
    return record;
}

QSize SavedOptionsButton::sizeHint() const { return {40, 40}; }

void SavedOptionsButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintIcon(p, kSavedMenuIcon, rect(), 24, skinOf(this).text);
}

// Builds a new menu for each tap, which deletes itself on closing.
QMenu* SavedOptionsButton::makeMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("saved options menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // An open menu follows a skin or language switch too.
    followSkinStyle(menu, [](const KestuSkin& skin) {
        // HexArgb keeps the alpha of the skin's colours in the style sheet.
        return QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: %3px; padding: "
                              "8px 0; } QMenu::item { height: 48px; padding: 0 16px; color: %4; }"
                              "QMenu::item:selected { background: %5; }")
            .arg(skin.surface.name(QColor::HexArgb), skin.hairline.name(QColor::HexArgb))
            .arg(int(skin.radius))
            .arg(skin.text.name(QColor::HexArgb), skin.panel.name(QColor::HexArgb));
    });
    // Looks the strings up on each call, so a label asked for again after a language switch comes
    // out in the new language.
    const auto labelOf = [](SavedOption option) {
        const AppLocalizations& t = appStrings();
        switch (option) {
        case SavedOption::reminder:
            return t.savedReminder();
        case SavedOption::task:
            return t.savedTask();
        case SavedOption::recording:
            return t.composeRecord();
        }
        return QString();
    };
    for (const SavedOption option : {SavedOption::reminder, SavedOption::task, SavedOption::recording}) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(QStringLiteral("saved option %1").arg(int(option)));
        // labelOf is copied into the callback because the menu lives on after this function
        // returns.
        onLanguageChange(action, [action, option, labelOf] { action->setText(labelOf(option)); });
        QPointer<SavedOptionsButton> self(this);
        connect(action, &QAction::triggered, this, [self, option] {
            if (self)
                self->choose(option);
        });
    }
    return menu;
}

// The chat id is read when an entry is chosen, not when the button is made.
void SavedOptionsButton::choose(SavedOption option)
{
    if (!_controller)
        return;
    const std::uint64_t chatId = _controller->chat().id();
    switch (option) {
    case SavedOption::reminder:
        runLogged(showSavedSheet(this, new ReminderForm(chatId)), QStringLiteral("saved: reminder form"));
        return;
    case SavedOption::task:
        runLogged(showSavedSheet(this, new TaskForm(chatId, std::nullopt)), QStringLiteral("saved: task form"));
        return;
    case SavedOption::recording:
        runLogged(record(), QStringLiteral("saved: recording"));
        return;
    }
}

QCoro::Task<void> SavedOptionsButton::record()
{
    if (!recorder())
        co_return;
    QPointer<SavedOptionsButton> self(this);
    auto recording = recorder()(this);
    const std::optional<QString> path = co_await recording;
    // Recording can take long enough for the button or the controller to go away. self is tested
    // first because _controller is a member of the button.
    if (!self || !path || !_controller)
        co_return;
    try {
        _controller->stagePickedFile(*path);
    } catch (...) {
        showAppToast(appStrings().savedSaveFailed());
    }
}

}  // namespace kestu
