#include "app/screens/chat_list/chat_list_settings.h"

#include <algorithm>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_helpers.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/controls.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/visibility_order_row.h"
#include "kestu_chat.pb.h"

namespace kestu {

using kit::onAccentFill;
using kit::sizedFont;

namespace {

constexpr Icon kSetupFolderIcon{0xe2c8};  // folder_open
constexpr Icon kSetupNewFolder{0xe2cc};   // create_new_folder
constexpr int kFolderNameMax = 40;

int folderIndexOf(const std::vector<ChatFolderEntry>& entries, const QString& id)
{
    for (int i = 0; i < int(entries.size()); ++i)
        if (entries[i].id == id)
            return i;
    return -1;
}

}  // namespace

std::vector<ChatFolderEntry> foldersMoved(std::vector<ChatFolderEntry> entries, int from, int to)
{
    const int n = int(entries.size());
    if (n < 2 || from <= 0 || from >= n)
        return entries;
    to = std::clamp(to, 1, n - 1);
    ChatFolderEntry moving = std::move(entries[from]);
    entries.erase(entries.begin() + from);
    entries.insert(entries.begin() + to, std::move(moving));
    return entries;
}

std::vector<ChatFolderEntry> foldersToggled(std::vector<ChatFolderEntry> entries, const QString& id)
{
    const int at = folderIndexOf(entries, id);
    if (at > 0 || (at == 0 && !entries[0].isAll()))
        entries[at].hidden = !entries[at].hidden;
    return entries;
}

std::vector<ChatFolderEntry> foldersChosen(std::vector<ChatFolderEntry> entries, const ChatFolderEntry& entry,
                                           const std::set<QString>& chatIds, bool save)
{
    const int at = folderIndexOf(entries, entry.id);
    if (at < 0) {
        if (save) {
            ChatFolderEntry added = entry;
            added.chatIds = chatIds;
            entries.push_back(std::move(added));
        }
    } else if (save) {
        entries[at].chatIds = chatIds;
    } else {
        entries.erase(entries.begin() + at);
    }
    return entries;
}

ChatFolderEntry newChatFolder(const QString& name, std::int64_t micros)
{
    return {QStringLiteral("custom-") + QString::number(micros), name, {}, false};
}

// --- the settings page ---

ChatListSettings::ChatListSettings(OpenInnerPage openInner, QWidget* parent)
    : QWidget(parent)
    , _openInner(std::move(openInner))
{
    setObjectName(QStringLiteral("chat list settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    connect(&chatFolderSettings(), &ChatFolderSettings::changed, this, &ChatListSettings::rebuild);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &ChatListSettings::rebuild);
    rebuild();
}

void ChatListSettings::rebuild()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppLocalizations& s = AppLocalizations::of(this);
    ChatFolderSettings& folders = chatFolderSettings();
    auto* link = new LabelButton(s.settingsChatFolders() + QStringLiteral("  ›"), 15, 500, QSize(0, 48), 16, nullptr);
    link->setObjectName(QStringLiteral("folder setup link"));
    link->setOnTap([this] { openFolderSetup(); });
    column->addWidget(new SettingsPanel({
        link,
        new SwitchRow(s.settingsShowChatFolders(), {}, folders.showFolders(),
                      [](bool on) { chatFolderSettings().setShowFolders(on); }),
        new SwitchRow(s.settingsShowMine(), {}, folders.showMine(),
                      [](bool on) { chatFolderSettings().setShowMine(on); }),
    }));
    column->addStretch(1);
}

void ChatListSettings::openFolderSetup()
{
    if (_openInner)
        _openInner([] { return appStrings().settingsChatFolders(); }, new ChatFolderSetup);
}

// --- the folder set-up ---

ChatFolderSetup::ChatFolderSetup(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("folder setup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    connect(&chatFolderSettings(), &ChatFolderSettings::changed, this, &ChatFolderSetup::rebuild);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &ChatFolderSetup::rebuild);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, &ChatFolderSetup::rebuild);
    rebuild();
}

void ChatFolderSetup::rebuild()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _rows.clear();
    const AppLocalizations& s = AppLocalizations::of(this);
    const auto entries = chatFolderSettings().entries();
    for (int i = 0; i < int(entries.size()); ++i) {
        const ChatFolderEntry entry = entries[i];
        VisibilityOrderRow::Handler visibility;
        if (!entry.isAll())
            visibility = [id = entry.id] {
                chatFolderSettings().setEntries(foldersToggled(chatFolderSettings().entries(), id));
            };
        VisibilityOrderRow::Handler edit;
        if (entry.isCustom())
            edit = [this, entry] { chooseChats(entry); };
        auto* row = new VisibilityOrderRow(entry.label(s), kSetupFolderIcon, edit,
                                           entry.isAll() ? std::nullopt : std::optional<int>(i), entry.hidden,
                                           visibility, [this](int index, const QPoint&) { startDrag(index); });
        row->setObjectName(entry.id);
        column->addWidget(row);
        _rows.push_back(row);
    }
    auto* add = new LabelButton(s.settingsNewChatFolder(), 15, 600, QSize(0, 44), 12, nullptr);
    add->setObjectName(QStringLiteral("new folder"));
    add->setColor(skinOf(this).accentText);
    add->setOnTap([this] { this->add(); });
    column->addWidget(add, 0, Qt::AlignLeft);
    column->addStretch(1);
    (void)kSetupNewFolder;
}

void ChatFolderSetup::startDrag(int index)
{
    _dragging = index;
    grabMouse();
}

int ChatFolderSetup::dropIndexAt(int y) const
{
    int index = 0;
    for (int i = 0; i < int(_rows.size()); ++i)
        if (y > _rows[i]->geometry().center().y())
            index = i;
    return index;
}

void ChatFolderSetup::mouseMoveEvent(QMouseEvent*) {}

void ChatFolderSetup::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_dragging)
        return;
    releaseMouse();
    const int from = *_dragging;
    _dragging.reset();
    const int to = dropIndexAt(event->position().toPoint().y());
    if (to != from)
        chatFolderSettings().setEntries(foldersMoved(chatFolderSettings().entries(), from, to));
}

