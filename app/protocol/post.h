// Rules around the post messages: kinds and layouts, the article text with
// its media markers, likes, comment threads, feed tabs, the edits a post
// takes, and the tag-keyed JSON form of a place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QString>
#include <google/protobuf/repeated_field.h>

namespace kestu {
class Post;
class PostComment;
class PostPlace;
class UpdatePostRequest;

enum class PostKind { roll, vertical, article, product, slides, other };
PostKind postKindOf(std::string_view kind);

// How the media of a "roll" or "slides" post are arranged. An empty layout is
// a carousel for "roll" and a film strip for "slides"; a mosaic of fewer than
// two pictures or videos (`visualMedia`) is shown as a plain roll, a carousel.
// Other kinds have no arrangement.
enum class PostLayout { none, carousel, mosaic, film };
PostLayout postLayoutOf(const Post& post, int visualMedia);

// The variant of the mosaic layout.
enum class MosaicTemplate { mosaic, wide, grid };
MosaicTemplate mosaicTemplateOf(std::uint32_t value);

// A channel post is credited to the channel when it names one.
bool creditsChannel(const Post& post);

// The filter note shows only on a public post that the feed's filter keeps out.
bool showsFeedFilterNote(const Post& post);

// --- Articles -----------------------------------------------------------------
// An article's text holds U+E000 where its media stand.
inline constexpr char16_t kArticleMediaMark = u'\uE000';

// One piece of an article's text and the media shown after it (indexes into
// `Post.media`): the i-th marker stands for the i-th medium, and media beyond
// the markers follow the last piece.
struct ArticlePiece {
    QString text;
    std::vector<int> media;
    friend bool operator==(const ArticlePiece&, const ArticlePiece&) = default;
};
std::vector<ArticlePiece> splitArticle(std::string_view text, int mediaCount);

// A block of the article editor: text (trimmed; empty ones are dropped) or a
// medium, which writes a marker.
struct ArticleBlock {
    bool media = false;
    QString text;
};
std::string articleText(const std::vector<ArticleBlock>& blocks);

// Previews show the markers as blanks.
QString articlePreview(std::string_view text);

// --- Likes ------------------------------------------------------------------
// The state shown right after a tap, before the server answers; also the
// state restored when the request fails. The count never goes below 0.
struct LikeState {
    bool liked = false;
    std::uint32_t count = 0;
    friend bool operator==(const LikeState&, const LikeState&) = default;
};
LikeState toggledLike(LikeState state);

// --- Comments -----------------------------------------------------------------
// Each top-level comment followed by its replies, both in reply order; replies
// whose parent is not in the list come last.
std::vector<const PostComment*> threadedComments(const google::protobuf::RepeatedPtrField<PostComment>& comments);

// --- Changing a post ----------------------------------------------------------
// Every change re-sends the post's current text and public flag; each other
// group of fields applies only with its flag.
UpdatePostRequest postChangeBase(const Post& post);
UpdatePostRequest archivePostRequest(const Post& post, bool archived);
UpdatePostRequest publicPostRequest(const Post& post, bool isPublic);

// Places are compared by all three fields.
bool samePlace(const PostPlace& a, const PostPlace& b);
// Sets the place group when the chosen place differs from the post's; no
// place removes it.
void setPlaceChange(UpdatePostRequest& request, const Post& post, const PostPlace* chosen);

// The layout of a channel composer's post: "mosaic" with its variant when one
// other than 0 was chosen, else "carousel" with 0.
struct ChannelPostLayout {
    std::string layout;
    std::uint32_t mosaicTemplate = 0;
    friend bool operator==(const ChannelPostLayout&, const ChannelPostLayout&) = default;
};
ChannelPostLayout channelPostLayout(std::uint32_t chosenTemplate);

// --- Places in drafts -----------------------------------------------------------
// The JSON object keyed by field tags ("1" latitude, "2" longitude, "3" name);
// unset fields are left out.
std::string postPlaceJson(const PostPlace& place);
// None when the text is not such an object.
std::optional<PostPlace> postPlaceFromJson(std::string_view json);

}  // namespace kestu
