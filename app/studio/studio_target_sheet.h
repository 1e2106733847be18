// The sheet in which a studio post's target is picked: the own wall, the
// profile's sections and the channels the user may post in, each once.
#pragma once

#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/feed/publish_post.h"
#include "app/widgets/window_modal.h"

class QVBoxLayout;

namespace kestu {

// The rows in order: the profile target, then (once loaded) the sections and
// channels, then the current target; each target once, at its first place.
std::vector<PostTarget> studioTargetRows(const std::optional<PostTarget>& profile,
                                         const std::vector<PostTarget>& sections,
                                         const std::vector<PostTarget>& channels,
                                         const std::optional<PostTarget>& current);

// The sections of the user's profile as targets; none when the profile
// cannot be loaded.
QCoro::Task<std::vector<PostTarget>> loadProfileSectionTargets(PostTarget profile);

class StudioTargetSheet : public WindowModal {
    Q_OBJECT
public:
    StudioTargetSheet(QWidget* window, std::optional<PostTarget> current, std::optional<PostTarget> profile);

    // Both loads finished (sections, then channel targets).
    void setLoaded(std::vector<PostTarget> sections, std::vector<PostTarget> channels);
    bool loading() const { return _loading; }
    const std::vector<PostTarget>& rows() const { return _rows; }
    // Answers the row's index.
    void pick(int row) { answer(row + 1); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    std::optional<PostTarget> _current;
    std::optional<PostTarget> _profile;
    std::vector<PostTarget> _sections;
    std::vector<PostTarget> _channels;
    std::vector<PostTarget> _rows;
    bool _loading = true;
    QWidget* _list = nullptr;
    QVBoxLayout* _column = nullptr;
    QWidget* _bar = nullptr;
};

// Opens the sheet and runs both loads together; the picked target or none.
QCoro::Task<std::optional<PostTarget>> chooseStudioTarget(QWidget* context, std::optional<PostTarget> current,
                                                          std::optional<PostTarget> profile);

}  // namespace kestu
