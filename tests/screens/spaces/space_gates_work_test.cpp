// Who may do what with the events and presentations of a work space, as the
// local server answers it: asked by the space's author, a redactor, a holder
// of a custom role (post and manage_members, not create_items), a plain
// member, an outsider, a removed member and a banned person, with what the
// server then holds. Creating needs the power to create; changing someone
// else's item needs running the space or edit_all; presenting follows the
// deck's own rule.
#include <gtest/gtest.h>

#include "app/canvas/presentation_data.h"
#include "kestu_workspace.pb.h"
#include "tests/screens/spaces/space_gates_fixture.h"

namespace kestu::tests {
namespace {

// Tries acts on a work space's events and presentations as each person of the cast, and compares
// the answer and the stored result with what that standing allows. The helpers make the author's
// items and read back what exists; the test lists the acts as gate rows and runs them together.
// Items to be changed, deleted or shown are made anew inside the act, so one person's success does
// not carry over to the next.
class SpaceGatesWorkTest : public SpaceGatesServerTest {
protected:
    QString spaceKind() const override { return QStringLiteral("work"); }

    // Makes an event as the author and returns its id, so that whoever is tried on it next, except
    // the author, is dealing with someone else's item.
    std::uint64_t event(const std::string& title)
    {
        WorkEventUpsertRequest made;
        made.set_chat_id(cast.space);
        made.set_title(title);
        made.set_starts_at(1'800'000'000);
        made.set_ends_at(1'800'003'600);
        return await(api::upsertWorkEvent(cast.api("author"), made)).id();
    }

    // Encodes a deck of one slide. The presenting rule is written only when one is given; an empty
    // argument leaves the key out, so the deck carries no rule of its own.
    static std::string deckBody(const std::string& presentBy)
    {
        PresentationData deck;
        if (!presentBy.empty())
            deck.extra["presentBy"] = presentBy;
        PresentationSlide slide;
        slide.title = "One";
        deck.slides.push_back(slide);
        return deck.encode();
    }

    // Sends no id, so each call makes a new presentation. The whole document is returned because
    // callers need its body as well as its id.
    WorkDoc deck(const std::string& title, const std::string& presentBy = {})
    {
        WorkDocUpsertRequest made;
        made.set_chat_id(cast.space);
        made.set_kind("presentation");
        made.set_title(title);
        made.set_body(deckBody(presentBy));
        return await(api::upsertWorkDoc(cast.api("author"), made));
    }

    int docsTitled(const std::string& title)
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM work_docs WHERE chat_id = ? AND title = ?"),
                     {qint64(cast.space), QString::fromStdString(title)});
    }

    // Events are kept whole: the author, who sees every one, reads them back.
    int eventsTitled(const std::string& title)
    {
        int found = 0;
        // Compares titles here rather than in SQL, and adds up the matches, so an event stored
        // twice would show as 2 and fail the check.
        for (const WorkEvent& event : await(api::workEvents(cast.api("author"), cast.space, 0, 0)))
            found += event.title() == title ? 1 : 0;
        return found;
    }

    // Whether a show of the deck runs, with whom presenting.
    std::uint64_t presenterOf(std::uint64_t docId)
    {
        // The gates expect 0 when no show is running, so 0 stands for "nobody presents" and any
        // other value is the presenter's account id.
        return cast.server->store()
            .value(QStringLiteral("SELECT presenter_id FROM presentation_shows WHERE doc_id = ?"), {qint64(docId)})
            .toULongLong();
    }

