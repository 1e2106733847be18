/*
 * Holds the rules for showing a post and for building the requests that change one. Layout,
 * article and comment functions derive what is displayed from the message fields, while the update
 * functions start from a common base request and switch on only what changes. Two pairs mirror
 * each other: articleText writes the media marks that splitArticle cuts at, and postPlaceJson
 * writes the keys that postPlaceFromJson reads.
 */
#include "app/protocol/post.h"

#include <map>

#include <nlohmann/json.hpp>

#include "app/protocol/word_table.h"
#include "app/protocol/json_text.h"
#include "kestu_post.pb.h"

namespace kestu {

PostKind postKindOf(std::string_view kind)
{
    static constexpr std::array<WordEntry<PostKind>, 5> table{{
        {"roll", PostKind::roll},
        {"vertical", PostKind::vertical},
        {"article", PostKind::article},
        {"product", PostKind::product},
        {"slides", PostKind::slides},
    }};
    return wordToValue(kind, table, PostKind::other);
}

PostLayout postLayoutOf(const Post& post, int visualMedia)
{
    const PostKind kind = postKindOf(post.kind());
    // Other kinds get no layout, even if the post carries a layout word.
    if (kind != PostKind::roll && kind != PostKind::slides)
        return PostLayout::none;
    const std::string& layout = post.layout();
    // The default by kind stands when the layout text is empty or unknown.
    PostLayout chosen = kind == PostKind::slides ? PostLayout::film : PostLayout::carousel;
    if (layout == "carousel")
        chosen = PostLayout::carousel;
    else if (layout == "mosaic")
        chosen = PostLayout::mosaic;
    else if (layout == "film")
        chosen = PostLayout::film;
    // This applies to slides as well: a mosaic with a single picture falls back to the carousel,
    // not to film.
    if (chosen == PostLayout::mosaic && visualMedia < 2)
        return PostLayout::carousel;
    return chosen;
}

MosaicTemplate mosaicTemplateOf(std::uint32_t value)
{
    // Zero and any number above 2 share the default template.
    switch (value) {
    case 1:
        return MosaicTemplate::wide;
    case 2:
        return MosaicTemplate::grid;
    default:
        return MosaicTemplate::mosaic;
    }
}

bool creditsChannel(const Post& post) { return post.owner_kind() == "channel" && !post.owner_name().empty(); }

bool showsFeedFilterNote(const Post& post) { return post.feed_filtered() && post.is_public(); }

std::vector<ArticlePiece> splitArticle(std::string_view text, int mediaCount)
{
    // Splitting gives at least one part even for empty text, so pieces is never empty and the
    // indexing below stays in range.
    const QStringList parts = QString::fromUtf8(text.data(), qsizetype(text.size())).split(QChar(kArticleMediaMark));
    std::vector<ArticlePiece> pieces;
    pieces.reserve(std::size_t(parts.size()));
    for (const QString& part : parts)
        pieces.push_back({part.trimmed(), {}});
    const int markers = int(parts.size()) - 1;
    for (int i = 0; i < mediaCount; ++i) {
        // Medium i follows piece i, and media beyond the marks gather on the last piece. Two marks
        // make three pieces, so four media land on pieces 0, 1, 2 and 2. Without marks, all go to
        // the first piece.
        const int piece = std::min(i, markers);
        pieces[std::size_t(piece)].media.push_back(i);
    }
    return pieces;
}

std::string articleText(const std::vector<ArticleBlock>& blocks)
{
    QString text;
    bool first = true;
    for (const ArticleBlock& block : blocks) {
        QString part;
        // Only the mark is written, not which medium it stands for, so the media must be sent in
        // the order of their blocks.
        if (block.media) {
            part = QChar(kArticleMediaMark);
        } else {
            part = block.text.trimmed();
            // A blank text block is skipped before the newline is added, so it leaves no empty
            // line. "A", a medium, a blank block and "B" give three lines.
            if (part.isEmpty())
                continue;
        }
        if (!first)
            text += QLatin1Char('\n');
        text += part;
        first = false;
    }
    return text.toStdString();
}

QString articlePreview(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).replace(QChar(kArticleMediaMark), QLatin1Char(' '));
}

// The count stops at 0 and at UINT32_MAX instead of wrapping.
LikeState toggledLike(LikeState state)
{
    if (state.liked)
        return {false, state.count > 0 ? state.count - 1 : 0};
    return {true, state.count == UINT32_MAX ? state.count : state.count + 1};
}

