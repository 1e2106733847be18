// The storage page: how much the media cache takes per section, clearing a
// section, how long unopened media are kept, moving the cache folder, and
// the space of installed mini-apps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/media/media_cache.h"
#include "app/widgets/icons.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class IconButton;
class LabelButton;
class ThemedDropdown;

struct StorageBucket {
    QString label;
    std::vector<MediaCategory> categories;
};
// Pictures (with thumbnails), videos, audio, documents, apps & other.
std::vector<StorageBucket> storageBuckets();
// "measuring…" before a measurement, "empty" for 0, else the size.
QString storageSizeText(std::optional<std::int64_t> bytes);

// An installed mini-app with stored data.
struct StorageApp {
    QString id;
    QString name;
    Icon icon;
};
// The installed mini-apps and modules, in catalogue order; tests and scenes
// may put their own list here.
std::function<std::vector<StorageApp>()>& storageInstalledApps();

class StorageScreen : public QWidget {
    Q_OBJECT
public:
    explicit StorageScreen(QWidget* parent = nullptr);

    // What the rows show, for tests and scenes.
    QString bucketText(int bucket) const;
    bool bucketClearable(int bucket) const;
    QString appText(int app) const;
    bool appClearable(int app) const;
    QString locationText() const;
    bool moving() const { return _moving; }
    bool measured() const { return _measured; }

    // The page's actions (the rows call them; a clear asks first).
    QCoro::Task<void> measure();
    QCoro::Task<void> clearBucket(int bucket, bool confirmed = false);
    QCoro::Task<void> chooseKeepDays(std::int64_t days);
    QCoro::Task<void> pickCacheDir();

Q_SIGNALS:
    void remeasured();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void publish();
    QCoro::Task<bool> confirm(QString title, QString body);

    std::vector<StorageBucket> _buckets;
    std::vector<std::optional<std::int64_t>> _sizes;
    std::vector<StorageApp> _apps;
    std::vector<std::optional<std::int64_t>> _appSizes;
    std::optional<QString> _location;
    bool _moving = false;
    bool _measured = false;
    bool _started = false;
    std::uint64_t _generation = 0;

    std::vector<QLabel*> _bucketLabels;
    std::vector<LabelButton*> _bucketClears;
    std::vector<QLabel*> _appLabels;
    std::vector<IconButton*> _appClears;
    QScrollArea* _scroll = nullptr;
    QLabel* _locationLabel = nullptr;
    LabelButton* _change = nullptr;
};

}  // namespace kestu
