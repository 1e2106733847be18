// The article's blocks: texts mixed with photos and videos, media the edited
// post already holds, sounds and documents, in the order the user gave them.
// Published, they become one post of kind "article" whose text holds one
// U+E000 where each picture stands, so a re-edit puts every medium back in
// its place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtCore/QChar>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include "app/feed/publish_post.h"
#include "app/protocol/post.h"
#include "app/studio/studio_publish.h"
#include "kestu.pb.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

struct ArticlePaneBlock {
    enum class Kind { words, picture, existing, sound };
    Kind kind = Kind::words;
    QString text;          // words
    QString file;          // picture, sound
    bool document = false; // sound: a document rather than a sound
    Attachment existing;   // existing

    static ArticlePaneBlock words(QString text = {});
    static ArticlePaneBlock picture(QString file);
    static ArticlePaneBlock sound(QString file, bool document);
    static ArticlePaneBlock existingMedium(Attachment attachment);
};

// A saved block whose value is of the wrong type.
class ArticlePaneBlocksUnreadable : public std::runtime_error {
public:
    explicit ArticlePaneBlocksUnreadable(const std::string& type)
        : std::runtime_error("article: bad \"" + type + "\" block")
    {
    }
};

// The blocks of the saved list ({"type", "value"} maps); an "existing" block
// whose attachment `editing` no longer holds is left out. Empty: one empty
// text block. Throws ArticlePaneBlocksUnreadable.
std::vector<ArticlePaneBlock> articleBlocksFrom(const nlohmann::ordered_json& saved, const Post* editing);

// The saved blocks of a published article: its texts between the marks,
// and at each mark the edited post's next medium; media past the last mark
// (its documents and sounds) follow at the end.
nlohmann::ordered_json articleSavedFromPost(const Post& post);

// The saved form, in the blocks' order.
nlohmann::ordered_json articleSnapshot(const std::vector<ArticlePaneBlock>& blocks);

// Any text that is not blank, or any other block.
bool articleHasContent(const std::vector<ArticlePaneBlock>& blocks);

// `text` without the picture mark: typed or pasted, it would stand for a
// picture that is not there and shift every medium after it.
QString withoutArticleMarks(QString text);

struct ArticleBody {
    QString text;
    // Pictures and shown media of the edited post, in order; then sounds,
    // documents and the edited post's other files.
    std::vector<PostMediaItem> media;
    std::vector<PostMediaItem> extras;
};

// The post's text and media from the blocks in order: trimmed texts and one
// mark per picture, one line each.
ArticleBody articleBody(const std::vector<ArticlePaneBlock>& blocks);

namespace places {
class PlaceField;
}
class GlossyButton;

// A publication for the studio's road to run after it has closed.
using ArticlePublishJob = std::function<QCoro::Task<StudioPublished>()>;

struct ArticlePaneArgs {
    bool light = false;
    PostTarget target;
    // The studio's target chooser for the top row; the flag says whether it
    // may be used now.
    std::function<QWidget*(bool enabled, QWidget* parent)> targetButton;
    // Hands the job to the studio, with the client id the studio fills for
    // a new post; throws when that fails.
    std::function<QCoro::Task<void>(ArticlePublishJob job, std::shared_ptr<QString> clientPostId)> publishWork;
    // Keeps the studio's work in the drafts.
    std::function<QCoro::Task<void>()> archive;
    nlohmann::ordered_json initialBlocks = nlohmann::ordered_json::array();
    std::shared_ptr<const Post> editing;
    std::optional<PostPlace> initialPlace;
    std::function<void(std::optional<PostPlace>)> onPlace;
};

// The studio's article mode: the blocks in a list reordered by their
// handles, the place, five ways to add a block, and Next, which asks the
// publish options and hands the article to the studio.
class ArticlePane : public QWidget {
    Q_OBJECT
public:
    ArticlePane(ArticlePaneArgs args, QWidget* parent = nullptr);
    ~ArticlePane() override;

    // The saved form of the blocks in their order.
    nlohmann::ordered_json snapshot();
    // Throws ArticlePaneBlocksUnreadable the first time, for bad saved blocks.
    const std::vector<ArticlePaneBlock>& blocks();
    bool light() const { return _args.light; }
    bool publishing() const { return _publishing; }
    bool _hasContent();
    const std::optional<PostPlace>& place() const { return _place; }
    // The content colour: black at 87 % on a light page, white on a dark one.
    QColor _fg() const;

    // What the controls do.
    void _addWords();
    QCoro::Task<void> _addMedia();
    QCoro::Task<void> _addSound(bool document = false);
    QCoro::Task<void> _record();
    void _reorder(int oldIndex, int newIndex);
    void removeBlock(int index);
    QCoro::Task<void> _publish();
    void setPlace(std::optional<PostPlace> place);
    // A new target from the studio's chooser.
    void setTarget(PostTarget target);
    const PostTarget& target() const { return _args.target; }

    // What tests and scenes look at.
    GlossyButton* nextButton() const { return _next; }
    QWidget* blockView(int index) const;
    QWidget* dragHandle(int index) const;
    // The drop slot while a row is dragged (0..count), else -1.
    int dropSlot() const { return _dropSlot; }
    bool showsFooterHint() const;

    // A handle's drag, in the list's coordinates.
    void beginDrag(int index);
    void dragTo(int listY);
    void endDrag();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ensureBlocks();
    // A row for the block at `index`, put into the list there.
    void insertRow(int index);
    void append(std::vector<ArticlePaneBlock> added);
    int rowOf(const QWidget* row) const;
    void refresh();
    void rebuildTarget();
    void showFailure(const QString& text);

    ArticlePaneArgs _args;
    std::optional<std::vector<ArticlePaneBlock>> _blocks;
    std::optional<PostPlace> _place;
    bool _publishing = false;
    int _dragFrom = -1;
    int _dropSlot = -1;

    QWidget* _targetSlot = nullptr;
    QWidget* _target = nullptr;
    bool _targetBuiltEnabled = true;
    GlossyButton* _next = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _rows = nullptr;
    // One row per block, in the blocks' order.
    std::vector<QWidget*> _rowWidgets;
    QWidget* _footerHint = nullptr;
    QWidget* _dropLine = nullptr;
    places::PlaceField* _placeField = nullptr;
    std::vector<QWidget*> _tools;
    QWidget* _content = nullptr;
};

}  // namespace kestu
