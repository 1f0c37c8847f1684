/*
 * Carries out the page's update commands and turns each outcome into a result record or a failure
 * text. Both commands pass update_guard first, and the path it returns goes into an UpdateSetup
 * for the function that does the work. Checking and installing share build_updater and
 * check_for_update; installing then downloads, verifies, replaces the executable and restarts,
 * each step only after the one before it succeeded.
 */
#include "updater/update_commands.hpp"

#include <atomic>

#include "updater/update_guard.hpp"
#include "updater/updater.hpp"

namespace updater {

namespace {

// The running version also fills the version field, so that field is not empty when nothing is
// offered. An empty error means the check itself went well.
UpdateCheckResult not_available(const std::string& running_version, std::string error) {
    return {false, running_version, "", running_version, std::move(error)};
}

void emit(const shell::AppHandle& app, std::string_view name, const base::Json& payload) {
    // The handle may have no emit function; the event is then dropped and the command goes on.
    if (app.emit) app.emit(name, payload);
}

void emit_phase(const shell::AppHandle& app, std::string_view phase) { emit(app, kPhaseEvent, base::Json(phase)); }

UpdaterSettings settings_of(const UpdateSetup& setup) {
    return {setup.endpoint, setup.pubkey, setup.running_version, setup.download_deadline};
}

// Read at every call: the settings may have changed since the last one.
UpdateSetup setup_of(const shell::AppHandle& app, std::string executable) {
    return {std::move(executable), shell::update_endpoint(), shell::update_pubkey(), std::string(app.config->version),
            shell::update_download_deadline()};
}

}  // namespace

std::string not_newer_text(std::string_view published, std::string_view running) {
    return "新しい版はありません（置き場にあるのは " + std::string(published) + " で、いまの版 " + std::string(running) +
           " より新しくありません）";
}

UpdateCheckResult update_check(shell::AppHandle& app) {
    auto executable = update_guard(app);
    if (!executable) return not_available(std::string(app.config->version), executable.error());
    return check_update_for(setup_of(app, std::move(*executable)));
}

UpdateCheckResult check_update_for(const UpdateSetup& setup) {
    auto updater = build_updater(settings_of(setup));
    if (!updater) return not_available(setup.running_version, updater.error());
    auto offer = check_for_update(*updater);
    if (!offer) return not_available(setup.running_version, offer.error());
    // Nothing newer is a normal answer here, with no error text, while install_update_for treats
    // the same outcome as a failure.
    if (!offer->newer) return not_available(setup.running_version, "");
    return {true, offer->newer->version, offer->newer->notes, setup.running_version, ""};
}

std::expected<void, std::string> update_install(shell::AppHandle& app) {
    auto executable = update_guard(app);
    if (!executable) return std::unexpected(std::move(executable.error()));
    return install_update_for(setup_of(app, std::move(*executable)), app);
}

std::expected<void, std::string> install_update_for(const UpdateSetup& setup, const shell::AppHandle& app) {
    // Failures between this phase and "download" come back only as the return value, with no error
    // phase sent.
    emit_phase(app, "check");
    auto updater = build_updater(settings_of(setup));
    if (!updater) return std::unexpected(updater.error());
    auto offer = check_for_update(*updater);
    if (!offer) return std::unexpected(offer.error());
    // An empty published version means the endpoint offered nothing. With 1.2.0 both published and
    // running, the text names the two versions instead.
    if (!offer->newer)
        return std::unexpected(offer->published.empty() ? std::string(kNothingNewer)
                                                        : not_newer_text(offer->published, setup.running_version));
    // Refers into offer, which therefore has to live until the installation is done.
    const Release& release = *offer->newer;
    emit_phase(app, "download");

    // From here on a failure is told to the page as a phase, too.
    auto fail = [&app](std::string text) -> std::expected<void, std::string> {
        // The event is sent before the text is moved into the result, which would leave it
        // unspecified.
        emit_phase(app, "error:" + text);
        return std::unexpected(std::move(text));
    };
    // This call's own counter: it starts at 0 and only grows.
    std::atomic<std::uint64_t> received{0};
    auto installer = download_installer(*updater, release, setup.executable,
                                        [&](std::uint64_t length, std::optional<std::uint64_t> announced) {
                                            // fetch_add returns the count before the addition, so
                                            // length is added once more: after 1000 bytes, a piece
                                            // of 500 reports 1500.
                                            const std::uint64_t sum = received.fetch_add(length) + length;
                                            emit(app, kProgressEvent, base::to_json(UpdateProgress{sum, announced}));
                                        });
    if (!installer) return fail(installer.error());
    // Verification only borrows the installer; the next step takes it over by move, so this order
    // cannot be swapped.
    if (auto verified = verify_installer(*updater, release, *installer); !verified) return fail(verified.error());
    if (auto installed = install_executable(std::move(*installer), setup.executable, release.version); !installed)
        return fail(installed.error());
    emit_phase(app, "restart");
    // Without a restart function the call still succeeds, and this process goes on running after
    // its file was replaced.
    if (app.restart) app.restart(setup.executable);
    return {};
}

}  // namespace updater
