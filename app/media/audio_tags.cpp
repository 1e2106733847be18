#include "app/media/audio_tags.h"

#include <cmath>

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <QCoro/QCoroProcess>

#include <nlohmann/json.hpp>

namespace kestu {

namespace {

QString tagOf(const nlohmann::json& tags, const char* name)
{
    for (const auto& [key, value] : tags.items()) {
        if (QString::fromStdString(key).compare(QLatin1String(name), Qt::CaseInsensitive) == 0 && value.is_string())
            return QString::fromStdString(value.get<std::string>()).trimmed();
    }
    return {};
}

}  // namespace

QCoro::Task<std::optional<AudioTags>> readAudioTags(QByteArray bytes, QString fileName)
{
    Q_UNUSED(fileName);
    // The metadata reader runs as its own process, fed through a pipe, so a
    // large or broken file cannot stall or crash the UI thread.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (tool.isEmpty() || bytes.isEmpty())
        co_return std::nullopt;
    QProcess process;
    process.start(tool, {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-print_format"),
                         QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("pipe:0")});
    process.write(bytes);
    process.closeWriteChannel();
    auto finished = qCoro(process).waitForFinished(30'000);
    const bool done = co_await std::move(finished);
    if (!done || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    try {
        const auto json = nlohmann::json::parse(process.readAllStandardOutput().toStdString(), nullptr, true, false);
        const auto& format = json.at("format");
        AudioTags tags;
        if (format.contains("tags")) {
            tags.title = tagOf(format.at("tags"), "title");
            tags.artist = tagOf(format.at("tags"), "artist");
        }
        if (format.contains("duration") && format.at("duration").is_string()) {
            bool ok = false;
            const double seconds = QString::fromStdString(format.at("duration").get<std::string>()).toDouble(&ok);
            if (ok && seconds > 0)
                tags.durationMs = std::int64_t(std::llround(seconds * 1000));
        }
        co_return tags;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace kestu
