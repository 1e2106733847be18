// Topic tags: the display name of a tag from its slug, and the server's list
// of tags fetched once per run.
#pragma once

#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "kestu_post.pb.h"

namespace kestu {

class ApiService;

// The name of `slug` in the interface language `languageCode` ("ru", "ar",
// "zh" ...); English where the language has none; an unknown slug as it is.
QString tagName(const QString& languageCode, const QString& slug);
// The slugs of the table, in its order.
const std::vector<const char*>& tagSlugs();

class TagVocabulary {
public:
    // The list of the run once fetched; callers meanwhile share one request.
    // A failure gives an empty list and is not kept, so the next call asks again.
    static QCoro::Task<std::vector<Tag>> load(ApiService& api);
    static void reset();

private:
    static std::optional<std::vector<Tag>>& cached();
    static std::optional<Future<std::vector<Tag>>>& inFlight();
};

}  // namespace kestu
