/*
 * Carries one update from the manifest to the replaced executable in separate steps, each
 * returning its failure as text so that the caller can stop there. build_updater checks the
 * settings once and yields the value the next steps read. check_for_update turns the manifest into
 * an Offer, download_installer fills a temporary file from its Release, verify_installer reads
 * that file, and install_executable consumes it. install_executable checks no signature itself, so
 * verify_installer has to succeed on the same file first.
 */
#include "updater/updater.hpp"

#include <sys/stat.h>

#include <cstring>

#include "net/address_rule.hpp"
#include "net/http_client.hpp"
#include "updater/download_limit.hpp"
#include "updater/installer_format.hpp"
#include "updater/previous_program.hpp"
#include "updater/trial_run.hpp"
#include "updater/update_leftovers.hpp"
#include "updater/version_order.hpp"

namespace updater {

namespace {

using base::files::TempFile;

// A manifest is a few hundred bytes; anything this long is not one.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;
constexpr std::chrono::seconds kManifestDeadline{60};

std::string os_error(int err) { return std::strerror(err); }

std::string placing_error(const base::files::ReplaceError& e) {
    return "the new executable could not be put in place (" + e.path.string() + "): " + os_error(e.err);
}

}  // namespace

// The span is told in the largest unit that divides it evenly: 7200 gives 2時間, 5400 gives 90分 and
// 90 gives 90秒. download_installer recognises a deadline failure by comparing with this text, so
// the same deadline must give the same text each time.
std::string deadline_text(std::chrono::seconds deadline) {
    const auto s = deadline.count();
    const std::string span = s % 3600 == 0 ? std::to_string(s / 3600) + "時間"
                             : s % 60 == 0 ? std::to_string(s / 60) + "分"
                                           : std::to_string(s) + "秒";
    return "ダウンロードが" + span + "たっても終わらないため、打ち切りました（置き場からの届きが遅すぎます）。"
           "回線の具合を確かめて、もう一度お試しください。";
}

std::expected<Updater, std::string> build_updater(const UpdaterSettings& settings) {
    auto key = minisign::read_public_key(settings.pubkey);
    if (!key) return std::unexpected("the update public key is unreadable: " + key.error());
    if (!net::address_allowed(settings.endpoint))
        return std::unexpected("the update endpoint must be an https address (plain http only on a loopback host): " +
                               settings.endpoint);
    return Updater{settings.endpoint, *key, settings.running_version, settings.download_deadline};
}

std::expected<Offer, std::string> check_for_update(const Updater& updater) {
    std::string body;
    auto status = net::HttpClient::download({
        .url = updater.endpoint,
        .accept = "application/json",
        .on_piece = [&body](std::string_view piece, std::optional<std::uint64_t>) -> std::optional<std::string> {
            // The size is tested before the append, so body never grows past the limit, whatever
            // length the server announces.
            if (body.size() + piece.size() > kMaxManifestBytes) return std::string(kInvalidManifest);
            body.append(piece);
            return std::nullopt;
        },
        .deadline = kManifestDeadline,
        .past_deadline = std::string(kInvalidManifest),
    });
    // A failed transfer, an overlong body and a passed deadline all end in this one text; the
    // client's own reason is dropped.
    if (!status) return std::unexpected(std::string(kInvalidManifest));
    // 204 has no body to parse, so it must be handled before read_manifest and before the general
    // 2xx test below.
    if (status->code == 204) return Offer{};
    if (status->code < 200 || status->code >= 300) return std::unexpected(std::string(kInvalidManifest));
    auto manifest = read_manifest(body);
    if (!manifest) return std::unexpected(manifest.error());
    // is_newer is also false when either version cannot be parsed, so such a manifest counts as
    // "nothing newer" and not as a failure.
    if (!is_newer(manifest->version, updater.running_version)) return Offer{std::nullopt, std::move(manifest->version)};
    // Asked only after the version test: a manifest without an installer for this platform is no
    // failure while its version is not newer.
    if (!manifest->installer) return std::unexpected(std::string(kMissingPlatform));
    // Copied first because the braces below are evaluated left to right and the Release moves the
    // version out of the manifest.
    std::string published = manifest->version;
    return Offer{Release{std::move(manifest->version), std::move(manifest->notes), std::move(*manifest->installer)},
                 std::move(published)};
}

std::expected<TempFile, std::string> download_installer(const Updater& updater, const Release& release,
                                                        const std::filesystem::path& executable,
                                                        const PieceFn& on_piece) {
    auto file = TempFile::create(executable.parent_path(), update_temp_prefix(executable));
    if (!file)
        return std::unexpected("the installer cannot be stored beside the executable (" + file.error().path.string() +
                               "): " + os_error(file.error().err));
    std::uint64_t kept = 0;
    std::optional<std::string> refused;  // our own reason to stop, told as it is
    // Kept in a variable because it serves twice: as the text the client is given for the deadline
    // and as the mark by which that failure is recognised afterwards.
    const std::string past_deadline = deadline_text(updater.download_deadline);
    auto status = net::HttpClient::download({
        .url = release.installer.url,
        .accept = "application/octet-stream",
        // The order the page relies on: count and report the piece, then keep it.
        .on_piece = [&](std::string_view piece, std::optional<std::uint64_t> announced) -> std::optional<std::string> {
            // An announced length over the limit stops the download before anything is reported or
            // written. The same limit is applied to the received bytes below, since the announced
            // length may be absent or wrong.
            if (announced && *announced > kMaxInstallerBytes) return refused = std::string(kTooLarge);
            if (on_piece) on_piece(piece.size(), announced);
            if (kept + piece.size() > kMaxInstallerBytes) return refused = std::string(kTooLarge);
            if (int err = file->append(piece))
                return refused = "the installer cannot be stored (" + file->path().string() + "): " + os_error(err);
            // Raised only after a successful append, so kept equals the bytes stored in the file.
            kept += piece.size();
            return std::nullopt;
        },
        .deadline = updater.download_deadline,
        .past_deadline = past_deadline,
    });
    if (!status) {
        // A refusal from the callback or the deadline text already explains itself and is passed
        // on unchanged; any other transfer error gets the prefix.
        const bool own = refused || status.error() == past_deadline;
        return std::unexpected(own ? status.error() : "the download failed: " + status.error());
    }
    // The status is judged after the transfer, so the body of an error page may already be in the
    // file; returning here gives that file up.
    if (status->code < 200 || status->code >= 300) {
        std::string text = "Download request failed with status: " + std::to_string(status->code);
        if (!status->reason.empty()) text += " " + status->reason;
        return std::unexpected(text);
    }
    return std::move(*file);
}

std::expected<void, std::string> verify_installer(const Updater& updater, const Release& release,
                                                  const TempFile& installer) {
    auto signature = minisign::read_signature(release.installer.signature);
    if (!signature) return std::unexpected("the signature is unreadable: " + signature.error());
    if (auto checked = minisign::verify_file(updater.key, *signature, installer.fd()); !checked)
        return std::unexpected(checked.error());
    // The whole comment must match byte for byte: for version 1.4.0 only "torvanel 1.4.0" passes,
    // not "torvanel v1.4.0". It is read after verify_file has accepted the signature.
    if (signature->trusted_comment != "torvanel " + release.version) return std::unexpected(std::string(kVersionMismatch));
    return {};
}

std::expected<void, std::string> install_executable(TempFile installer, const std::filesystem::path& executable,
                                                    std::string_view version) {
    // The old file's mode is read before anything is unpacked, because it is needed at the rename
    // and a missing executable should fail early.
    struct stat st {};
    if (::stat(executable.c_str(), &st) != 0)
        return std::unexpected("the running executable cannot be read: " + os_error(errno));
    auto program = executable_from_installer(std::move(installer), update_temp_prefix(executable), kMaxInstallerBytes);
    if (!program) return std::unexpected(program.error());
    // It runs once before it counts as a program, and runs only once nothing
    // writes to it any more.
    if (int err = program->end_writing(); err != 0 || ::fchmod(program->fd(), S_IRWXU) != 0)
        return std::unexpected("the new executable could not be written (" + program->path().string() +
                               "): " + os_error(err != 0 ? err : errno));
    // The trial needs the owner's execute bit set just above, and it comes before keep_previous so
    // that a program that fails it leaves the installed files untouched.
    if (!answers_version(program->path(), version)) return std::unexpected(std::string(kInvalidFormat));
    if (auto kept = keep_previous(executable); !kept) return std::unexpected(kept.error());
    // The mask keeps the permission bits and drops the file type, then the owner's execute bit is
    // added: 0644 becomes 0744, while 0755 stays as it is. If the placing fails, the previous copy
    // just made is dropped again, since the old file is still in use.
    if (auto placed = std::move(*program).put_in_place(executable, (st.st_mode & 07777) | S_IXUSR); !placed) {
        drop_previous(executable);
        return std::unexpected(placing_error(placed.error()));
    }
    return {};
}

}  // namespace updater
