// Reporting something to the staff and blocking a person: the two routines
// bubbles, media, posts and pages call, with the sheets and the dialog they
// show over the window.
//
//     if (co_await showReportSheet(view, chatId, senderId, {.messageId = id}))
//         showAppToast(strings.bubbleReportedThanks());
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/protocol/moderation.h"

class QWidget;

namespace kestu {

struct ReportSheetOptions {
    std::optional<std::uint64_t> messageId{};
    std::optional<std::uint64_t> postId{};
    // The channel word sent with the report: "chat", "feed" or "page".
    QString via = QStringLiteral("chat");
    // The noun of what is reported; none: "message".
    std::optional<QString> what{};
};

// Walks the user through the reason, its kind, the under-18 question where
// the reason asks it, and optional details, then sends one report. True once
// the server answered; false when the user stopped at any step. A refused or
// failed request throws, for the caller to tell.
QCoro::Task<bool> showReportSheet(QWidget* context, std::uint64_t chatId, std::uint64_t targetUserId,
                                  ReportSheetOptions options = {});

// Asks whether to block `name` (with "also hide me", ticked at first), then
// blocks and remembers it. True when the block was sent; false on cancel. A
// failed request throws and nothing is remembered.
QCoro::Task<bool> confirmBlock(QWidget* context, std::uint64_t userId, QString name);

// The reasons of the first sheet, in order (labels in the current language).
struct ReportReasonRow {
    ReportChoice choice;
    QString label;
    bool hasKinds;
};
std::vector<ReportReasonRow> reportReasonRows();

// The report sheet or block dialog open over `window` now, if any. The sheet
// holds rows named "row 0", "row 1", … and "cancel"; the dialog "hide me",
// "cancel" and "block".
QWidget* openReportSheetOf(QWidget* window);
QWidget* openBlockDialogOf(QWidget* window);

}  // namespace kestu