    // Ends a show by deleting its row in the store, without a request, so no one's right to stop
    // it comes into play.
    void stopShow(std::uint64_t docId)
    {
        cast.server->store().run(QStringLiteral("DELETE FROM presentation_shows WHERE doc_id = ?"), {qint64(docId)});
    }
};

// The people expected to create, edit and delete here, and to present a deck with no rule of its
// own.
const std::set<std::string> kRunners = {"author", "redactor"};
const QString kOutside = QStringLiteral("only members see the workspace");

TEST_F(SpaceGatesWorkTest, EventsAndPresentationsAnswerEachStanding)
{
    // Each row names what it writes by its own words and the person.
    const auto mine = [](Who who) { return "of " + who; };
    // A different opening from the names of created items, so "changed by redactor" is not counted
    // together with "of redactor".
    const auto changed = [](Who who) { return "changed by " + who; };
    std::uint64_t target = 0;
    // The presentation the current act made, kept for its check in the same way as target.
    WorkDoc shown;
    // Not const, because the refusals for people outside the space are filled in after the table
    // is written.
    Gate gates[] = {
        {"create an event", kRunners, QStringLiteral("not allowed to create"),
         [&](Who who) {
             // Gives a start but no end, and the runners' events are still expected to be stored.
             WorkEventUpsertRequest made;
             made.set_chat_id(cast.space);
             made.set_title(mine(who));
             made.set_starts_at(1'800'000'000);
             return outcome(ignored(api::upsertWorkEvent(cast.api(who), made)));
         },
         [&](Who who, bool went) { EXPECT_EQ(eventsTitled(mine(who)), went ? 1 : 0); }},
        {"change the author's event", kRunners, QStringLiteral("not allowed to edit"),
         [&](Who who) {
             target = event("planning");
             WorkEventUpsertRequest change;
             // The id is what makes this call a change and not a new event; a refusal then speaks
             // of editing instead of creating.
             change.set_id(target);
             change.set_chat_id(cast.space);
             change.set_title(changed(who));
             change.set_starts_at(1'800'000'000);
             return outcome(ignored(api::upsertWorkEvent(cast.api(who), change)));
         },
         [&](Who who, bool went) { EXPECT_EQ(eventsTitled(changed(who)), went ? 1 : 0); }},
        {"delete the author's event", kRunners, QStringLiteral("not allowed to delete"),
         [&](Who who) {
             target = event("review");
             return outcome(api::deleteWorkEvent(cast.api(who), cast.space, target));
         },
         [&](Who, bool went) {
             // Events can be counted by id in the table, though their titles are read through the
             // author's list.
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM work_events WHERE id = ?"), {qint64(target)}),
                       went ? 0 : 1);
         }},
        {"create a presentation", kRunners, QStringLiteral("not allowed to create"),
         [&](Who who) {
             WorkDocUpsertRequest made;
             made.set_chat_id(cast.space);
             made.set_kind("presentation");
             made.set_title(mine(who));
             made.set_body(deckBody({}));
             return outcome(ignored(api::upsertWorkDoc(cast.api(who), made)));
         },
         [&](Who who, bool went) { EXPECT_EQ(docsTitled(mine(who)), went ? 1 : 0); }},
        {"change the author's presentation", kRunners, QStringLiteral("not allowed to edit"),
         [&](Who who) {
             shown = deck("quarter");
             WorkDocUpsertRequest change;
             change.set_id(shown.id());
             change.set_chat_id(cast.space);
             change.set_kind("presentation");
             change.set_title(changed(who));
             // Sends the body back as it was, so the title is the only thing that changes.
             change.set_body(shown.body());
             return outcome(ignored(api::upsertWorkDoc(cast.api(who), change)));
         },
         [&](Who who, bool went) { EXPECT_EQ(docsTitled(changed(who)), went ? 1 : 0); }},
        {"start the show of the author's presentation", kRunners, QStringLiteral("not allowed to present"),
         [&](Who who) {
             // A new deck for each person, so an earlier person's show can't be found when a
             // refused one is checked.
             shown = deck("show");
             return outcome(ignored(api::canvasPresentation(cast.api(who), cast.space, shown.id(),
                                                            QStringLiteral("start"))));
         },
         [&](Who who, bool went) { EXPECT_EQ(presenterOf(shown.id()), went ? cast.ids[who] : 0u); }},
        {"start the show of a presentation the wardens present",
         {"author", "redactor", "warden"},
         QStringLiteral("not allowed to present"),
         [&](Who who) {
             // The rule names the custom role by id: were it 7, the text would be "roles:7". It
             // lets the warden in beside the author and the redactor, who present without being
             // named, while the plain member is still refused.
             shown = deck("wardens' show", "roles:" + std::to_string(cast.wardenRole));
             return outcome(ignored(api::canvasPresentation(cast.api(who), cast.space, shown.id(),
                                                            QStringLiteral("start"))));
         },
         [&](Who who, bool went) {
             EXPECT_EQ(presenterOf(shown.id()), went ? cast.ids[who] : 0u);
             // Has to come after the presenter is read, since the check would otherwise find 0 for
             // those let through.
             stopShow(shown.id());
         }},
    };
    // Outsiders, the removed and the banned are refused before any rule.
    for (Gate& gate : gates)
        gate.refusals = {{"outsider", kOutside}, {"removed", kOutside}, {"banned", kOutside}};
    // Runs once the refusals are filled in. The warden and the plain member have no entry there,
    // so they are held to each row's own refusal where they are not let through.
    runGates(gates);
}

}  // namespace
}  // namespace kestu::tests
