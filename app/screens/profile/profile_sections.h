// The content of a person's page beyond its wall: the tabs that switch
// between the wall and the page's sections, the owner's settings of that
// content (visitors' posts, reviews, the sections themselves) and the dialog
// that names a section.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/widgets/window_modal.h"
#include "kestu.pb.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class InsetField;
class LabelButton;
class ThemedDropdown;

inline constexpr int profileSectionsMax = 12;
inline constexpr int profileSectionTitleMax = 40;
inline constexpr int profileTabScrollMs = 230;

// The tabs over a page's posts: the wall first, then each section. A tap on
// another tab first brings the page back to its top; of quick taps only the
// last one selects.
class ProfileSectionTabs : public QWidget {
    Q_OBJECT
public:
    ProfileSectionTabs(std::vector<ProfileSection> sections, QString selected, std::function<void(QString)> onSelect,
                       QWidget* parent = nullptr);

    // The ids in order (the wall's is empty) and their labels as shown.
    QStringList ids() const;
    QStringList labels() const;
    const QString& selected() const { return _selected; }
    // A tap on the tab with `id`.
    void tap(const QString& id);
    // The tab widget of `id`, for a click or a look.
    QWidget* tabOf(const QString& id) const;

    QSize sizeHint() const override;
    // The width all tabs take side by side.
    int naturalWidth() const;

private:
    void finish(int tap, const QString& id);

    std::vector<ProfileSection> _sections;
    QString _selected;
    std::function<void(QString)> _onSelect;
    int _taps = 0;
    QScrollArea* _scroll = nullptr;
    std::vector<QWidget*> _tabs;
};

// The owner's settings of the page's content, edited in place; nothing is
// sent from here (the page editor saves the whole content).
class ProfileContentSettings : public QWidget {
    Q_OBJECT
public:
    ProfileContentSettings(ProfileContent* content, bool isPublic, bool enabled, QWidget* parent = nullptr);

    void setPublic(bool isPublic);
    void setEnabledInput(bool enabled);

    // What the rows show and do, as a tap would.
    bool addShown() const;
    void addSection();
    void editSection(int index);
    void removeSection(int index);

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    QCoro::Task<void> runDialog(std::optional<int> index);

    ProfileContent* _content;
    bool _public;
    bool _enabled;
    QVBoxLayout* _column = nullptr;
    QWidget* _body = nullptr;
};

// The dialog that makes or renames a section; answers 1 with the result.
class ProfileSectionDialog : public WindowModal {
    Q_OBJECT
public:
    ProfileSectionDialog(QWidget* window, std::optional<ProfileSection> editing);

    std::shared_ptr<std::optional<ProfileSection>> result() const { return _result; }
    bool doneEnabled() const;
    void setTitle(const QString& text);
    void setGrid(bool grid);
    bool grid() const { return _grid; }
    void done();
    InsetField* field() const { return _field; }

private:
    void refresh();

    std::optional<ProfileSection> _editing;
    bool _grid;
    std::shared_ptr<std::optional<ProfileSection>> _result = std::make_shared<std::optional<ProfileSection>>();
    InsetField* _field = nullptr;
    ThemedDropdown* _layout = nullptr;
    LabelButton* _done = nullptr;
};

// Opens the dialog over `context`'s window: the section made or renamed, or
// none when cancelled. A new section's id is the time in microseconds.
QCoro::Task<std::optional<ProfileSection>> editProfileSection(QWidget* context,
                                                              std::optional<ProfileSection> editing);

}  // namespace kestu
