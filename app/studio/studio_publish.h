// A publication handed over by a closed studio page: the job runs after the
// page has gone, up to three tries, and its draft is removed once the work
// is out or archived when it is not.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "kestu_post.pb.h"

namespace kestu {

class AppLocalizations;
class StudioDraft;

// What a publication gives: the created or updated post, or a story.
struct StudioPublished {
    std::optional<Post> post;
    bool story = false;
};

// The server refused a story's media as explicit.
class StudioAdultMedia : public std::exception {
public:
    const char* what() const noexcept override { return "adult_media"; }
};

// The connection did not come up within the wait of a try.
class StudioOffline : public std::runtime_error {
public:
    StudioOffline()
        : std::runtime_error("Offline")
    {
    }
};

struct StudioPublish {
    // Holds copies of what it sends, never the page.
    std::function<QCoro::Task<StudioPublished>()> job;
    QString failureText;
    std::shared_ptr<StudioDraft> draft;
    // The session token at the hand-over: the account that publishes.
    std::optional<QString> token;
};

inline constexpr std::int64_t kStudioConnectWaitMs = 3000;
inline constexpr std::int64_t kStudioRetryWaitsMs[] = {2000, 4000};

// Runs the job (waits on the program's clock), shows its toasts and settles
// the draft; the result, or none when the work did not go out.
QCoro::Task<std::optional<StudioPublished>> _finishPublish(StudioPublish publish, const AppLocalizations& texts);

}  // namespace kestu
