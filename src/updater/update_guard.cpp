#include "updater/update_guard.hpp"

#include <cstring>
#include <filesystem>

#include "base/files.hpp"
#include "base/text.hpp"

namespace updater {

namespace {

// The last component of the executable's parent folder; empty when there is
// no parent, the parent has no name (the root) or the name is not UTF-8.
std::string parent_folder_name(std::string_view executable) {
    std::string name = std::filesystem::path(executable).parent_path().filename().string();
    return base::is_valid_utf8(name) ? name : std::string();
}

}  // namespace

std::expected<void, std::string> check_update_allowed(std::string_view identifier, std::string_view executable) {
    // First, so that a development build is refused whatever its folder.
    if (identifier != kProductionIdentifier)
        return std::unexpected("この版は本番用ではありません（識別子 " + std::string(identifier) +
                               "）。更新は本番の torvanel からだけ通します。");
    std::string folder = parent_folder_name(executable);
    if (folder != kInstallFolderName)
        return std::unexpected("この版は「" + folder +
                               "」の中に置かれています。更新はインストーラで入った torvanel フォルダの中からだけ通します（今の場所：" +
                               std::string(executable) + "）");
    return {};
}

std::expected<std::string, std::string> update_guard(const shell::AppHandle& app) {
    auto executable = base::files::running_executable();
    if (!executable)
        return std::unexpected("いま動いている場所が読めません: " + std::string(std::strerror(executable.error())));
    if (auto allowed = check_update_allowed(app.config->identifier, *executable); !allowed)
        return std::unexpected(std::move(allowed.error()));
    return std::move(*executable);
}

}  // namespace updater
