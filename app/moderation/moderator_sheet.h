// Staff quick actions on what they are looking at: a sheet of actions on a
// post, a person and a chat or channel, each sent as one moderation request
// with a length and a reason asked where the action needs them.
//
//     if (isModerator())
//         runLogged(showModeratorSheet(view, chatId, senderId), u"moderator sheet"_s);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

class QWidget;

namespace kestu {

// Whether the signed-in user is staff (the session's admin flag, now).
bool isModerator();

// One row of the sheet: what it sends and how it looks.
struct ModeratorRow {
    enum class Ask { nothing, reason, lengthAndReason };
    QString action;  // the request's action word
    std::uint64_t id = 0;
    Ask ask = Ask::nothing;
    bool offersForever = false;  // the length choice offers "Forever" (0 hours)
    bool danger = false;
};

// The rows shown for these ids, in order: the post's, the person's four, the
// chat's two. An id of 0 counts as absent.
std::vector<ModeratorRow> moderatorRows(std::optional<std::uint64_t> chatId, std::optional<std::uint64_t> userId,
                                        std::optional<std::uint64_t> postId);

// The lengths offered for a pause or block, in hours; 0 means for ever.
std::vector<std::uint32_t> moderatorLengths(bool offersForever);

// Shows the sheet over `context`'s window; completes when the sheet closes.
// A tapped row runs on after that and tells its outcome in a snack bar.
QCoro::Task<void> showModeratorSheet(QWidget* context, std::optional<std::uint64_t> chatId,
                                     std::optional<std::uint64_t> userId,
                                     std::optional<std::uint64_t> postId = {});

// The sheet or the length dialog open over `window`, if any. The sheet's rows
// are named "row 0", "row 1", …; the dialog's choices "choice 0", ….
QWidget* openModeratorSheetOf(QWidget* window);
QWidget* openModeratorLengthOf(QWidget* window);

}  // namespace kestu
