/*
 * Builds program files, tar archives and gzip streams as byte strings in memory. The ELF helpers
 * either read and patch header fields in place or append to the stub at TORVANEL_UPDATE_STUB, so
 * offsets inside the program stay valid. The tar archive comes from an outside program working on
 * files in the caller's folder, the gzip stream from zlib.
 */
#include "installer_maker.hpp"

#include <elf.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "minisign_tool.hpp"

namespace test_fakes {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the loader's name lies in `elf`, and its room with the closing NUL;
// {0, 0} when it names none.
std::pair<std::size_t, std::size_t> loader_room(std::string_view elf) {
    Elf64_Ehdr header{};
    if (elf.size() < sizeof header) return {0, 0};
    // Headers are copied out with memcpy because the bytes of a string need not be aligned for
    // them. The input is taken to be a 64-bit ELF in this machine's byte order.
    std::memcpy(&header, elf.data(), sizeof header);
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        const std::size_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
        if (at + sizeof(Elf64_Phdr) > elf.size()) break;
        Elf64_Phdr ph{};
        std::memcpy(&ph, elf.data() + at, sizeof ph);
        if (ph.p_type == PT_INTERP && ph.p_offset + ph.p_filesz <= elf.size()) return {ph.p_offset, ph.p_filesz};
    }
    return {0, 0};
}

}  // namespace

std::string with_loader(std::string elf, std::string_view loader) {
    const auto [at, room] = loader_room(elf);
    // The room counts the closing NUL: a room of 28 takes a name of up to 27 characters. The rest
    // is filled with NULs, so nothing behind the name moves.
    if (room == 0 || loader.size() >= room) return {};
    std::string name(loader);
    name.resize(room, '\0');
    elf.replace(at, room, name);
    return elf;
}

std::string loader_of(std::string_view elf) {
    const auto [at, room] = loader_room(elf);
    const std::string_view name = elf.substr(at, room);
    return std::string(name.substr(0, name.find('\0')));
}

std::string with_text_replaced(const fs::path& program, std::string_view from, std::string_view to) {
    std::string bytes = whole_file(program);
    if (from.size() != to.size() || from.empty()) return {};
    std::size_t found = 0;
    // The search goes on behind the text just written; otherwise equal `from` and `to` would match
    // the same place for ever.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()), ++found)
        bytes.replace(at, to.size(), to);
    return found == 0 ? std::string() : bytes;
}

std::string elf_for_this_machine(std::string_view body) { return whole_file(TORVANEL_UPDATE_STUB) + std::string(body); }

std::string first_bytes_of(const fs::path& program, std::size_t n) {
    std::ifstream in(program, std::ios::binary);
    std::string head(n, '\0');
    in.read(head.data(), static_cast<std::streamsize>(n));
    // A file shorter than `n` ends the read early, and gcount tells how much of the buffer is
    // real.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

std::string elf_for_another_machine(std::string_view body) {
    std::string head = elf_for_this_machine({});
    std::uint16_t machine = 0;
    std::memcpy(&machine, head.data() + offsetof(Elf64_Ehdr, e_machine), sizeof machine);
    // Only the machine field changes, the code stays: x86-64 is marked as AArch64, and whatever
    // else as x86-64.
    const std::uint16_t other = machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
    std::memcpy(head.data() + offsetof(Elf64_Ehdr, e_machine), &other, sizeof other);
    return head + std::string(body);
}

std::string tar_of(const fs::path& folder, const std::string& content) {
    const fs::path stage = folder / "tar-stage";
    fs::create_directories(stage);
    // The temporary stream closes at the end of this statement, so the content is on file before
    // tar reads it.
    std::ofstream(stage / "torvanel", std::ios::binary) << content;
    const fs::path out = folder / "tar-stage.tar";
    if (run_program({"tar", "-cf", out.string(), "-C", stage.string(), "torvanel"}) != 0) return {};
    return whole_file(out);
}

std::string gzip_of(std::string_view head, std::uint64_t zeros) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    std::vector<char> buffer(1 << 16);
    const std::string zero_piece(1 << 20, '\0');
    auto put = [&](std::string_view in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            // A full output buffer may mean that more is pending, so deflate is called again until
            // it leaves room and has taken all input.
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in != 0);
    };
    put(head, Z_NO_FLUSH);
    for (std::uint64_t left = zeros; left > 0;) {
        // 2621440 zeros go in as two pieces of 1048576 and one of 524288.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zero_piece.size()));
        put(std::string_view(zero_piece).substr(0, n), Z_NO_FLUSH);
        left -= n;
    }
    put({}, Z_FINISH);
    deflateEnd(&z);
    return out;
}

}  // namespace test_fakes
