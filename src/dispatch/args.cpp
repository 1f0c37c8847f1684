#include "dispatch/args.hpp"

namespace dispatch {

std::string rejection(std::string_view key, std::string_view command, std::string_view reason) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += reason;
    return out;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string raw_body_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

base::Read<std::uint64_t> read_u64_arg(const base::Json& v) { return base::read_u64(v, "u64"); }

base::Read<Usize> read_usize_arg(const base::Json& v) {
    auto u = base::read_u64(v, "usize");
    if (!u) return std::unexpected(u.error());
    return Usize{*u};
}

base::Read<Bytes> read_bytes_arg(const base::Json& v) {
    auto b = base::read_byte_list(v);
    if (!b) return std::unexpected(b.error());
    return Bytes{std::move(*b)};
}

const base::Json* find_arg(const base::Json& body, std::string_view key) { return body.find(key); }

}  // namespace dispatch
