// Who owns a shown medium: every media view hands it on, so that the
// gallery's actions forward with the right credit and report the right
// target.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QString>

namespace kestu {

struct MediaSource {
    std::uint64_t senderId = 0;
    QString senderName;
    std::uint64_t chatId = 0;  // 0 for post media
    std::optional<std::uint64_t> messageId;
    std::optional<std::uint64_t> postId;
    QString channel = QStringLiteral("chat");  // "chat", "feed" or "page"

    // The signed-in user sent it; false when nobody is signed in.
    bool mine() const;
};

}  // namespace kestu
