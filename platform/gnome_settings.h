// GNOME's settings as the gsettings program reads them. Each read is a
// process of its own, which the start would otherwise wait for one after
// the other: the readers the start needs are begun side by side first.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QString>

namespace kestu::platform {

// The value gsettings prints for `key` of `schema`, trimmed; none when it
// cannot be read (no gsettings, no such schema, no answer within 1.5 s).
// Read once per run, then kept. UI thread only.
std::optional<QString> gnomeSetting(const QString& schema, const QString& key);

// Starts reading the settings the program's desktop readers use (the text
// scale, animations, high contrast), so a later gnomeSetting() finds its
// answer ready or on its way.
void prefetchDesktopSettings();

}  // namespace kestu::platform
