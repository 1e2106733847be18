// A browser that opens nothing: it writes down every address it is asked to
// open and answers as the test says. Put in place for one test; the reset
// after each test puts the system's launcher back.
#pragma once

#include <memory>

#include <QtCore/QList>
#include <QtCore/QUrl>

#include "platform/url_launcher.h"

namespace kestu::tests {

struct LaunchRecord {
    QList<QUrl> opened;
    bool succeeds = true;  // what the next launches answer
};

class RecordingUrlLauncher final : public platform::UrlLauncher {
public:
    explicit RecordingUrlLauncher(std::shared_ptr<LaunchRecord> record)
        : _record(std::move(record))
    {
    }
    bool open(const QUrl& url) override
    {
        _record->opened.append(url);
        return _record->succeeds;
    }

private:
    std::shared_ptr<LaunchRecord> _record;
};

// Puts a recording launcher in place and gives its record.
inline std::shared_ptr<LaunchRecord> recordLaunches(bool succeeds = true)
{
    auto record = std::make_shared<LaunchRecord>();
    record->succeeds = succeeds;
    platform::setUrlLauncher(std::make_unique<RecordingUrlLauncher>(record));
    return record;
}

}  // namespace kestu::tests
