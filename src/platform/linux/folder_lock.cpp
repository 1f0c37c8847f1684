/*
 * Makes the configuration folder if needed, then tries once to lock a file in it, turning a
 * failure at either step into a message for the user and handing the held lock to the caller.
 */
#include "platform/linux/folder_lock.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/files.hpp"

namespace platform::linux_desktop {

std::expected<base::files::FileLock, std::string> hold_config_folder(const std::string& folder) {
    auto cannot = [&](int err) {
        return std::unexpected("設定フォルダ " + folder + " をロックできません: " + std::strerror(err));
    };
    if (int err = base::files::make_private_folders(folder)) return cannot(err);
    auto lock = base::files::FileLock::take(std::filesystem::path(folder) / "torvanel.lock",
                                            base::files::FileLock::Wait::not_at_all);
    if (lock) return std::move(*lock);
    // With no waiting, a lock held elsewhere comes back as EWOULDBLOCK and gets its own message.
    if (lock.error() == EWOULDBLOCK)
        return std::unexpected("設定フォルダ " + folder +
                               " は起動中の torvanel が使っています。同じフォルダで二つ目は起動できません");
    return cannot(lock.error());
}

}  // namespace platform::linux_desktop
