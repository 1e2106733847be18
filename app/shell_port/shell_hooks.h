// What the screens of later features plug into the shell's bars and menus:
// the feed's tab switch, the bell, the composers and shop bars of a chat,
// the in-chat history search, the new-chat sheet, calls and the sheets the
// chat menu opens. A missing entry leaves its place empty or its action off.
#pragma once

#include <cstdint>
#include <functional>

class QWidget;

namespace kestu {

class AppShell;
class Chat;
class OpenChat;
class Profile;
class User;

struct ShellHooks {
    // The title bar of the feed page.
    std::function<QWidget*(AppShell&)> feedTabSwitch;
    // The bottom bar of the home pages, at its left.
    std::function<QWidget*(AppShell&)> bellButton;
    std::function<QWidget*(AppShell&)> updateLine;
    // The chat bottom bar by the chat's kind; the composer serves every kind
    // without a bar of its own.
    std::function<QWidget*(AppShell&, OpenChat&)> composer;
    std::function<QWidget*(AppShell&, OpenChat&)> channelBar;
    std::function<QWidget*(AppShell&, OpenChat&)> shopCartBar;
    std::function<QWidget*(AppShell&, OpenChat&)> shopOwnerBar;
    // The history search over the pane while the chat's search is open.
    std::function<QWidget*(AppShell&, OpenChat&)> chatSearchPanel;
    // Actions.
    std::function<void(AppShell&)> newChat;
    // Starts a new post (the creation studio brings it).
    std::function<void(AppShell&)> newPost;
    std::function<void(AppShell&, OpenChat&)> startCall;
    // The call screen's host, laid over the whole shell above everything else.
    std::function<QWidget*(AppShell&)> callOverlay;
    std::function<void(AppShell&, OpenChat&)> showReminders;
    std::function<void(AppShell&, OpenChat&)> showMembers;
    std::function<void(AppShell&, OpenChat&)> renameRoom;
    // Closes the composer's side panel (emoji, attachments); false when none
    // was open.
    std::function<bool(OpenChat&)> closeComposerPanel;
    // The composer posts to the channel instead of writing messages.
    std::function<void(OpenChat&, bool)> setComposeChannelPosts;
    // The space settings screen, pushed as an inner page.
    std::function<QWidget*(AppShell&, OpenChat&)> spaceSettings;
    // The voice room's dock (compact: beside a title; words: with its label)
    // and whether the voice room's own page is in front.
    std::function<QWidget*(AppShell&, bool compact, bool words, QWidget* parent)> voiceDock;
    std::function<bool(AppShell&)> voiceRoomInFront;
    // The page editor of a space, with its page.
    std::function<void(AppShell&, const Profile&, std::int64_t chatId)> editPage;
    // The story ring (and avatar frame) laid over `avatar` for `person`, a
    // sibling of the avatar; it opens that person's stories.
    std::function<QWidget*(const User& person, QWidget* avatar)> storyRing;
    // The direct peer's name in the chat's title row, dressed as the peer
    // dressed their page: the still cover laid behind `area` and the name in
    // place of the plain title; null keeps the plain title.
    std::function<QWidget*(const User& peer, const QString& title, QWidget* area)> peerTitle;
    // Who is here, beside the title of an open room of `space`; a tap opens
    // the space's who-is-here list.
    std::function<QWidget*(AppShell&, OpenChat& room, const Chat& space, QWidget* parent)> herePile;
};

ShellHooks& shellHooks();

}  // namespace kestu
