// Sharing a story with media: the overlay burnt in by the render, the file
// uploaded (a poster beside a video), the story request sent with its link
// sticker, and the render's folder removed afterwards in every case.
#pragma once

#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/studio/story_edits.h"
#include "kestu_post.pb.h"
#include "kestu_story.pb.h"

namespace kestu {

class ApiService;

// The token is the session's at the hand-over: a change fails with "Account
// changed". Only the story request itself becomes PublicationRequestFailed.
QCoro::Task<StoryResponse> shareStoryFile(ApiService& api, QString media, bool isVideo, StoryEdits edits,
                                          std::optional<QByteArray> overlay, QString caption,
                                          std::optional<PostPlace> place, std::optional<QString> token);

}  // namespace kestu
