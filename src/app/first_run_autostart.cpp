/*
 * Enables start at login once and records that in the credential store, which is read first to
 * decide whether anything is left to do.
 */
#include "app/first_run_autostart.hpp"

#include "base/logging.hpp"
#include "store/cred_store.hpp"

namespace app {

namespace {

constexpr std::string_view kAutostartLog = "app_lib";
constexpr std::string_view kDoneKey = "autostart_initialized";

}  // namespace

void first_run_autostart(const std::function<std::expected<void, std::string>()>& enable) {
    auto done = store::cred_get(kDoneKey);
    // Any stored value counts as done; its text is not looked at.
    if (done && *done) return;
    if (!done && done.error().kind == store::Error::Kind::KeyFile) {
        // Only the path: the reader's reason may quote the file's text.
        auto path = store::cred_path();
        base::log_warn(kAutostartLog, {"autostart: 鍵ファイルを読めないため、ログイン時の起動は変えません: ",
                              path ? path->string() : std::string()});
        return;
    }
    // A failure is only logged: the record below is written either way, so later starts do not try
    // again.
    if (auto enabled = enable())
        base::log_info(kAutostartLog, {"autostart: 初回有効化"});
    else
        base::log_warn(kAutostartLog, {"autostart 初回有効化に失敗: ", enabled.error()});
    (void)store::cred_set(kDoneKey, "1");
}

}  // namespace app
