// A signed-in session against the fake server, which keeps app data like the
// real one (the latest value per app and key, stamped in server seconds) and
// stores uploads; the theme state goes back to its start after every test.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QDateTime>

#include "app/apps/app_storage.h"
#include "app/media/media_cache.h"
#include "app/protocol/wire.h"
#include "app/theme/theme.h"
#include "app/themes/active_theme.h"
#include "app/themes/theme_backgrounds.h"
#include "kestu.pb.h"
#include "tests/support/qt_print.h"
#include "tests/support/session_fixture.h"
#include "tests/support/singletons.h"

namespace kestu::tests {

[[maybe_unused]] inline const bool registeredThemeResets =
    registerSingletonReset(ResetLayer::widgets, [] { resetActiveTheme(); });

class ThemeFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        setAppStorageRoots(folder.file(QStringLiteral("docs")), folder.file(QStringLiteral("tmp")));
        skinNotifier().setTransitionDuration(0);
        resetActiveTheme();
        serverNow = QDateTime::currentSecsSinceEpoch() + 5;
        server.on(Envelope::kAppDataPut, [this](const Envelope& request) -> std::optional<Envelope> {
            const auto& put = request.app_data_put();
            appData[{put.app(), put.key()}] = {put.value(), serverNow};
            return std::nullopt;
        });
        server.on(Envelope::kAppDataQuery, [this](const Envelope& request) -> std::optional<Envelope> {
            if (holdQueries) {
                heldQueries.push_back(request);
                return std::nullopt;
            }
            return listOf(request.app_data_query().app());
        });
        server.onHttp("POST", "/upload", [this](const HttpRequest& request) {
            Attachment attachment;
            attachment.set_id(++lastUpload);
            attachment.set_size(std::uint64_t(request.body.size()));
            attachment.set_mime_type("image/webp");
            uploads.push_back(request);
            media[lastUpload] = request.body;
            return HttpResponse{200, {}, wire::encode(attachment)};
        });
        signIn({{anna, QStringLiteral("tok-anna")}});
    }

    void TearDown() override
    {
        setMediaCache(nullptr);
        setAppStorageRoots({}, {});
        SessionFixture::TearDown();
    }

    Envelope listOf(const std::string& app) const
    {
        Envelope reply;
        auto* list = reply.mutable_app_data_list();
        for (const auto& [key, entry] : appData) {
            if (key.first != app)
                continue;
            auto* e = list->add_entries();
            e->set_app(key.first);
            e->set_key(key.second);
            e->set_value(entry.first);
            e->set_updated_at(entry.second);
        }
        return reply;
    }

    // Answers the held queries with what the server holds now.
    void releaseQueries()
    {
        auto held = std::exchange(heldQueries, {});
        for (const auto& request : held)
            server.reply(request, listOf(request.app_data_query().app()));
    }

    // Serves the uploaded or given bytes at "/media/<id>".
    void serveMedia(std::uint64_t id, QByteArray bytes)
    {
        media[id] = std::move(bytes);
        server.onHttp("GET", "/media/" + QByteArray::number(qulonglong(id)),
                      [this, id](const HttpRequest&) { return HttpResponse{200, {}, media[id]}; });
    }

    // The server's "custom" list of the app "themes", as another device wrote it.
    void serverThemes(const QList<ThemeSpec>& specs, std::uint64_t stamp)
    {
        auto list = nlohmann::json::array();
        for (const ThemeSpec& spec : specs)
            list.push_back(spec.toJson().dump());
        appData[{"themes", "custom"}] = {list.dump(), stamp};
    }

    // Requests for pictures, as against the session's own requests.
    std::size_t mediaRequests() const
    {
        std::size_t n = 0;
        for (const auto& request : server.httpRequests())
            n += request.pathOnly().startsWith("/media/") ? 1 : 0;
        return n;
    }

    std::size_t putCount() const { return server.received(Envelope::kAppDataPut).size(); }

    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::uint64_t>> appData;
    std::uint64_t serverNow = 0;
    bool holdQueries = false;
    std::vector<Envelope> heldQueries;
    std::uint64_t lastUpload = 500;
    std::vector<HttpRequest> uploads;
    std::map<std::uint64_t, QByteArray> media;
};

inline ThemeSpec customSpec(const QString& name, std::optional<QString> background = std::nullopt)
{
    ThemeSpec spec = KestuSkin::darkSpec().copyWith({.name = name, .accent = 0xFFAA3355});
    spec.builtIn = false;
    spec.backgroundImage = std::move(background);
    return spec;
}

inline QStringList namesOf(const QList<ThemeSpec>& specs)
{
    QStringList names;
    for (const ThemeSpec& spec : specs)
        names << spec.name;
    return names;
}

}  // namespace kestu::tests