void ChatFolderSetup::add()
{
    QPointer<ChatFolderSetup> self(this);
    auto asking = [](QPointer<ChatFolderSetup> page) -> QCoro::Task<void> {
        AskTextOptions options;
        options.maxLength = kFolderNameMax;
        auto ask = askText(
            page, [] { return appStrings().commonAdd(); }, [] { return appStrings().settingsFolderName(); },
            [] { return appStrings().settingsNewChatFolder(); }, options);
        const auto name = co_await ask;
        if (!name || name->isEmpty() || !page)
            co_return;
        page->chooseChats(newChatFolder(*name, QDateTime::currentMSecsSinceEpoch() * 1000));
    };
    runLogged(asking(self), QStringLiteral("chat list: new folder"));
}

QWidget* ChatFolderSetup::chooseChats(const ChatFolderEntry& entry)
{
    std::vector<ChatSummary> candidates;
    for (ChatSummary& chat : chatCache().load())
        if (chat.chat().kind() != "saved")
            candidates.push_back(std::move(chat));
    const auto entries = chatFolderSettings().entries();
    const bool exists = folderIndexOf(entries, entry.id) >= 0;
    QPointer<ChatFolderSetup> self(this);
    return new ChatFolderChoice(window(), entry, std::move(candidates), exists,
                                [self, entry](std::optional<bool> answer, std::set<QString> chosen) {
                                    if (!answer || !self)
                                        return;
                                    chatFolderSettings().setEntries(
                                        foldersChosen(chatFolderSettings().entries(), entry, chosen, *answer));
                                });
}

// --- the chat choice ---

ChatFolderChoice::ChatFolderChoice(QWidget* window, const ChatFolderEntry& entry, std::vector<ChatSummary> candidates,
                                   bool exists, Done done)
    : QWidget(window)
    , _entry(entry)
    , _candidates(std::move(candidates))
    , _chosen(entry.chatIds)
    , _exists(exists)
    , _done(std::move(done))
{
    setObjectName(QStringLiteral("folder chats"));
    setAttribute(Qt::WA_DeleteOnClose);
    followSkin(this);
    setGeometry(window->rect());
    coverParent(this);
    show();
    raise();
}

