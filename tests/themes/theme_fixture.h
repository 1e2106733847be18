// A signed-in session against the fake server, which keeps app data like the
// real one (tests/support/app_data_fixture.h) and stores uploads; the theme
// state goes back to its start after every test.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QDateTime>

#include "app/storage/app_storage.h"
#include "app/media/media_cache.h"
#include "app/protocol/wire.h"
#include "app/theme/theme.h"
#include "app/themes/active_theme.h"
#include "app/themes/theme_backgrounds.h"
#include "kestu.pb.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/singletons.h"

namespace kestu::tests {

[[maybe_unused]] inline const bool registeredThemeResets =
    registerSingletonReset(ResetLayer::widgets, [] { resetActiveTheme(); });

class ThemeFixture : public AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        skinNotifier().setTransitionDuration(0);
        resetActiveTheme();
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
        AppDataFixture::TearDown();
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
