#include "app/studio/article_pane.h"

#include "app/media/media.h"
#include "app/studio/studio_draft.h"

namespace kestu {

namespace {

using ArticleJson = nlohmann::ordered_json;

// A picture's or a sound's saved value: a file still to be copied, or the
// path of the copy.
QString articleFileValue(const ArticleJson& value, const std::string& type)
{
    if (StudioDraft::isFile(value))
        return QString::fromStdString(value.begin()->get<std::string>());
    if (!value.is_string())
        throw ArticlePaneBlocksUnreadable(type);
    return QString::fromStdString(value.get<std::string>());
}

}  // namespace

ArticlePaneBlock ArticlePaneBlock::words(QString text)
{
    ArticlePaneBlock block;
    block.text = withoutArticleMarks(std::move(text));
    return block;
}

ArticlePaneBlock ArticlePaneBlock::picture(QString file)
{
    ArticlePaneBlock block;
    block.kind = Kind::picture;
    block.file = std::move(file);
    return block;
}

ArticlePaneBlock ArticlePaneBlock::sound(QString file, bool document)
{
    ArticlePaneBlock block;
    block.kind = Kind::sound;
    block.file = std::move(file);
    block.document = document;
    return block;
}

ArticlePaneBlock ArticlePaneBlock::existingMedium(Attachment attachment)
{
    ArticlePaneBlock block;
    block.kind = Kind::existing;
    block.existing = std::move(attachment);
    return block;
}

std::vector<ArticlePaneBlock> articleBlocksFrom(const ArticleJson& saved, const Post* editing)
{
    if (!saved.is_array() || saved.empty())
        return {ArticlePaneBlock::words()};
    std::vector<ArticlePaneBlock> blocks;
    for (const ArticleJson& entry : saved) {
        if (!entry.is_object())
            throw ArticlePaneBlocksUnreadable("?");
        const auto typeIt = entry.find("type");
        const std::string type = typeIt != entry.end() && typeIt->is_string() ? typeIt->get<std::string>() : "";
        const auto valueIt = entry.find("value");
        const ArticleJson value = valueIt != entry.end() ? *valueIt : ArticleJson();
        if (type == "text") {
            if (!value.is_string())
                throw ArticlePaneBlocksUnreadable(type);
            blocks.push_back(ArticlePaneBlock::words(QString::fromStdString(value.get<std::string>())));
        } else if (type == "existing") {
            if (!editing)
                continue;
            const std::string id = value.is_string() ? value.get<std::string>() : value.dump();
            for (const Attachment& medium : editing->media())
                if (std::to_string(medium.id()) == id) {
                    blocks.push_back(ArticlePaneBlock::existingMedium(medium));
                    break;
                }
        } else if (type == "picture") {
            blocks.push_back(ArticlePaneBlock::picture(articleFileValue(value, type)));
        } else {
            blocks.push_back(ArticlePaneBlock::sound(articleFileValue(value, type), type == "document"));
        }
    }
    return blocks;
}

ArticleJson articleSavedFromPost(const Post& post)
{
    ArticleJson saved = ArticleJson::array();
    for (const ArticlePiece& piece : splitArticle(post.text(), post.media_size())) {
        if (!piece.text.isEmpty())
            saved.push_back({{"type", "text"}, {"value", piece.text.toStdString()}});
        for (const int index : piece.media)
            saved.push_back({{"type", "existing"}, {"value", std::to_string(post.media(index).id())}});
    }
    return saved;
}

ArticleJson articleSnapshot(const std::vector<ArticlePaneBlock>& blocks)
{
    ArticleJson saved = ArticleJson::array();
    for (const ArticlePaneBlock& block : blocks) {
        ArticleJson entry = ArticleJson::object();
        switch (block.kind) {
        case ArticlePaneBlock::Kind::words:
            entry["type"] = "text";
            entry["value"] = block.text.toStdString();
            break;
        case ArticlePaneBlock::Kind::picture:
            entry["type"] = "picture";
            entry["value"] = StudioDraft::file(block.file);
            break;
        case ArticlePaneBlock::Kind::existing:
            entry["type"] = "existing";
            entry["value"] = std::to_string(block.existing.id());
            break;
        case ArticlePaneBlock::Kind::sound:
            entry["type"] = block.document ? "document" : "sound";
            entry["value"] = StudioDraft::file(block.file);
            break;
        }
        saved.push_back(std::move(entry));
    }
    return saved;
}

bool articleHasContent(const std::vector<ArticlePaneBlock>& blocks)
{
    for (const ArticlePaneBlock& block : blocks)
        if (block.kind != ArticlePaneBlock::Kind::words || !block.text.trimmed().isEmpty())
            return true;
    return false;
}

QString withoutArticleMarks(QString text)
{
    text.remove(QChar(kArticleMediaMark));
    return text;
}

ArticleBody articleBody(const std::vector<ArticlePaneBlock>& blocks)
{
    ArticleBody body;
    std::vector<ArticleBlock> parts;
    for (const ArticlePaneBlock& block : blocks) {
        switch (block.kind) {
        case ArticlePaneBlock::Kind::words:
            // A mark that slipped in would stand for a picture that is not there.
            parts.push_back({false, withoutArticleMarks(block.text)});
            break;
        case ArticlePaneBlock::Kind::picture:
            body.media.emplace_back(block.file);
            parts.push_back({true, {}});
            break;
        case ArticlePaneBlock::Kind::existing: {
            const MediaKind kind = mediaKindOf(block.existing);
            if (kind == MediaKind::image || kind == MediaKind::gif || kind == MediaKind::video) {
                body.media.emplace_back(block.existing.id());
                parts.push_back({true, {}});
            } else {
                body.extras.emplace_back(block.existing.id());
            }
            break;
        }
        case ArticlePaneBlock::Kind::sound:
            body.extras.emplace_back(block.file);
            break;
        }
    }
    body.text = QString::fromStdString(articleText(parts));
    return body;
}

}  // namespace kestu