QRect ChatFolderChoice::card() const
{
    const int w = std::min(360 + 32, width() - 24);
    const int rowsHeight = _candidates.empty() ? 60 : std::min(int(_candidates.size()) * 48, height() - 200);
    const int h = 56 + rowsHeight + 64;
    return QRect((width() - w) / 2, std::max(12, (height() - h) / 2), w, h);
}

QRect ChatFolderChoice::rowRect(int index) const
{
    const QRect c = card();
    return QRect(c.left() + 16, c.top() + 56 + index * 48, c.width() - 32, 48);
}

QRect ChatFolderChoice::buttonRect(int index) const
{
    const QRect c = card();
    const int y = c.bottom() - 52;
    if (index == 0)
        return QRect(c.left() + 16, y, 90, 40);
    if (index == 1)
        return QRect(c.right() - 16 - 90 - 8 - 90, y, 90, 40);
    return QRect(c.right() - 16 - 90, y, 90, 40);
}

void ChatFolderChoice::toggle(std::uint64_t chatId)
{
    const QString id = QString::number(chatId);
    if (!_chosen.erase(id))
        _chosen.insert(id);
    update();
}

void ChatFolderChoice::answer(std::optional<bool> answer)
{
    auto done = std::move(_done);
    auto chosen = _chosen;
    hide();
    deleteLater();
    if (done)
        done(answer, std::move(chosen));
}

void ChatFolderChoice::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    const AppLocalizations& s = AppLocalizations::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 0x66));
    const QRect c = card();
    p.setPen(Qt::NoPen);
    p.setBrush(skin.panel);
    p.drawRoundedRect(c, skin.radius, skin.radius);
    p.setPen(skin.text);
    p.setFont(sizedFont(font(), 17, 700, 0));
    p.drawText(QRect(c.left() + 20, c.top() + 14, c.width() - 40, 28), Qt::AlignVCenter, _entry.name);
    p.setFont(sizedFont(font(), 15, 400, 0));
    if (_candidates.empty()) {
        p.setPen(skin.subtext);
        p.drawText(QRect(c.left() + 16, c.top() + 56, c.width() - 32, 60), Qt::AlignCenter, s.chatListEmpty());
    }
    for (int i = 0; i < int(_candidates.size()); ++i) {
        const QRect r = rowRect(i);
        if (r.bottom() > c.bottom() - 64)
            break;
        const bool on = _chosen.count(QString::number(_candidates[i].chat().id())) > 0;
        const QRectF box(r.left() + 4, r.center().y() - 10, 20, 20);
        p.setPen(QPen(on ? skin.accent : skin.subtext, 2));
        p.setBrush(on ? skin.accent : Qt::transparent);
        p.drawRoundedRect(box, 5, 5);
        if (on)
            paintIcon(p, Icons::check, box, 16, onAccentFill(skin));
        p.setPen(skin.text);
        p.drawText(QRect(r.left() + 36, r.top(), r.width() - 40, r.height()), Qt::AlignVCenter,
                   summaryTitleOf(_candidates[i]));
    }
    const QString labels[] = {s.commonDelete(), s.commonCancel(), s.commonSave()};
    for (int i = _exists ? 0 : 1; i < 3; ++i) {
        const QRect b = buttonRect(i);
        if (i == 2) {
            p.setPen(Qt::NoPen);
            p.setBrush(skin.accent);
            p.drawRoundedRect(b, 20, 20);
            p.setPen(onAccentFill(skin));
        } else {
            p.setPen(i == 0 ? QColor::fromRgba(0xFFE05252) : skin.text);
        }
        p.setFont(sizedFont(font(), 14, 600, 0));
        p.drawText(b, Qt::AlignCenter, labels[i]);
    }
}

void ChatFolderChoice::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (!card().contains(at))
        return answer(std::nullopt);
    for (int i = _exists ? 0 : 1; i < 3; ++i)
        if (buttonRect(i).contains(at))
            return answer(i == 0 ? std::optional<bool>(false)
                                 : i == 2 ? std::optional<bool>(true) : std::optional<bool>());
    for (int i = 0; i < int(_candidates.size()); ++i)
        if (rowRect(i).contains(at))
            return toggle(_candidates[i].chat().id());
}

}  // namespace kestu
