// Start at login for the current user: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/torvanel.desktop, whose Exec line runs this
// executable with "--hidden". The desktop's own start-up settings switch an
// entry off by writing Hidden=true or X-GNOME-Autostart-enabled=false into
// it; such an entry counts as not enabled, and enable switches it on again.
// Failures are the system's error texts (strerror).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_desktop {

// The running executable's full path (/proc/self/exe).
std::expected<std::string, std::string> running_executable();

namespace autostart {

inline constexpr std::string_view kEntryName = "torvanel";  // the product name

// $XDG_CONFIG_HOME/autostart/torvanel.desktop; an unset, empty or relative
// XDG_CONFIG_HOME means $HOME/.config.
std::string entry_path();

// The Exec value as written in the file: the executable in double quotes,
// then the arguments (quoted only when they need it). Inside quotes `"`, `` ` ``,
// `$` and `\` get a backslash, `%` is doubled, and the whole value then takes
// the string escapes of a desktop entry (`\` → `\\`, newline → `\n`, ...).
std::string exec_value(std::string_view exe, const std::vector<std::string>& args);

// Writes the entry afresh (temporary file, fsync, rename), creating the
// folders (0700) as needed; an entry that was switched off is on again.
std::expected<void, std::string> enable(const std::string& exe_path,
                                        const std::vector<std::string>& args = {"--hidden"});
// Deletes the entry; without one, the not-found text.
std::expected<void, std::string> disable();
// True when the entry exists and is not switched off; no entry (or no
// folder) is false; a folder that cannot be searched is an error.
std::expected<bool, std::string> is_enabled();

}  // namespace autostart
}  // namespace platform::linux_desktop
