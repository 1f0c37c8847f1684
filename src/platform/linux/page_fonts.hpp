// The type faces the page names, on this platform.
//
// The page asks for the Japanese faces of Windows and macOS ("Yu Gothic UI",
// "Hiragino Sans", …), which a Linux machine does not have. WebKit asks
// fontconfig for each of those names in turn, finds none, and then looks for
// a face with Japanese glyphs for every run of text: on the first layout of
// the page that is most of its cost (about 70 ms of 100). The web view's
// processes read a fontconfig file of ours instead, which takes in the
// system's and makes each of those names a strong alias of the installed
// Japanese face, the one such text ends up in anyway.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::linux_desktop {

// The fontconfig file: the system's `system_config`, then the aliases.
std::string page_font_config(std::string_view system_config);

// Writes that file into `runtime_dir` (when it differs from what is there)
// and points FONTCONFIG_FILE at it. Nothing changes without a runtime
// folder, when the system's file cannot be found or FONTCONFIG_PATH chooses
// another set of files, or when the file cannot be written: the page then
// only lays out more slowly. Call at the start of the process, before any
// thread, since it sets the environment.
void use_page_fonts(const char* runtime_dir);

}  // namespace platform::linux_desktop
