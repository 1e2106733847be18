// A signed-in shell state against the fake server, which answers the chat
// list from `rows` and the direct-chat, user, page and presence requests
// from the maps below.
#pragma once

#include <QtCore/QStringList>

#include "app/core/app_events.h"
#include "app/core/settings.h"
#include "app/screens/shell_state.h"
#include "tests/support/session_fixture.h"
#include "tests/support/singletons.h"
#include "tests/support/wait.h"

namespace kestu::tests {

// Being inline, this is one variable for the whole program, so the reset is registered once
// however many test files include the header. It clears the same two hooks as TearDown, for tests
// that set them without this fixture.
[[maybe_unused]] inline const bool registeredShellResets = registerSingletonReset(ResetLayer::screens, [] {
    setChatScreenFactory(nullptr);
    ShellState::setOrderChatLookup(nullptr);
});

inline Chat makeChat(std::uint64_t id, const std::string& kind, const std::string& title = {}, std::uint64_t parent = 0)
{
    Chat chat;
    chat.set_id(id);
    chat.set_kind(kind);
    // Without a title the chat gets one from its kind and id: makeChat(7, "group") is titled
    // "group 7".
    chat.set_title(title.empty() ? kind + " " + std::to_string(id) : title);
    chat.set_parent_id(parent);
    return chat;
}

class ShellFixture : public SessionFixture {
public:
    void SetUp() override
    {
        // Goes first: it makes the session that signIn and the shell state below work on.
        SessionFixture::SetUp();
        // The bus outlives a test: a sign-in of an earlier one may have left
        // the welcome guide due.
        onboardingDue().setValue(false);
        // The handler reads `rows` and `refuseList` when a request arrives, so a test can change
        // either between two listings. A refused request is counted too.
        server.on(Envelope::kListChatsRequest, [this](const Envelope&) -> std::optional<Envelope> {
            ++listings;
            Envelope reply;
            if (refuseList) {
                reply.mutable_error()->set_reason("busy");
                return reply;
            }
            auto* list = reply.mutable_chat_list_response();
            for (const ChatSummary& row : rows)
                *list->add_chats() = row;
            return reply;
        });
        // The chat id follows from the user id, so asking twice gives the same chat: boris (202)
        // gets 1102. The chat is not added to `rows`.
        server.on(Envelope::kOpenDirectRequest, [](const Envelope& request) {
            Envelope reply;
            *reply.mutable_chat_response()->mutable_chat() =
                makeChat(900 + request.open_direct_request().user_id(), "direct", "direct");
            return reply;
        });
        server.on(Envelope::kLookupUserRequest, [this](const Envelope& request) {
            Envelope reply;
            auto* answer = reply.mutable_user_response();
            for (const User& user : {anna, boris, clara}) {
                if (user.username() == request.lookup_user_request().username()) {
                    answer->set_found(true);
                    *answer->mutable_user() = user;
                }
            }
            return reply;
        });
        // An id that `pages` lacks is answered without `found` set, not with an error.
        server.on(Envelope::kProfileRequest, [this](const Envelope& request) {
            Envelope reply;
            auto* answer = reply.mutable_profile_response();
            const auto it = pages.find(request.profile_request().id());
            if (it != pages.end()) {
                answer->set_found(true);
                *answer->mutable_profile() = it->second;
            }
            return reply;
        });
        server.on(Envelope::kPresenceQuery, [](const Envelope&) {
            Envelope reply;
            // Touching the field selects the kind of reply; without it the envelope would go out
            // with no payload. The list itself stays empty.
            reply.mutable_presence_list();
            return reply;
        });
        // Comes after the handlers, so that whatever is asked once the connection is up finds its
        // answer.
        signIn({Account{anna, QStringLiteral("token-a")}});
        makeState();
    }

    void TearDown() override
    {
        // The state goes while the session still exists; the base TearDown drops the session.
        state.reset();
        setChatScreenFactory(nullptr);
        ShellState::setOrderChatLookup(nullptr);
        SessionFixture::TearDown();
    }

    void makeState(bool signedIn = true)
    {
        // Destroys the old state before the new one is built. The assignment alone would construct
        // the new one while the old still lived.
        state.reset();
        state = std::make_unique<ShellState>(signedIn);
        state->setWindowWidth(narrow);
        state->setUp();
        // Connected after setUp, so a toast emitted during that call is not recorded. `toasts`
        // keeps its entries when a test makes a second state.
        QObject::connect(state.get(), &ShellState::toastRequested, [this](const QString& text) { toasts << text; });
    }

    // `role` is the signed-in user's own; boris is a "redactor" in every row. The reference
    // returned points into `rows`, and a later addRow may move the elements, so use it before
    // adding another.
    ChatSummary& addRow(const Chat& chat, const std::string& role = "member", bool muted = false)
    {
        ChatSummary row;
        *row.mutable_chat() = chat;
        *row.add_members() = anna;
        *row.add_members() = boris;
        row.set_my_role(role);
        row.set_muted(muted);
        auto* spec = row.add_member_roles();
        spec->set_user_id(boris.id());
        spec->set_role("redactor");
        rows.push_back(row);
        return rows.back();
    }

    // Runs a road to its end.
    void run(QCoro::Task<void> task) { await(std::move(task)); }

    std::int64_t chatId() const { return state->chat() ? static_cast<std::int64_t>(state->chat()->chat().id()) : 0; }

    // Reads the settings on each call, so it follows a changed order; -1 when the screen is not in
    // it.
    int pageOf(HomeScreen screen) const { return static_cast<int>(appSettings().value().homeOrder.indexOf(screen)); }

    static constexpr int narrow = 600;
    static constexpr int wide = 1200;

    std::unique_ptr<ShellState> state;
    std::vector<ChatSummary> rows;
    std::map<std::uint64_t, Profile> pages;
    QStringList toasts;
    int listings = 0;
    bool refuseList = false;
};

}  // namespace kestu::tests
