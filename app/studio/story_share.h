// Sharing a story with media: the overlay burnt in by the render, the file
// uploaded (a poster beside a video), the story request sent with its link
// sticker, and the render's folder removed afterwards in every case.
#pragma once

#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/net/api_content.h"
#include "app/studio/story_edits.h"
#include "kestu_post.pb.h"
#include "kestu_story.pb.h"

namespace kestu {

class ApiService;

// The token is the session's at the hand-over: a change fails with "Account
// changed". Only the story request itself becomes PublicationRequestFailed.
// With `clientStoryId`, a request whose answer was lost with its connection
// is asked again under it until the server answers.
// Sends a story (`options.clientStoryId` asked again while the outcome is
// unknown, as long as the account of `token` stays signed in).
QCoro::Task<StoryResponse> postStudioStory(ApiService& api, QString kind, QString text, PostStoryOptions options,
                                           std::optional<QString> token);

QCoro::Task<StoryResponse> shareStoryFile(ApiService& api, QString media, bool isVideo, StoryEdits edits,
                                          std::optional<QByteArray> overlay, QString caption,
                                          std::optional<PostPlace> place, std::optional<QString> token,
                                          QString clientStoryId = {});

}  // namespace kestu
