// The question before anything leaves the studio: public or not, the videos
// feed only, up to three topics; then Publish or Save draft. Dismissed, it
// answers none and the caller does nothing.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/widgets/window_modal.h"
#include "kestu_post.pb.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class SwitchRow;

struct PublishOptions {
    bool isPublic = true;
    QStringList tags;
    bool saveDraft = false;
    bool reelsOnly = false;
    bool operator==(const PublishOptions&) const = default;
};

struct PublishOptionsAsk {
    bool isPublic = true;
    bool reels = false;
    bool story = false;
    QStringList tags;
};

// The sheet's choices, apart from its widgets.
class PublishChoices {
public:
    static constexpr int kTopicLimit = 3;

    explicit PublishChoices(const PublishOptionsAsk& ask);
    bool isPublic() const { return _public; }
    bool reelsOnly() const { return _reelsOnly; }
    const QStringList& tags() const { return _tags; }
    void setPublic(bool on) { _public = on; }
    // On also makes the publication public; off leaves that as it is.
    void setReelsOnly(bool on);
    bool selected(const QString& slug) const { return _tags.contains(slug); }
    // A selected chip can always be let go; another only below the limit.
    bool tappable(const QString& slug) const;
    void tap(const QString& slug);
    QString counter() const;
    PublishOptions publish() const;
    static PublishOptions saveDraft();

private:
    bool _public;
    bool _reelsOnly = false;
    QStringList _tags;
};

class PublishOptionsSheet : public WindowModal {
    Q_OBJECT
public:
    PublishOptionsSheet(QWidget* window, PublishOptionsAsk ask);

    // The vocabulary once loaded; an empty one shows no topics.
    void setVocabulary(std::vector<Tag> tags);
    PublishChoices& choices() { return _choices; }
    const std::optional<PublishOptions>& result() const { return _result; }
    void finish(PublishOptions options);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void retranslate();
    void placeChips();

    PublishOptionsAsk _ask;
    PublishChoices _choices;
    std::vector<Tag> _vocabulary;
    std::optional<PublishOptions> _result;
    SwitchRow* _publicRow = nullptr;
    SwitchRow* _reelsRow = nullptr;
    QWidget* _topics = nullptr;
    QLabel* _topicsTitle = nullptr;
    QLabel* _counter = nullptr;
    QScrollArea* _chipScroll = nullptr;
    QWidget* _chips = nullptr;
};

QCoro::Task<std::optional<PublishOptions>> askPublishOptions(QWidget* context, PublishOptionsAsk ask = {});

}  // namespace kestu
