// The card a chat message shows for the story it answers or shares: the
// story's thumbnail and "Story", or "Story expired" once it cannot be had; a
// tap opens a live story in the viewer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_story.pb.h"

namespace kestu {

class ApiService;
class StoryThumbnail;

class StoryRefCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int loadLimitMs = 8000;
    static constexpr int tileWidth = 36;
    static constexpr int tileHeight = 48;

    StoryRefCard(ApiService& api, std::uint64_t storyId, bool light, QWidget* parent = nullptr);
    ~StoryRefCard() override;

    std::uint64_t storyId() const { return _storyId; }
    bool loaded() const { return _loaded; }
    const std::optional<Story>& story() const { return _story; }
    // The kept story can still be opened (read at every paint and tap).
    bool alive() const;
    QString title() const;
    // The widget on screen the viewer opens over when the card is drawn
    // into another widget; none: the card itself.
    void setHost(QWidget* host) { _host = host; }
    // Opens the story while it is alive; true when it did.
    bool tap();
    // Shows `story` as if it had just loaded (none: not found). For
    // pictures of the screens.
    void showLoaded(std::optional<Story> story);

    QSize sizeHint() const override;

Q_SIGNALS:
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<void> load();
    void loadedNow(std::optional<Story> story);

    ApiService& _api;
    std::uint64_t _storyId;
    bool _light;
    std::optional<Story> _story;
    bool _loaded = false;
    bool _handedOver = false;
    std::unique_ptr<StoryThumbnail> _thumbnail;
    QPointer<QWidget> _host;
};

}  // namespace kestu
