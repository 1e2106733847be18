// A scripted list of screens and windows for the screen picker: the sources
// it reports, what each thumbnail request answers, and a record of the
// requests with the fake clock's time.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QtCore/QBuffer>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include "app/core/clock.h"
#include "platform/screen_sources.h"

namespace kestu::tests {

struct FakeScreenSourceScript {
    std::vector<platform::ScreenSource> sources;
    // Listing fails with this text when set.
    QString listingError;
    // How long listing takes on the clock.
    std::int64_t listingMs = 0;
    // Per source id: the answers in order; the last one repeats. An answer
    // "!text" throws that text. Sources without a script answer a picture.
    std::map<QString, std::vector<QByteArray>> answers;
    // Every thumbnail request: the source id and the clock's time.
    std::vector<std::pair<QString, std::int64_t>> requests;
    QSize askedSize;

    static QByteArray picture(QColor colour, QSize size = {320, 180})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    int requestsFor(const QString& id) const
    {
        int n = 0;
        for (const auto& r : requests)
            n += r.first == id;
        return n;
    }
};

class FakeScreenSources final : public platform::ScreenSourceLister {
public:
    explicit FakeScreenSources(std::shared_ptr<FakeScreenSourceScript> script)
        : _script(std::move(script))
    {
    }
    QCoro::Task<std::vector<platform::ScreenSource>> sources(QSize thumbnailSize) override
    {
        _script->askedSize = thumbnailSize;
        if (_script->listingMs > 0) {
            auto listing = sleepFor(_script->listingMs);
            co_await listing;
        }
        if (!_script->listingError.isEmpty())
            throw std::runtime_error(_script->listingError.toStdString());
        // A copy: the task's promise takes what it is given by move.
        std::vector<platform::ScreenSource> listed = _script->sources;
        co_return listed;
    }
    QByteArray thumbnail(const QString& sourceId, QSize) override
    {
        const int index = _script->requestsFor(sourceId);
        _script->requests.emplace_back(sourceId, clock().nowMs());
        const auto found = _script->answers.find(sourceId);
        if (found == _script->answers.end() || found->second.empty())
            return FakeScreenSourceScript::picture(Qt::darkCyan);
        const QByteArray& answer = found->second[std::min<std::size_t>(index, found->second.size() - 1)];
        if (answer.startsWith('!'))
            throw std::runtime_error(answer.mid(1).toStdString());
        return answer;
    }

private:
    std::shared_ptr<FakeScreenSourceScript> _script;
};

}  // namespace kestu::tests
