/*
 * These coroutines each show a modal window over the caller's window and resume when it is
 * answered, turning the answer into a value or none. The section picker answers with a row index,
 * which the coroutine maps back to a section id. The room sheet sends the creation request itself
 * and stays open on an API error; on success it stores the room in a slot shared with the waiting
 * coroutine and only then answers 1. In that sheet, refresh() redraws everything that depends on
 * the typed name, the chosen kind, the busy flag and the error text.
 */
#include "app/screens/spaces/section_dialogs.h"

#include <memory>

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/spaces/room_tile.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/window_modal.h"

namespace kestu {

// Whether `initial` is empty decides both labels: "add" and "new section" for an empty one, "save"
// and "rename" otherwise. A caller renaming something whose current name is empty would therefore
// get the wording for a new section.
QCoro::Task<std::optional<QString>> showSectionNameDialog(QWidget* context, QString initial)
{
    const bool rename = !initial.isEmpty();
    AskTextOptions options;
    options.initial = initial;
    // The labels are passed as functions, so their words are looked up when they are called. They
    // capture `rename` by value and need nothing from this coroutine's frame.
    auto asking = askText(
        context, [rename] { return rename ? appStrings().commonSave() : appStrings().commonAdd(); },
        [] { return appStrings().spaceSectionNameHint(); },
        [rename] { return rename ? appStrings().shellRename() : appStrings().spaceSectionNew(); }, options);
    std::optional<QString> name = co_await std::move(asking);
    // An empty name is treated like a cancel, so callers never receive an empty string.
    if (!name || name->isEmpty())
        co_return std::nullopt;
    co_return name;
}

namespace {

// Row n belongs to the id at position n of `_ids`. The window answers with n rather than the id,
// because the answer is an int while ids are 64 bits wide.
class PickSectionDialog : public WindowModal {
public:
    PickSectionDialog(QWidget* window, std::uint64_t current, const std::vector<Section>& sections)
        : WindowModal(window, {false, 360, 16}, -1)
    {
        setObjectName(QStringLiteral("pick section"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(12, 18, 12, 12);
        column->setSpacing(0);
        column->addWidget(modalHeading([] { return appStrings().spaceRoomMoveToSection(); }, card()));
        // Id 0 stands for "no section" and must go in first, to match the first row. Sections 7
        // and 9 give ids {0, 7, 9}, so tapping the third row answers 2, which means section 9.
        _ids.push_back(0);
        addRow(column, [] { return appStrings().spaceNoSection(); }, current == 0);
        for (const Section& section : sections) {
            _ids.push_back(section.id());
            // The title is copied into the closure, so the row does not depend on the caller's
            // vector after the constructor returns.
            addRow(column, [title = QString::fromStdString(section.title())] { return title; }, section.id() == current);
        }
        open();
    }

    std::uint64_t idAt(int index) const { return _ids.at(std::size_t(index)); }

private:
    void addRow(QVBoxLayout* column, std::function<QString()> label, bool ticked)
    {
        // The index is read before `_rows` grows and is captured by value, so each row keeps its
        // own number.
        const int index = int(_rows);
        auto* row = new FormCheckRow(
            std::move(label), ticked, [this, index] { answer(index); }, card());
        row->setObjectName(QStringLiteral("section row %1").arg(index));
        column->addWidget(row);
        ++_rows;
    }

    std::vector<std::uint64_t> _ids;
    std::size_t _rows = 0;
};

// The add-room form inside its bottom sheet: a name, the kind, and the
// creation request with its error shown in place.
class AddRoomSheet : public WindowModal {
public:
    AddRoomSheet(QWidget* window, std::uint64_t spaceId, std::uint64_t sectionId,
                 std::shared_ptr<std::optional<Chat>> result)
        : WindowModal(window, {true, 560, 22}, 0)
        , _spaceId(spaceId)
        , _sectionId(sectionId)
        , _result(std::move(result))
    {
        setObjectName(QStringLiteral("add room sheet"));
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        FormTextField::Options field;
        field.hintOf = [] { return appStrings().spaceRoomNameHint(); };
        field.autofocus = true;
        // Each edit runs refresh(), which uses the header, the chips and the error label without
        // null checks. Those must exist before the field can report a change.
        field.onChanged = [this](const QString&) { refresh(); };
        _name = new FormTextField(field);
        _name->setObjectName(QStringLiteral("room name field"));
        column->addWidget(new FormSection(std::nullopt, {_name}, true));
        _chips = new QWidget(body);
        new QHBoxLayout(_chips);
        _chips->layout()->setContentsMargins(0, 0, 0, 0);
        _chips->layout()->setSpacing(10);
        column->addWidget(_chips);
        _error = new QLabel(body);
        _error->setObjectName(QStringLiteral("add room error"));
        _error->setTextFormat(Qt::PlainText);
        _error->setWordWrap(true);
        column->addWidget(_error);
        _header = new SheetHeader([] { return appStrings().spaceNewRoom(); }, [] { return appStrings().commonAdd(); }, {});
        // Cancel does nothing while a request is running, so this path cannot close the sheet
        // under a pending creation.
        _header->setOnCancel([this] {
            if (!_busy)
                answer(0);
        });
        auto* sheet = new KeyboardSheet(body, QMargins(16, 8, 16, 16), false, _header, card());
        _sheet = sheet;
        auto* outer = new QVBoxLayout(card());
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(sheet);
        // The kind chips are made again in the new words.
        connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { refresh(); });
        // The first refresh makes the chips and sets the header's action. It comes after all the
        // parts are built and before the sheet opens.
        refresh();
        open();
        if (QLineEdit* edit = _name->lineEdit())
            edit->setFocus();
    }

    FormTextField* nameField() const { return _name; }
    QString kind() const { return _kind; }

    // Does nothing for a blank name or while an earlier request runs, so a double tap sends one
    // request. The busy flag is set before refresh(), which then rebuilds the chips without tap
    // handlers.
    void create()
    {
        const QString title = _name->text().trimmed();
        if (title.isEmpty() || _busy)
            return;
        _busy = true;
        _errorText.clear();
        refresh();
        runLogged(send(title), QStringLiteral("spaces: create a room"));
    }

private:
    QCoro::Task<void> send(QString title)
    {
        // The sheet may be destroyed while the request is awaited. After each resume this pointer
        // is checked before any member is touched.
        QPointer<AddRoomSheet> self(this);
        CreateChatOptions options;
        options.parentId = _spaceId;
        options.sectionId = _sectionId;
        const QString kind = _kind;
        try {
            auto creating = api::createChat(session().api(), kind, title, options);
            Chat created = co_await std::move(creating);
            // If the sheet is gone, the new room is not handed over and the shared slot stays
            // empty.
            if (!self)
                co_return;
            *_result = std::move(created);
            // The result is stored before this answer, because the answer wakes
            // showAddRoomSheet(), which reads the slot.
            answer(1);
        } catch (const ApiException& error) {
            if (!self)
                co_return;
            // Clearing the flag lets the user try again; the typed name and the chosen kind are
            // left as they were.
            _busy = false;
            _errorText = error.message();
            refresh();
        }
    }

    void refresh()
    {
        const AppLocalizations& s = appStrings();
        const bool ready = !_name->text().trimmed().isEmpty();
        _header->setBusy(_busy);
        // A blank name gives the header an empty action; otherwise the action starts create().
        _header->setAction(ready ? SheetHeader::Action([this] { create(); }) : SheetHeader::Action());
        QLayout* row = _chips->layout();
        // takeAt() hands over the layout item but not its widget, so the two are disposed of
        // separately. The widget is hidden at once and deleted later, from the event loop.
        while (QLayoutItem* item = row->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const auto chip = [&](Icon icon, const QString& label, const QString& kind) {
            Pressable::Callback tap;
            if (!_busy)
                tap = [this, kind] {
                    // The kind changes at once, but the rebuild is queued: it discards the very
                    // chip whose tap is still running. With `this` as context, the queued call is
                    // dropped if the sheet is destroyed first.
                    _kind = kind;
                    QMetaObject::invokeMethod(
                        this, [this] { refresh(); }, Qt::QueuedConnection);
                };
            auto* c = new KindChip(icon, label, _kind == kind, std::move(tap), _chips);
            c->setObjectName(kind + QStringLiteral(" chip"));
            row->addWidget(c);
            // Shown now, not on a later turn, so that the size asked below counts it.
            c->show();
        };
        chip(RoomIcons::hash, s.spaceTextRoom(), QStringLiteral("group"));
        chip(RoomIcons::speaker, s.spaceVoiceRoom(), QStringLiteral("voice"));
        _error->setVisible(!_errorText.isEmpty());
        _error->setText(_errorText);
        // The sheet's scrolling body does not tell the card its height
        // changed (new chips, the error's line): the card is asked again.
        if (_sheet)
            _sheet->updateGeometry();
        // The pixel size is computed again on each refresh, so a new text scale reaches the error
        // line the next time one runs.
        QFont font = _error->font();
        font.setPixelSize(textPx(12));
        _error->setFont(font);
        followSkinText(_error, &KestuSkin::danger);
    }

    std::uint64_t _spaceId;
    std::uint64_t _sectionId;
    // Shared with the coroutine that opened the sheet, so the slot can be read even after the
    // sheet is destroyed.
    std::shared_ptr<std::optional<Chat>> _result;
    FormTextField* _name = nullptr;
    QWidget* _chips = nullptr;
    QLabel* _error = nullptr;
    SheetHeader* _header = nullptr;
    KeyboardSheet* _sheet = nullptr;
    QString _kind = QStringLiteral("group");
    QString _errorText;
    // True from create() until the request fails. It stays true on success, when the sheet answers
    // instead.
    bool _busy = false;
};

}  // namespace

QCoro::Task<std::optional<std::uint64_t>> showPickSectionDialog(QWidget* context, std::uint64_t currentSectionId,
                                                                std::vector<Section> sections)
{
    if (!context)
        co_return std::nullopt;
    QPointer<PickSectionDialog> dialog = new PickSectionDialog(context->window(), currentSectionId, sections);
    // The same order as the dialog's own list, kept here so that the answer can be resolved
    // without touching a dialog that may already be gone.
    std::vector<std::uint64_t> ids{0};
    for (const Section& section : sections)
        ids.push_back(section.id());
    const int picked = co_await qCoro(dialog.data(), &WindowModal::answered);
    // An index outside the list means nothing was picked. With two sections, 0 to 2 are valid, and
    // 0 returns the id 0, which differs from returning none.
    if (picked < 0 || picked >= int(ids.size()))
        co_return std::nullopt;
    co_return ids[std::size_t(picked)];
}

QCoro::Task<std::optional<Chat>> showAddRoomSheet(QWidget* context, std::optional<std::uint64_t> sectionId,
                                                  std::uint64_t spaceId)
{
    if (!context)
        co_return std::nullopt;
    auto result = std::make_shared<std::optional<Chat>>();
    // A missing section id becomes 0, meaning the room is created outside any section.
    QPointer<AddRoomSheet> sheet = new AddRoomSheet(context->window(), spaceId, sectionId.value_or(0), result);
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    // Only 1 promises a filled slot; send() gives that answer right after storing the room.
    if (answered != 1)
        co_return std::nullopt;
    co_return *result;
}

}  // namespace kestu
