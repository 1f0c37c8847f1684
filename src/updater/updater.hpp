// The program's own updater for Linux, built afresh from the settings for
// every call: asks the endpoint for its manifest, downloads the installer
// into memory, verifies its minisign signature and puts the new executable
// in place of the running one. Its failure texts are English, its own.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

namespace updater {

struct UpdaterSettings {
    std::string endpoint;         // the manifest's address
    std::string pubkey;           // Base64 of the minisign public-key text
    std::string running_version;  // a semantic version
};

struct Updater {
    std::string endpoint;
    minisign::PublicKey key;
    std::string running_version;
};

// A published version newer than the running one, with its installer.
struct Release {
    std::string version;
    std::string notes;
    Installer installer;
};

// Fails when the key is no minisign public key or the endpoint is neither
// https nor http on a loopback host.
std::expected<Updater, std::string> build_updater(const UpdaterSettings& settings);

// The newer release, none (204 No Content, or a version not above the
// running one), or the failure text.
std::expected<std::optional<Release>, std::string> check_for_update(const Updater& updater);

// Called for every received piece of the installer, before it is kept, with
// the piece's length and the length the server announced (none when it gave
// no plain number).
using PieceFn = std::function<void(std::uint64_t length, std::optional<std::uint64_t> announced)>;

// The whole installer in memory.
std::expected<std::string, std::string> download_installer(const Release& release, const PieceFn& on_piece);

// The signature is the one of `installer`, made with the configured key,
// and its trusted comment names the offered version ("torvanel VERSION"):
// the manifest is not signed, so without that an old signed installer could
// be offered again as a new one.
std::expected<void, std::string> verify_installer(const Updater& updater, const Release& release,
                                                  std::string_view installer);

// Puts the executable the verified installer holds in place of `executable`
// with the old file's mode; on failure the old file stays as it was.
std::expected<void, std::string> install_executable(std::string_view installer, const std::string& executable);

inline constexpr std::string_view kVersionMismatch = "signature does not match the offered version";

}  // namespace updater