// The result points into the given field, so it is valid only while that field is neither changed
// nor destroyed. With 3 replying to 1, then 1, 2, and 4 replying to an absent 9, the order is 1,
// 3, 2, 4.
std::vector<const PostComment*> threadedComments(const google::protobuf::RepeatedPtrField<PostComment>& comments)
{
    std::map<std::uint64_t, std::vector<const PostComment*>> replies;
    std::vector<const PostComment*> out;
    // Replies are gathered in a pass of their own, so one listed before its parent is still placed
    // under it.
    for (const PostComment& comment : comments) {
        if (comment.reply_to() != 0)
            replies[comment.reply_to()].push_back(&comment);
    }
    for (const PostComment& comment : comments) {
        if (comment.reply_to() != 0)
            continue;
        out.push_back(&comment);
        if (const auto found = replies.find(comment.id()); found != replies.end()) {
            out.insert(out.end(), found->second.begin(), found->second.end());
            // Erasing marks the group as placed; whatever keys remain identify the replies for the
            // last loop. A reply to another reply also remains, as only top-level comments are
            // looked up.
            replies.erase(found);
        }
    }
    // Replies whose parent is missing, in reply order.
    for (const PostComment& comment : comments) {
        if (comment.reply_to() != 0 && replies.count(comment.reply_to()))
            out.push_back(&comment);
    }
    return out;
}

// Text and visibility are copied from the post because no flag here marks them as unchanged;
// leaving them out would put empty text and false in the request. The other changes stay off until
// a caller sets their flag.
UpdatePostRequest postChangeBase(const Post& post)
{
    UpdatePostRequest request;
    request.set_post_id(post.id());
    request.set_text(post.text());
    request.set_is_public(post.is_public());
    request.set_replace_media(false);
    request.set_replace_tags(false);
    request.set_set_archived(false);
    request.set_set_layout(false);
    request.set_set_place(false);
    return request;
}

UpdatePostRequest archivePostRequest(const Post& post, bool archived)
{
    UpdatePostRequest request = postChangeBase(post);
    request.set_archived(archived);
    request.set_set_archived(true);
    return request;
}

UpdatePostRequest publicPostRequest(const Post& post, bool isPublic)
{
    UpdatePostRequest request = postChangeBase(post);
    // Overwrites the value copied by the base; unlike archiving, no flag goes with it.
    request.set_is_public(isPublic);
    return request;
}

bool samePlace(const PostPlace& a, const PostPlace& b)
{
    // Coordinates are compared exactly, and an unset field equals one set to its default.
    return a.latitude() == b.latitude() && a.longitude() == b.longitude() && a.name() == b.name();
}

void setPlaceChange(UpdatePostRequest& request, const Post& post, const PostPlace* chosen)
{
    const bool had = post.has_place();
    if (!chosen) {
        if (had) {
            // The raised flag with no place in the request expresses removal. If the post had none
            // either, the request stays untouched.
            request.clear_place();
            request.set_set_place(true);
        }
        return;
    }
    // Choosing the same place again is no change, so the flag stays down.
    if (had && samePlace(post.place(), *chosen))
        return;
    *request.mutable_place() = *chosen;
    request.set_set_place(true);
}

ChannelPostLayout channelPostLayout(std::uint32_t chosenTemplate)
{
    if (chosenTemplate != 0)
        return {"mosaic", chosenTemplate};
    return {"carousel", 0};
}

std::string postPlaceJson(const PostPlace& place)
{
    // Fields are written by presence, not value: a latitude explicitly set to 0 is kept, an unset
    // one is left out.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (place.has_latitude())
        json["1"] = place.latitude();
    if (place.has_longitude())
        json["2"] = place.longitude();
    if (place.has_name())
        json["3"] = place.name();
    return dumpJson(json);
}

std::optional<PostPlace> postPlaceFromJson(std::string_view text)
{
    // A place is one flat object: nested objects and arrays are dropped unread.
    using Json = nlohmann::ordered_json;
    const auto flatOnly = [](int depth, Json::parse_event_t event, Json&) {
        const bool container = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        // The outer object arrives at depth 0 and must pass. A nested container is dropped alone,
        // and the remaining members are still read.
        return !(container && depth > 0);
    };
    const Json json = parseOrderedJson(text, flatOnly, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    PostPlace place;
    // Whole numbers are accepted too and become doubles. A member of the wrong type leaves its
    // field unset, so {} gives an empty place rather than none.
    if (const auto it = json.find("1"); it != json.end() && it->is_number())
        place.set_latitude(it->get<double>());
    if (const auto it = json.find("2"); it != json.end() && it->is_number())
        place.set_longitude(it->get<double>());
    if (const auto it = json.find("3"); it != json.end() && it->is_string())
        place.set_name(it->get<std::string>());
    return place;
}

}  // namespace kestu
