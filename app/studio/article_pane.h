// The article's blocks: texts mixed with photos and videos, media the edited
// post already holds, sounds and documents, in the order the user gave them.
// Published, they become one post of kind "article" whose text holds one
// U+E000 where each picture stands, so a re-edit puts every medium back in
// its place.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <QtCore/QChar>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include "app/feed/publish_post.h"
#include "app/protocol/post.h"
#include "kestu.pb.h"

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

}  // namespace kestu
