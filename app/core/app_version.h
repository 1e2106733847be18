// The version text compiled into the program: "v" and this text is what the
// log's start line, the diagnostic report and the settings show.
#pragma once

namespace kestu {

inline constexpr char kAppDisplayName[] = "Velk";
inline constexpr char kAppVersion[] = "0.0.2.9_26";

}  // namespace kestu
