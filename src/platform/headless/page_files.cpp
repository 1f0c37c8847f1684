/*
 * Fills a table of ready-to-send files in the constructor and only reads it afterwards, so that
 * several threads may call find() without a lock. The pointers it returns stay good while the
 * PageFiles object lives. accepts_brotli() keeps no state and tells a caller whether the client
 * takes a file's Brotli form.
 */
#include "platform/headless/page_files.hpp"

#include "base/text_readers.hpp"
#include "platform/headless/server.hpp"
#include "shell/assets.hpp"

namespace platform::headless {

PageFiles::PageFiles(std::string_view bridge_script) {
    for (const shell::Asset& asset : shell::asset_table()) {
        auto plain = shell::asset_bytes(asset.key);
        if (!plain) continue;
        const std::string_view type = shell::content_type_for(asset.key);
        PageFile file{std::string(type), std::move(*plain), asset.brotli};
        if (type == "text/html") {
            file.content_type = "text/html; charset=utf-8";
            file.plain = inject_bridge(std::move(file.plain), bridge_script);
            file.brotli = {};
        }
        files_.emplace(std::string(asset.key), std::move(file));
    }
}

const PageFile* PageFiles::find(std::string_view request_path) const {
    const auto it = files_.find(shell::resolve_asset_key(request_path));
    return it == files_.end() ? nullptr : &it->second;
}

bool accepts_brotli(std::string_view accept_encoding) {
    while (!accept_encoding.empty()) {
        const auto comma = accept_encoding.find(',');
        const std::string_view item = accept_encoding.substr(0, comma);
        // Moved on before the item is judged, so that `continue` reaches the next one; after the
        // last item the rest is empty and the loop ends.
        accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
        const auto semicolon = item.find(';');
        if (base::trim_unicode(item.substr(0, semicolon)) != "br") continue;
        if (semicolon == std::string_view::npos) return true;
        // The first "br" item decides. "q=0.05" leaves a '5' after the zeros and dots, so it still
        // takes Brotli.
        const std::string_view weight = base::trim_unicode(item.substr(semicolon + 1));
        // "q=0", "q=0.0", "q=0.000": refused; any other weight takes it
        return !(weight.starts_with("q=0") && weight.substr(3).find_first_not_of(".0") == std::string_view::npos);
    }
    return false;
}

}  // namespace platform::headless
