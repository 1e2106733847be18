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
        throw ArticleBlocksUnreadable(type);
    return QString::fromStdString(value.get<std::string>());
}

}  // namespace

ArticleBlock ArticleBlock::words(QString text)
{
    ArticleBlock block;
    block.text = withoutArticleMarks(std::move(text));
    return block;
}

ArticleBlock ArticleBlock::picture(QString file)
{
    ArticleBlock block;
    block.kind = Kind::picture;
    block.file = std::move(file);
    return block;
}

ArticleBlock ArticleBlock::sound(QString file, bool document)
{
    ArticleBlock block;
    block.kind = Kind::sound;
    block.file = std::move(file);
    block.document = document;
    return block;
}

ArticleBlock ArticleBlock::existingMedium(Attachment attachment)
{
    ArticleBlock block;
    block.kind = Kind::existing;
    block.existing = std::move(attachment);
    return block;
}

std::vector<ArticleBlock> articleBlocksFrom(const ArticleJson& saved, const Post* editing)
{
    if (!saved.is_array() || saved.empty())
        return {ArticleBlock::words()};
    std::vector<ArticleBlock> blocks;
    for (const ArticleJson& entry : saved) {
        if (!entry.is_object())
            throw ArticleBlocksUnreadable("?");
        const auto typeIt = entry.find("type");
        const std::string type = typeIt != entry.end() && typeIt->is_string() ? typeIt->get<std::string>() : "";
        const auto valueIt = entry.find("value");
        const ArticleJson value = valueIt != entry.end() ? *valueIt : ArticleJson();
        if (type == "text") {
            if (!value.is_string())
                throw ArticleBlocksUnreadable(type);
            blocks.push_back(ArticleBlock::words(QString::fromStdString(value.get<std::string>())));
        } else if (type == "existing") {
            if (!editing)
                continue;
            const std::string id = value.is_string() ? value.get<std::string>() : value.dump();
            for (const Attachment& medium : editing->media())
                if (std::to_string(medium.id()) == id) {
                    blocks.push_back(ArticleBlock::existingMedium(medium));
                    break;
                }
        } else if (type == "picture") {
            blocks.push_back(ArticleBlock::picture(articleFileValue(value, type)));
        } else {
            blocks.push_back(ArticleBlock::sound(articleFileValue(value, type), type == "document"));
        }
    }
    return blocks;
}

ArticleJson articleSnapshot(const std::vector<ArticleBlock>& blocks)
{
    ArticleJson saved = ArticleJson::array();
    for (const ArticleBlock& block : blocks) {
        ArticleJson entry = ArticleJson::object();
        switch (block.kind) {
        case ArticleBlock::Kind::words:
            entry["type"] = "text";
            entry["value"] = block.text.toStdString();
            break;
        case ArticleBlock::Kind::picture:
            entry["type"] = "picture";
            entry["value"] = StudioDraft::file(block.file);
            break;
        case ArticleBlock::Kind::existing:
            entry["type"] = "existing";
            entry["value"] = std::to_string(block.existing.id());
            break;
        case ArticleBlock::Kind::sound:
            entry["type"] = block.document ? "document" : "sound";
            entry["value"] = StudioDraft::file(block.file);
            break;
        }
        saved.push_back(std::move(entry));
    }
    return saved;
}

bool articleHasContent(const std::vector<ArticleBlock>& blocks)
{
    for (const ArticleBlock& block : blocks)
        if (block.kind != ArticleBlock::Kind::words || !block.text.trimmed().isEmpty())
            return true;
    return false;
}

QString withoutArticleMarks(QString text)
{
    text.remove(QChar(articleMark));
    return text;
}

ArticleBody articleBody(const std::vector<ArticleBlock>& blocks)
{
    ArticleBody body;
    QStringList parts;
    const QString mark(QChar{articleMark});
    for (const ArticleBlock& block : blocks) {
        switch (block.kind) {
        case ArticleBlock::Kind::words: {
            // A mark that slipped in would stand for a picture that is not there.
            const QString text = withoutArticleMarks(block.text).trimmed();
            if (!text.isEmpty())
                parts << text;
            break;
        }
        case ArticleBlock::Kind::picture:
            body.media.emplace_back(block.file);
            parts << mark;
            break;
        case ArticleBlock::Kind::existing: {
            const MediaKind kind = mediaKindOf(block.existing);
            if (kind == MediaKind::image || kind == MediaKind::gif || kind == MediaKind::video) {
                body.media.emplace_back(block.existing.id());
                parts << mark;
            } else {
                body.extras.emplace_back(block.existing.id());
            }
            break;
        }
        case ArticleBlock::Kind::sound:
            body.extras.emplace_back(block.file);
            break;
        }
    }
    body.text = parts.join(QLatin1Char('\n'));
    return body;
}

}  // namespace kestu
