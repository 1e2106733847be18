/*
 * Carries a finished publication through to the server without its page. `_finishPublish` waits
 * for the connection, runs the job, and repeats it after failures that another try might cure,
 * checking around the waits that the session still belongs to the same account. The draft is
 * removed after success and archived otherwise; toasts are shown while the account is unchanged.
 */
#include "app/studio/studio_publish.h"

#include <typeinfo>

#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/feed/publish_post.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/studio/studio_draft.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// Rethrowing is how the stored exception's type is found. The pointer must not be null, which the
// caller checks first.
QString studioFailureName(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const StudioAdultMedia&) {
        return QStringLiteral("AdultMedia");
    } catch (const PublicationRequestFailed&) {
        return QStringLiteral("PublicationRequestFailed");
    } catch (const AccountChanged&) {
        return QStringLiteral("AccountChanged");
    } catch (const StudioOffline&) {
        return QStringLiteral("Offline");
    } catch (const std::exception& other) {
        return QString::fromUtf8(typeid(other).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

QCoro::Task<bool> settleStudioDraft(Future<bool> job)
{
    co_return co_await job;
}

}  // namespace

// `texts` is held by reference and read after waits, so it must live until the task ends;
// `publish` is moved into the coroutine and needs no such care.
QCoro::Task<std::optional<StudioPublished>> _finishPublish(StudioPublish publish, const AppLocalizations& texts)
{
    // A publication without a token never matches, so it ends at once with no toast and its draft
    // untouched.
    const auto sameAccount = [&publish] { return publish.token && session().token() == publish.token; };
    if (!sameAccount())
        co_return std::nullopt;
    const bool russian = texts.localeName().startsWith(QLatin1String("ru"));
    const QString failureText = publish.failureText;
    const QString adultText = texts.publishAdultMedia();
    showAppToast(texts.createPublishing());

    std::exception_ptr last;
    bool adult = false;
    QString tooLargeText;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!sameAccount())
            break;
        try {
            auto connecting = session().api().awaitConnected(kStudioConnectWaitMs);
            // Thrown inside the try, so being offline uses up one attempt and is retried like
            // other passing failures. Three offline tries last up to 3 + 2 + 3 + 4 + 3 = 15
            // seconds.
            if (!co_await connecting)
                throw StudioOffline();
            if (!sameAccount())
                break;
            auto running = publish.job();
            StudioPublished result = co_await running;
            if (publish.draft) {
                // The work is already out. A removal error is logged here because reaching the
                // outer handlers would run the job again and publish twice.
                try {
                    auto removing = settleStudioDraft(publish.draft->remove());
                    co_await removing;
                } catch (const std::exception& failure) {
                    dlog(QStringLiteral("studio could not remove the published draft: ") +
                         QString::fromUtf8(failure.what()));
                }
            }
            if (sameAccount()) {
                // A story brings no post and gets the plain success toast.
                if (result.post && result.post->is_public() && result.post->feed_filtered())
                    showAppToast(russian ? QStringLiteral("Автоматический фильтр исключил пост из общей ленты")
                                         : QStringLiteral("The automatic filter excluded this post from the public feed"));
                else
                    showAppToast(texts.publishDone());
            }
            co_return result;
        } catch (const StudioAdultMedia&) {
            last = std::current_exception();
            adult = true;
            break;
        } catch (const PostVideoTooLarge& tooLarge) {
            // Another try would compress to the same size again.
            last = std::current_exception();
            tooLargeText = texts.uploadVideoTooLarge(humanSize(tooLarge.size()), humanSize(tooLarge.limit()));
            break;
        } catch (const PublicationRequestFailed&) {
            last = std::current_exception();
            break;
        } catch (...) {
            last = std::current_exception();
        }
        if (attempt < 2) {
            // Waits 2000 ms after the first failure and 4000 ms after the second; the third goes
            // straight on to the draft.
            auto waiting = sleepFor(kStudioRetryWaitsMs[attempt]);
            co_await waiting;
        }
    }
    // With no failure stored, the loop can only have ended because the account changed.
    dlog(QStringLiteral("studio publish failed: ") +
         (last ? studioFailureName(last) : QStringLiteral("AccountChanged")));
    // Also reached after an account change: the draft is still archived, just without a toast.
    // When archiving succeeds its toast stands in for the reason, so the texts further down appear
    // when there is no draft or archiving failed.
    if (publish.draft) {
        try {
            auto archiving = settleStudioDraft(publish.draft->archive());
            co_await archiving;
            if (sameAccount())
                showAppToast(russian ? QStringLiteral("Публикация сохранена в черновиках архива")
                                     : QStringLiteral("Publication saved to archive drafts"));
            co_return std::nullopt;
        } catch (const std::exception& failure) {
            dlog(QStringLiteral("studio archive failed: ") + QString::fromUtf8(failure.what()));
        }
    }
    if (sameAccount())
        showAppToast(adult ? adultText : !tooLargeText.isEmpty() ? tooLargeText : failureText);
    co_return std::nullopt;
}

}  // namespace kestu
