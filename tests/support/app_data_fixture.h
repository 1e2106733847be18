// A signed-in session against the fake server, which keeps app data like the
// real one: the latest value per app and key, stamped in server seconds
// (`serverNow`). Queries can be held and answered later; the apps' folders
// live in the test's own folder.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QDateTime>

#include "app/storage/app_storage.h"
#include "kestu.pb.h"
#include "tests/support/session_fixture.h"

namespace kestu::tests {

class AppDataFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        setAppStorageRoots(folder.file(QStringLiteral("docs")), folder.file(QStringLiteral("tmp")));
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
    }

    void TearDown() override
    {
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

    std::size_t putCount() const { return server.received(Envelope::kAppDataPut).size(); }

    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::uint64_t>> appData;
    std::uint64_t serverNow = 0;
    bool holdQueries = false;
    std::vector<Envelope> heldQueries;
};

}  // namespace kestu::tests
