// The update manifest the endpoint publishes:
//
//     {"version": "1.73.29", "notes": "...", "pub_date": "...",
//      "platforms": {"linux-x86_64": {"url": "...", "signature": "..."}}}
//
// or with `url` and `signature` at the top level instead of `platforms`.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// This build's key inside `platforms`.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

inline constexpr std::string_view kInvalidManifest = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kMissingPlatform =
    "the release JSON has no installer for the platform `linux-x86_64`";

struct Installer {
    std::string url;
    std::string signature;  // Base64 of the minisign signature text
};

struct Manifest {
    std::string version;  // a semantic version
    std::string notes;    // empty when the manifest has none
    std::optional<Installer> installer;  // none: nothing for this platform
};

// kInvalidManifest naming a version text that is no semantic version
// ("01.73.29", "v1.73.29"), cut to 50 characters.
std::string not_a_version_text(std::string_view offered);

// The manifest, or kInvalidManifest when the text is not one (no JSON
// object, fields of the wrong kind), naming the version when only that is
// not a semantic version.
std::expected<Manifest, std::string> read_manifest(std::string_view json);

}  // namespace updater
