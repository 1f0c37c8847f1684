// The program's own updater for Linux, built afresh from the settings for
// every call: asks the endpoint for its manifest, downloads the installer
// into a temporary file beside the executable (on the same file system, so
// that putting it in place is one rename), verifies its minisign signature
// over that file and puts the new executable in place of the running one.
// Its failure texts are English, its own, except the deadline's, which the
// user reads as the reason the update stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/temp_file.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

namespace updater {

struct UpdaterSettings {
    std::string endpoint;         // the manifest's address
    std::string pubkey;           // Base64 of the minisign public-key text
    std::string running_version;  // a semantic version
    std::chrono::seconds download_deadline{0};  // the longest a download may take; 0: none
};

struct Updater {
    std::string endpoint;
    minisign::PublicKey key;
    std::string running_version;
    std::chrono::seconds download_deadline{0};
};

// A published version newer than the running one, with its installer.
struct Release {
    std::string version;
    std::string notes;
    Installer installer;
};

// What the endpoint offers: a newer release, or the version it publishes
// when that is not newer (empty after 204 No Content).
struct Offer {
    std::optional<Release> newer;
    std::string published;
};

// Fails when the key is no minisign public key or the endpoint is neither
// https nor http on a loopback host.
std::expected<Updater, std::string> build_updater(const UpdaterSettings& settings);

// The offer, or the failure text.
std::expected<Offer, std::string> check_for_update(const Updater& updater);

// Called for every received piece of the installer, before it is kept, with
// the piece's length and the length the server announced (none when it gave
// no plain number).
using PieceFn = std::function<void(std::uint64_t length, std::optional<std::uint64_t> announced)>;

// The whole installer, in a new temporary file beside `executable` that
// is removed again unless it is put in place. A download that has not
// ended by the updater's deadline is cut with `deadline_text`.
std::expected<base::files::TempFile, std::string> download_installer(const Updater& updater, const Release& release,
                                                                     const std::filesystem::path& executable,
                                                                     const PieceFn& on_piece);

// The signature is the one of the downloaded `installer`, made with the
// configured key, and its trusted comment names the offered version
// ("torvanel VERSION"): the manifest is not signed, so without that an old
// signed installer could be offered again as a new one.
std::expected<void, std::string> verify_installer(const Updater& updater, const Release& release,
                                                  const base::files::TempFile& installer);

// Puts the executable the verified installer holds in place of `executable`
// with the old file's mode (executable by its owner in any case), in one
// rename, once it has answered `--version` with `version` (trial_run.hpp);
// the old file is kept as its previous (previous_program.hpp) until the new
// one is up. On failure the old file stays as it was and the temporary
// files are gone.
std::expected<void, std::string> install_executable(base::files::TempFile installer,
                                                    const std::filesystem::path& executable,
                                                    std::string_view version);

// Why a download was cut at its deadline, for the user.
std::string deadline_text(std::chrono::seconds deadline);

inline constexpr std::string_view kVersionMismatch = "signature does not match the offered version";

}  // namespace updater
