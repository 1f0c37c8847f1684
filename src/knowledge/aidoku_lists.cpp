#include "knowledge/aidoku_lists.hpp"

namespace knowledge {

bool passes_aidoku_cutoff(std::string_view modified_at_jst, std::string_view cutoff) {
    // Ten characters: a character's bytes after its first are 10xxxxxx.
    std::size_t end = 0, chars = 0;
    while (end < modified_at_jst.size()) {
        if ((static_cast<unsigned char>(modified_at_jst[end]) & 0xC0) != 0x80 && chars++ == 10) break;
        ++end;
    }
    return modified_at_jst.substr(0, end) >= cutoff;
}

}  // namespace knowledge
