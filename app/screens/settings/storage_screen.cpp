/*
 * Shows how much room the media cache and the installed apps take up, and lets the user clear
 * them, choose how long media is kept and move the cache folder. The rows are built at once from
 * what is known, and the first show starts a measure that runs through coroutines and fills in the
 * sizes. Rows, labels, buttons and sizes are matched by index, so the bucket and app lists keep
 * their order and length for the life of the screen. Clearing, a new keep period and a folder move
 * end in a fresh measure, which replaces the shown numbers in one go. The coroutines hold a
 * QPointer to the screen and look at it after waiting, because the screen may be closed meanwhile.
 */
#include "app/screens/settings/storage_screen.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/storage/app_storage.h"
#include "app/apps/installed_apps.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/screens/settings/settings_rows.h"
#include "app/widgets/confirm_card.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/themed_dropdown.h"
#include "app/widgets/toast.h"
#include "platform/file_actions.h"

namespace kestu {

namespace {

constexpr Icon storageIconPicture{0xe3f4};
constexpr Icon storageIconFilm{0xe02c};
constexpr Icon storageIconMic{0xe029};
constexpr Icon storageIconDocument{0xe873};
constexpr Icon storageIconTiles{0xe5c3};
constexpr Icon storageIconClock{0xe8b5};
constexpr Icon storageIconFolder{0xe2c7};
constexpr Icon storageIconApp{0xe5c3};
constexpr QColor storageDanger{0xE5, 0x39, 0x35};

// Asks for the skin's accent colour on each paint, so the icon holds no colour of its own.
class StorageIcon final : public QWidget {
public:
    StorageIcon(Icon icon, QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, _icon, QRectF(rect()), 22, skinOf(this).accent);
    }

private:
    Icon _icon;
};

// A row: icon, title over a detail line, and a trailing control.
QWidget* storageRow(Icon icon, const QString& title, QLabel** detail, QWidget* trailing)
{
    // The row starts without a parent; the panel or layout it is put into takes it over. Adding
    // `trailing` to the line makes it a child of the row, so callers can create it with a null
    // parent. Pass a null `detail` for a row with a title only, as the keep period does.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(12);
    line->addWidget(new StorageIcon(icon, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(title, row);
    texts->addWidget(name);
    if (detail) {
        *detail = new QLabel(row);
        (*detail)->setWordWrap(true);
        // The subtext colour is copied into the label's palette here and doesn't follow the skin
        // afterwards; build() runs again on a skin change and makes new labels.
        QPalette palette = (*detail)->palette();
        palette.setColor(QPalette::WindowText, skinOf(row).subtext);
        (*detail)->setPalette(palette);
        texts->addWidget(*detail);
    }
    // The texts take all the spare width, which keeps the trailing control at the right edge.
    line->addLayout(texts, 1);
    if (trailing)
        line->addWidget(trailing);
    return row;
}

QLabel* storageNote(const QString& text)
{
    auto* note = new QLabel(text);
    note->setWordWrap(true);
    note->setContentsMargins(16, 4, 16, 12);
    QFont font = note->font();
    font.setPixelSize(textPx(12));
    note->setFont(font);
    return note;
}

}  // namespace

std::vector<StorageBucket> storageBuckets()
{
    // The labels are looked up on each call, so a fresh call gives the current language. The order
    // is fixed: the position here is the index used for the icons, the sizes and clearBucket().
    // Pictures cover two cache categories, which are measured as one sum and cleared together.
    const AppLocalizations& s = appStrings();
    return {
        {s.storagePictures(), {MediaCategory::image, MediaCategory::thumb}},
        {s.storageVideos(), {MediaCategory::video}},
        {s.commonAudio(), {MediaCategory::audio}},
        {s.storageDocuments(), {MediaCategory::document}},
        {s.storageAppsOther(), {MediaCategory::file}},
    };
}

QString storageSizeText(std::optional<std::int64_t> bytes)
{
    // No value means not measured yet, which is different from a measured 0: the first reads as
    // measuring, the second as empty.
    if (!bytes)
        return appStrings().storageMeasuring();
    if (*bytes == 0)
        return appStrings().storageEmpty();
    return humanSize(*bytes);
}

std::function<std::vector<StorageApp>()>& storageInstalledApps()
{
    // Every installed app and module, as the installed set holds them.
    static std::function<std::vector<StorageApp>()> apps = [] {
        // The function is handed out by reference, so it can be replaced. A new one must be in
        // place before a screen is constructed, since the constructor takes its app list from it;
        // an empty function gives a screen without apps.
        std::vector<StorageApp> list;
        for (const MiniApp& app : InstalledApps::all())
            list.push_back({app.id, nameOf(app), app.icon});
        return list;
    };
    return apps;
}

StorageScreen::StorageScreen(QWidget* parent)
    : QWidget(parent)
    , _buckets(storageBuckets())
    , _sizes(_buckets.size())
{
    if (storageInstalledApps())
        _apps = storageInstalledApps()();
    // The new entries hold no value, so the app rows read as measuring until the first measure is
    // done.
    _appSizes.resize(_apps.size());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(_scroll);
    // The rows are made again in a new language or skin; what was measured stays.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &StorageScreen::build);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, &StorageScreen::build);
    build();
}

void StorageScreen::build()
{
    const AppLocalizations& s = appStrings();
    // Named in the current language; `_buckets` stays as it is, a measure
    // may be walking it.
    const std::vector<StorageBucket> named = storageBuckets();
    // The apps keep their places (a measure may be under way) and take
    // their names in the current language.
    if (storageInstalledApps()) {
        // Matched by id, and only names are taken over. An app that appeared since the screen was
        // constructed gets no row, and one that is gone keeps its row and its last name.
        for (const StorageApp& fresh : storageInstalledApps()())
            for (StorageApp& app : _apps)
                if (app.id == fresh.id)
                    app.name = fresh.name;
    }
    // These point into the old content, which is replaced below. They are filled again in index
    // order, and publish() relies on one entry per bucket and per app.
    _bucketLabels.clear();
    _bucketClears.clear();
    _appLabels.clear();
    _appClears.clear();
    auto* column = new QWidget;
    auto* body = new QVBoxLayout(column);
    body->setContentsMargins(12, 12, 12, 24);
    body->setSpacing(6);

    // Media cache, one row per section.
    body->addWidget(new SectionLabel(s.storageMediaCache()));
    auto* cache = new SettingsPanel;
    // One icon per bucket, in the order of storageBuckets(); a new bucket needs its icon at the
    // same place here.
    const Icon icons[] = {storageIconPicture, storageIconFilm, storageIconMic, storageIconDocument, storageIconTiles};
    for (std::size_t i = 0; i < _buckets.size(); ++i) {
        auto* clear = new LabelButton(s.commonClear(), 14, 600, QSize(56, 32), 10, nullptr);
        clear->setObjectName(QStringLiteral("clear ") + QString::number(i));
        clear->setOnTap([this, i] { runLogged(clearBucket(int(i)), QStringLiteral("storage clear")); });
        QLabel* detail = nullptr;
        cache->addRow(storageRow(icons[i], named[i].label, &detail, clear));
        _bucketLabels.push_back(detail);
        _bucketClears.push_back(clear);
    }
    body->addWidget(cache);
    body->addWidget(storageNote(s.storageSafeToClear()));

    // Keep period.
    const QList<DropdownItem> choices{{QVariant(qint64(3)), s.storageKeep3Days()},
                                      {QVariant(qint64(7)), s.storageKeepWeek()},
                                      {QVariant(qint64(30)), s.storageKeepMonth()},
                                      {QVariant(qint64(0)), s.storageKeepForever()}};
    const qint64 stored = appSettings().value().keepMediaDays;
    // A stored period that isn't among the choices is shown as a week: 14 would show as 7. Only
    // the dropdown is affected; the setting keeps its value until the user picks something.
    const qint64 current = (stored == 3 || stored == 7 || stored == 30 || stored == 0) ? stored : 7;
    auto* keep = themedDropdown(
        choices,
        [this](const QVariant& value) {
            runLogged(chooseKeepDays(value.toLongLong()), QStringLiteral("storage keep period"));
        },
        QVariant(current));
    keep->setObjectName(QStringLiteral("keep period"));
    body->addWidget(new SettingsPanel({storageRow(storageIconClock, s.storageKeepMedia(), nullptr, keep)}));
    body->addWidget(storageNote(s.storageKeepMediaNote()));

    // Cache folder.
    body->addWidget(new SectionLabel(s.storageCacheFolder()));
    _change = new LabelButton(s.storageCacheChange(), 14, 600, QSize(56, 32), 10, nullptr);
    _change->setObjectName(QStringLiteral("change folder"));
    _change->setOnTap([this] { runLogged(pickCacheDir(), QStringLiteral("storage move")); });
    QLabel* folderText = nullptr;
    // The title is left empty because the folder itself is the text, written to the detail line by
    // publish().
    auto* folderRow = storageRow(storageIconFolder, QString(), &folderText, _change);
    _locationLabel = folderText;
    body->addWidget(new SettingsPanel({folderRow}));
    body->addWidget(storageNote(s.storageCacheFolderNote()));

    // Installed mini-apps.
    if (!_apps.empty()) {
        body->addWidget(new SectionLabel(s.storageInApp()));
        auto* apps = new SettingsPanel;
        for (std::size_t i = 0; i < _apps.size(); ++i) {
            auto* clear = new IconButton(Icons::deleteOutline, 32, nullptr);
            clear->setObjectName(QStringLiteral("clear app ") + _apps[i].id);
            clear->setToolTip(s.storageClearAppTitle(_apps[i].name));
            // Faint while there is nothing to clear, like the text buttons above.
            clear->setTint([clear](const KestuSkin& skin) { return clear->isEnabled() ? skin.accent : skin.subtext; });
            clear->setOnTap([this, i] {
                // The coroutine lambda captures nothing and takes the screen and the app as
                // parameters. Parameters are copied into the coroutine's frame, while captures
                // live in the lambda object, which is gone after this statement although the
                // coroutine is still waiting. The app is a copy too, so a rebuild during the
                // question doesn't matter.
                runLogged(
                    [](QPointer<StorageScreen> self, StorageApp app) -> QCoro::Task<void> {
                        const AppLocalizations& t = appStrings();
                        auto asking = self->confirm(t.storageClearAppTitle(app.name), t.storageClearAppBody(app.name));
                        const bool yes = co_await asking;
                        if (!yes || !self)
                            co_return;
                        auto clearing = AppStorage(app.id).clear();
                        co_await clearing;
                        if (!self)
                            co_return;
                        auto measuring = self->measure();
                        co_await measuring;
                    }(QPointer<StorageScreen>(this), _apps[i]),
                    QStringLiteral("storage clear app"));
            });
            QLabel* detail = nullptr;
            apps->addRow(storageRow(_apps[i].icon.isNull() ? storageIconApp : _apps[i].icon, _apps[i].name, &detail, clear));
            _appLabels.push_back(detail);
            _appClears.push_back(clear);
        }
        body->addWidget(apps);
        body->addWidget(storageNote(s.storageAppData()));
    }
    body->addStretch(1);
    replaceScrollContent(_scroll, column);
    // The new labels have no text yet; this puts the sizes already measured, the folder and the
    // button states back on them.
    publish();
}

void StorageScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show measures. Showing the screen again keeps the numbers it has.
    if (!_started) {
        _started = true;
        runLogged(measure(), QStringLiteral("storage measure"));
    }
}

QString StorageScreen::bucketText(int bucket) const { return storageSizeText(_sizes.at(std::size_t(bucket))); }

bool StorageScreen::bucketClearable(int bucket) const
{
    // False both before the first measure and for a measured 0, so a clear button works only once
    // there is something known to clear.
    const auto& size = _sizes.at(std::size_t(bucket));
    return size && *size > 0;
}

QString StorageScreen::appText(int app) const { return storageSizeText(_appSizes.at(std::size_t(app))); }

bool StorageScreen::appClearable(int app) const
{
    const auto& size = _appSizes.at(std::size_t(app));
    return size && *size > 0;
}

QString StorageScreen::locationText() const
{
    // A move under way hides the folder, even one already known.
    if (_moving)
        return appStrings().storageCacheMoving();
    return _location.value_or(appStrings().storageMeasuring());
}

void StorageScreen::publish()
{
    const KestuSkin& skin = skinOf(this);
    for (std::size_t i = 0; i < _buckets.size(); ++i) {
        _bucketLabels[i]->setText(bucketText(int(i)));
        _bucketClears[i]->setEnabled(bucketClearable(int(i)));
        _bucketClears[i]->setColor(bucketClearable(int(i)) ? skin.accent : skin.subtext);
    }
    for (std::size_t i = 0; i < _apps.size(); ++i) {
        _appLabels[i]->setText(appText(int(i)));
        _appClears[i]->setEnabled(appClearable(int(i)));
        // The tint is chosen by a callback that looks at isEnabled(), so the button is repainted
        // here instead of being given a colour.
        _appClears[i]->update();
    }
    _locationLabel->setText(locationText());
    _change->setEnabled(!_moving);
    _change->setColor(_moving ? skin.subtext : skin.accent);
}

QCoro::Task<void> StorageScreen::measure()
{
    QPointer<StorageScreen> self(this);
    // Each run takes a number, and only the latest may publish. If run 1 is still waiting when a
    // clear starts run 2, run 1 finds 1 != 2 at the end and drops its sizes, which may date from
    // before the clear.
    const std::uint64_t generation = ++_generation;
    // Collected apart from `_sizes`, so the rows keep their earlier numbers until the whole run is
    // done.
    std::vector<std::optional<std::int64_t>> sizes;
    for (const StorageBucket& bucket : _buckets) {
        std::int64_t total = 0;
        for (MediaCategory category : bucket.categories) {
            // A category that can't be measured adds 0 and the run goes on: if the thumbnails
            // fail, the pictures row shows the images alone.
            try {
                auto measuring = mediaCache().categorySize(category);
                total += co_await measuring;
            } catch (...) {
            }
            // Must come before the loops move on, since they walk a member of the screen across
            // the wait.
            if (!self)
                co_return;
        }
        sizes.push_back(total);
    }
    std::vector<std::optional<std::int64_t>> appSizes;
    for (const StorageApp& app : _apps) {
        std::int64_t bytes = 0;
        try {
            auto measuring = AppStorage(app.id).bytesUsed();
            bytes = co_await measuring;
        } catch (...) {
        }
        if (!self)
            co_return;
        appSizes.push_back(bytes);
    }
    if (generation != _generation)
        co_return;
    _sizes = std::move(sizes);
    _appSizes = std::move(appSizes);
    _location = mediaCache().location();
    _measured = true;
    publish();
    // Sent after the rows are up to date, and not sent by a run that was overtaken or whose screen
    // is gone.
    Q_EMIT remeasured();
}

QCoro::Task<bool> StorageScreen::confirm(QString title, QString body)
{
    // The screen isn't touched after the wait, so the answer can arrive once it is gone; callers
    // check their own pointer before going on.
    const KestuSkin& skin = skinOf(this);
    auto asking = askConfirmCard(window(), {QStringLiteral("storage confirm"), title, body, appStrings().commonClear(),
                                            QStringLiteral("clear"), storageDanger, skin.accent});
    co_return co_await asking;
}

QCoro::Task<void> StorageScreen::clearBucket(int bucket, bool confirmed)
{
    QPointer<StorageScreen> self(this);
    // A copy, so the categories stay valid across the waits even if the screen goes away.
    const StorageBucket chosen = _buckets.at(std::size_t(bucket));
    if (!confirmed) {
        const AppLocalizations& s = appStrings();
        // The label comes from a fresh list because `_buckets` keeps the names of the language the
        // screen was constructed in.
        auto asking = confirm(s.storageClearBucketTitle(storageBuckets().at(std::size_t(bucket)).label),
                             s.storageClearBucketBody());
        const bool yes = co_await asking;
        if (!yes || !self)
            co_return;
    }
    QString failure;
    for (MediaCategory category : chosen.categories) {
        try {
            auto clearing = mediaCache().clearCategory(category);
            co_await clearing;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
            // The first failure ends the clearing: if the images fail, the thumbnails are not
            // tried.
            break;
        }
        if (!self)
            co_return;
    }
    // Needed besides the check in the loop, which the break on failure jumps over.
    if (!self)
        co_return;
    // A failed clear may have removed part: the sizes shown must not lie.
    if (!failure.isEmpty())
        showAppToast(failure);
    auto measuring = measure();
    co_await measuring;
}

QCoro::Task<void> StorageScreen::chooseKeepDays(std::int64_t days)
{
    QPointer<StorageScreen> self(this);
    // Stored before the sweep, so the choice holds even if the sweep fails or the screen is closed
    // during it.
    appSettings().setKeepMediaDays(days);
    try {
        auto sweeping = mediaCache().sweep(days);
        co_await sweeping;
    } catch (const std::exception& e) {
        if (self)
            showAppToast(QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    auto measuring = measure();
    co_await measuring;
}

QCoro::Task<void> StorageScreen::pickCacheDir()
{
    QPointer<StorageScreen> self(this);
    // The dialog's answer comes back directly, without co_await. The screen is still checked
    // afterwards, and a cancelled dialog, which gives no path, changes nothing.
    const platform::DialogChoice choice = platform::fileActions().askFolder(this, mediaCache().root());
    if (!choice.path || !self)
        co_return;
    // Published before the move starts, so the folder line says so and the change button is off
    // until it ends.
    _moving = true;
    publish();
    try {
        auto moving = mediaCache().moveTo(*choice.path);
        co_await moving;
    } catch (const std::exception& e) {
        if (self)
            showAppToast(QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // Reached after a failed move as well, since the error is caught above; otherwise the button
    // would stay off. The measure that follows asks the cache for its location again, so the line
    // shows the folder really in use.
    _moving = false;
    publish();
    auto measuring = measure();
    co_await measuring;
}

}  // namespace kestu
