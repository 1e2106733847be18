// The people the signed-in user has blocked: each can be unblocked, or
// shown or hidden from the user, at once on screen; a refused change loads
// the server's list again.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_moderation.pb.h"

class QScrollArea;

namespace kestu {

class Pressable;
class SwitchRow;

class BlockedScreen : public QWidget {
    Q_OBJECT
public:
    explicit BlockedScreen(QWidget* parent = nullptr);

    // None while the first load runs.
    const std::optional<std::vector<BlockedUser>>& list() const { return _list; }
    // The failed load's text in the current language, or empty.
    QString errorText() const;
    // What stands in the middle of the page instead of a list (the error,
    // the empty text), or empty when a list or the spinner is shown.
    QString shownText() const;
    bool loading() const { return _loading; }

    Pressable* unblockButtonOf(std::uint64_t userId) const;
    SwitchRow* hideMeSwitchOf(std::uint64_t userId) const;

private:
    void load();
    QCoro::Task<void> loadNow();
    QCoro::Task<void> unblock(BlockedUser entry);
    QCoro::Task<void> setHideMe(BlockedUser entry, bool hideMe);
    void rebuild();

    QScrollArea* _scroll;
    std::optional<std::vector<BlockedUser>> _list;
    std::exception_ptr _error;
    bool _loading = false;
    std::uint64_t _loadGeneration = 0;
};

}  // namespace kestu
