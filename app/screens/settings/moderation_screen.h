// What staff did about the signed-in user and their posts: one card per
// notice, and for a post hidden from the public feed a box to answer once.
// Every load marks the notices as seen.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_moderation.pb.h"

class QScrollArea;

namespace kestu {

class InsetField;
class Pressable;

// Whole hours from `now` until `restoresAt` (seconds since the epoch):
// 1 below one hour (also when already due), else rounded, halves away from 0.
int moderationHoursUntil(std::int64_t restoresAt, std::int64_t now);

// One notice: its kind's title and body, the user's answer once there is
// one, and the answer box where the notice takes one.
class NoticeCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAppealLimit = 800;

    NoticeCard(const ModerationNotice& notice, std::function<void()> reload, QWidget* parent = nullptr);

    std::uint64_t noticeId() const { return _notice.id(); }
    void setNotice(const ModerationNotice& notice);
    const ModerationNotice& notice() const { return _notice; }
    // The appeal box, when shown.
    InsetField* appealField() const { return _field; }
    Pressable* sendButton() const { return _send; }
    bool sending() const { return _sending; }
    // The sent line's own part ("restores in…" or "a person will look"),
    // empty until this card's answer has gone.
    QString sentText() const { return _sent; }
    QString titleText() const;

private:
    QCoro::Task<void> sendNow();
    void rebuild();

    ModerationNotice _notice;
    std::function<void()> _reload;
    // The answer being typed, kept across rebuilds.
    QString _typed;
    bool _sending = false;
    QString _sent;
    InsetField* _field = nullptr;
    Pressable* _send = nullptr;
};

class ModerationScreen : public QWidget {
    Q_OBJECT
public:
    explicit ModerationScreen(QWidget* parent = nullptr);

    void load();
    bool loading() const { return _loading; }
    const std::vector<ModerationNotice>& notices() const { return _notices; }
    // The failed load's text in the current language, or empty.
    QString errorText() const;
    // The text in the middle of the page (empty list, failed load), or empty.
    QString shownText() const;
    Pressable* retryButton() const;
    NoticeCard* cardOf(std::uint64_t noticeId) const;

    // Wall time in seconds; tests fix it.
    static void setNowSource(std::function<std::int64_t()> now);
    static std::int64_t nowSeconds();

private:
    QCoro::Task<void> loadNow();
    void rebuild();

    QScrollArea* _scroll;
    std::vector<ModerationNotice> _notices;
    bool _loading = true;
    bool _loaded = false;
    std::exception_ptr _error;
    std::uint64_t _loadGeneration = 0;
};

}  // namespace kestu
