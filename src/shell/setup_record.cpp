/*
 * Turns a setup record into JSON text and back.
 */
#include "shell/setup_record.hpp"

#include "base/json_read.hpp"

namespace shell {

std::string serialize_setup(const Setup& setup) { return base::write_json(base::to_json(setup)); }

base::Read<Setup> deserialize_setup(std::string_view text) {
    base::JsonTextReader reader(text);
    auto setup = base::read_record_text<Setup>(reader);
    if (!setup) return setup;
    // A record that parsed is still refused when the reader cannot finish cleanly after it.
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return setup;
}

}  // namespace shell
