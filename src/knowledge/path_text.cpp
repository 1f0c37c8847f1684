/*
 * Turns file-system names into text: one function repairs ill-formed UTF-8, the other refuses it.
 */
#include "knowledge/path_text.hpp"

#include "base/text.hpp"

namespace knowledge {

std::string path_text(const std::filesystem::path& path) { return base::lossy_text(path.native()); }

std::optional<std::string> valid_text(const std::filesystem::path& name) {
    if (!base::is_valid_utf8(name.native())) return std::nullopt;
    return name.native();
}

}  // namespace knowledge
