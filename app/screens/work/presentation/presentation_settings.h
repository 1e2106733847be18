// How a presentation is shown: the autoplay interval and the slide change
// for every member who edits it, and for its author the scheduled start, the
// calendar entry, whom the show invites and who may present. The dialog
// works on copies and hands back the deck's whole set of top-level keys, or
// nothing when cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QDateTime>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include "app/canvas/presentation_data.h"
#include "app/widgets/window_modal.h"
#include "kestu.pb.h"

class QColor;
class QHBoxLayout;
class QVBoxLayout;

namespace kestu {

class KestuSkin;

// A dialog's row of text buttons at its end, each answering its value; one
// with `filled` is drawn on that skin colour with a white label (a delete).
struct DeckDialogButton {
    const char* name;
    std::function<QString()> label;
    int answer;
    QColor KestuSkin::*filled = nullptr;
};
QHBoxLayout* deckDialogButtons(WindowModal* dialog, std::vector<DeckDialogButton> buttons);

// A scheduled start in the program's language, not the system's: the date
// (the long form or the short one), " · ", then the hour and minute.
QString presentationStartText(const QDateTime& at, bool longDate);

// The working values of the dialog.
struct PresentationSettings {
    std::optional<QDateTime> start;  // local time, whole minutes
    bool calendar = false;
    int autoSeconds = 0;
    std::string transition;  // as stored ("none" when missing)
    bool transitionChosen = false;
    bool inviteAll = false;
    // In the order held: the deck's first, then those chosen here.
    std::vector<std::uint64_t> invitedUsers;
    std::vector<std::uint64_t> invitedRoles;
    std::vector<std::uint64_t> presenters;
    std::vector<std::uint64_t> presentingRoles;
    std::string presentBy;  // as stored

    static PresentationSettings of(const PresentationData& deck);
    // The deck's top-level keys with the settings written in; a member who is
    // not the author changes only "auto" and "transition".
    nlohmann::ordered_json result(const PresentationData& deck, bool author) const;
    // 0, 5, 10, 15, 30, 60 and the present value, ascending, once each.
    static std::vector<int> autoplayChoices(int present);
    // The transition the dropdown shows: the stored one when it is known, else "none".
    std::string shownTransition() const;
    void chooseTransition(std::string value);
    // Removes the start and with it the calendar entry.
    void clearStart();
    static void toggle(std::vector<std::uint64_t>& ids, std::uint64_t id);
};

class PresentationSettingsDialog : public WindowModal {
    Q_OBJECT
public:
    enum Answer { cancelled = 0, saved = 1 };
    PresentationSettingsDialog(QWidget* window, const PresentationData& deck, bool author, std::vector<User> members,
                               std::vector<Role> roles);

    PresentationSettings& values() { return _values; }
    bool author() const { return _author; }
    // The result of Save.
    nlohmann::ordered_json result() const { return _values.result(_deck, _author); }
    // Date, then time, through the skinned pickers.
    QCoro::Task<void> pickStart();
    // Rebuilds the controls from the working values (after every change).
    void refresh();

private:
    PresentationData _deck;
    bool _author;
    std::vector<User> _members;
    std::vector<Role> _roles;
    PresentationSettings _values;
    QWidget* _controls = nullptr;
    QVBoxLayout* _column = nullptr;
};

// Opens the dialog; the result map after Save, none otherwise.
QCoro::Task<std::optional<nlohmann::ordered_json>> editPresentationSettings(QWidget* context, PresentationData deck,
                                                                            bool author, std::vector<User> members,
                                                                            std::vector<Role> roles);

}  // namespace kestu
