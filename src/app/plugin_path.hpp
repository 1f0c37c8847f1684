// The path plug-in's queries: plain text work on POSIX paths, and the
// well-known folders of this user and this program.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app::paths {

// The last part of the path, trailing "/" ignored, without `ext` when it
// ends with it (and is more than it). A path with no such part ("/", "",
// ending in "." or "..") fails.
std::expected<std::string, std::string> base_name(std::string_view path, std::optional<std::string_view> ext);
// The folder that holds the last part: "/a" for "/a/b", "/" for "/a", "."
// for a bare name. "/" and "" have none and fail.
std::expected<std::string, std::string> dir_name(std::string_view path);
// The extension of the last part without its dot ("gz" of "a.tar.gz"); a
// name without one (also ".bashrc" and "a.") fails.
std::expected<std::string, std::string> extension(std::string_view path);
bool is_absolute(std::string_view path);
// The parts one after the other; an absolute part starts afresh, empty
// parts are skipped. Nothing is normalised.
std::string join(std::span<const std::string> parts);
// "." and ".." worked out, repeated and trailing "/" dropped; "" is ".".
std::string normalize(std::string_view path);
// `parts` joined onto `base` (the working folder), then normalised.
std::string resolve(std::span<const std::string> parts, std::string_view base);
// A well-known folder by name ("home", "appConfig", ...; see the .cpp),
// with `path` joined on and normalised when given.
std::expected<std::string, std::string> resolve_directory(std::string_view directory,
                                                          std::optional<std::string_view> path);

}  // namespace app::paths
