// Playback's part in start-up and in leaving an account.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

namespace kestu {

class Session;

// How start-up set the video player up, for failure texts and diagnostics:
// "asked for libmpv", "requested software video decoding" (the switch
// "--kestu-software-video") or "switch off" (the preference
// "kestu.settings.videoEngine" false: the player keeps its plain defaults).
QString videoEngineNote();
// Chooses the player's set-up from the program's arguments and the
// preference; returns whether the software switch was given.
bool chooseVideoEngine(const QStringList& arguments);
// Tests: the note as before any choice.
void resetVideoEngineNote();

// Before the open account is left: positions flushed (and shared while the
// account is still signed in), every handed-over video player disposed and
// sound given back.
QCoro::Task<void> stopPlaybackForLeaving();
// Adds that step to the session's leaving hooks; once per session.
void installPlaybackHooks(Session& session);

}  // namespace kestu
