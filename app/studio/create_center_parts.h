// What the create center's files share: the studio's icons and stage
// colour, its texts in two languages and its small helpers.
#pragma once

#include <vector>

#include <QtCore/QString>

#include "app/studio/create_center.h"
#include "app/widgets/icons.h"

class QWidget;

namespace kestu {

inline constexpr Icon studioGalleryIcon{0xe413};
inline constexpr Icon studioAttachIcon{0xe226};
inline constexpr Icon studioMusicIcon{0xe405};
inline constexpr Icon studioGifIcon{0xe7a3};
inline constexpr Icon studioPinIcon{0xe55f};
inline constexpr Icon studioTextIcon{0xe262};
inline constexpr Icon studioAddLinkIcon{0xe178};
inline constexpr Icon studioEffectIcon{0xe65f};
inline constexpr Icon studioNoEffectIcon{0xe663};
inline constexpr Icon studioFrameIcon{0xe3c1};
inline constexpr Icon studioNoFrameIcon{0xe3c2};
inline constexpr Icon studioCameraIcon{0xe412};
inline constexpr Icon studioMicIcon{0xe029};
inline constexpr Icon studioCarouselIcon{0xe8eb};
inline constexpr Icon studioFilmIcon{0xe8e9};
inline constexpr Icon studioMosaicIcon{0xe9b0};
inline constexpr Icon studioTemplateIcon{0xe871};
inline constexpr Icon studioDeleteIcon{0xe872};
inline constexpr Icon studioDropDownIcon{0xe5c5};
inline constexpr std::uint32_t studioStageColor = 0xFF101014;

QString studioText(const QWidget* context, const char* english, const char* russian);
// The audio files, then the documents: what goes after a post's media.
std::vector<PostMediaItem> studioExtrasOf(const PostDraft& draft);
QCoro::Task<bool> studioAwaitJob(Future<bool> job);

}  // namespace kestu
