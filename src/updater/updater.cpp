#include "updater/updater.hpp"

#include <sys/stat.h>

#include <cstring>

#include "base/files.hpp"
#include "updater/download_limit.hpp"
#include "updater/http_get.hpp"
#include "updater/installer_format.hpp"
#include "updater/version_order.hpp"

namespace updater {

namespace {

// A manifest is a few hundred bytes; anything this long is not one.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

std::string os_error(int err) { return std::strerror(err); }

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::expected<Updater, std::string> build_updater(const UpdaterSettings& settings) {
    auto key = minisign::read_public_key(settings.pubkey);
    if (!key) return std::unexpected("the update public key is unreadable: " + key.error());
    if (!address_allowed(settings.endpoint))
        return std::unexpected("the update endpoint must be an https address (plain http only on a loopback host): " +
                               settings.endpoint);
    return Updater{settings.endpoint, *key, settings.running_version};
}

std::expected<std::optional<Release>, std::string> check_for_update(const Updater& updater) {
    std::string body;
    auto status = http_get({
        .url = updater.endpoint,
        .accept = "application/json",
        .on_piece = [&body](std::string_view piece, std::optional<std::uint64_t>) -> std::optional<std::string> {
            if (body.size() + piece.size() > kMaxManifestBytes) return std::string(kInvalidManifest);
            body.append(piece);
            return std::nullopt;
        },
        .total_timeout_seconds = 60,
    });
    if (!status) return std::unexpected(std::string(kInvalidManifest));
    if (status->code == 204) return std::nullopt;
    if (status->code < 200 || status->code >= 300) return std::unexpected(std::string(kInvalidManifest));
    auto manifest = read_manifest(body);
    if (!manifest) return std::unexpected(manifest.error());
    if (!is_newer(manifest->version, updater.running_version)) return std::nullopt;
    if (!manifest->installer) return std::unexpected(std::string(kMissingPlatform));
    return Release{std::move(manifest->version), std::move(manifest->notes), std::move(*manifest->installer)};
}

std::expected<std::string, std::string> download_installer(const Release& release, const PieceFn& on_piece) {
    std::string installer;
    auto status = http_get({
        .url = release.installer.url,
        .accept = "application/octet-stream",
        // The order the page relies on: count and report the piece, then keep it.
        .on_piece = [&](std::string_view piece, std::optional<std::uint64_t> announced) -> std::optional<std::string> {
            if (announced && *announced > kMaxInstallerBytes) return std::string(kTooLarge);
            if (on_piece) on_piece(piece.size(), announced);
            if (installer.size() + piece.size() > kMaxInstallerBytes) return std::string(kTooLarge);
            installer.append(piece);
            return std::nullopt;
        },
    });
    if (!status) return std::unexpected(status.error() == kTooLarge ? status.error()
                                                                               : "the download failed: " + status.error());
    if (status->code < 200 || status->code >= 300) {
        std::string text = "Download request failed with status: " + std::to_string(status->code);
        if (!status->reason.empty()) text += " " + status->reason;
        return std::unexpected(text);
    }
    return installer;
}

std::expected<void, std::string> verify_installer(const Updater& updater, const Release& release,
                                                  std::string_view installer) {
    auto signature = minisign::read_signature(release.installer.signature);
    if (!signature) return std::unexpected("the signature is unreadable: " + signature.error());
    if (auto checked = minisign::verify(updater.key, *signature, bytes_of(installer)); !checked)
        return std::unexpected(checked.error());
    if (signature->trusted_comment != "torvanel " + release.version) return std::unexpected(std::string(kVersionMismatch));
    return {};
}

std::expected<void, std::string> install_executable(std::string_view installer, const std::string& executable) {
    auto program = executable_from_installer(installer, kMaxInstallerBytes);
    if (!program) return std::unexpected(program.error());
    struct stat st {};
    if (::stat(executable.c_str(), &st) != 0)
        return std::unexpected("the running executable cannot be read: " + os_error(errno));
    auto replaced = base::files::replace_file(executable, *program, st.st_mode & 07777);
    if (!replaced)
        return std::unexpected("the new executable could not be put in place (" + replaced.error().path.string() +
                               "): " + os_error(replaced.error().err));
    return {};
}

}  // namespace updater
