#include "updater/elf_check.hpp"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace updater {

namespace {

// The running build's own header values.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr std::uint16_t kMachine = EM_PPC64;
#else
#error "the machine's ELF code is not known for this architecture"
#endif

// The header and program-header layouts of the running build's class.
using Ehdr = std::conditional_t<kClass == ELFCLASS64, Elf64_Ehdr, Elf32_Ehdr>;
using Phdr = std::conditional_t<kClass == ELFCLASS64, Elf64_Phdr, Elf32_Phdr>;

// e_type and e_machine sit at the same offsets in both classes; the byte
// order checked first is ours, so they read as they are.
std::uint16_t half_at(std::span<const char> head, std::size_t offset) {
    std::uint16_t v = 0;
    std::memcpy(&v, head.data() + offset, sizeof v);
    return v;
}

// Whether `length` bytes from `offset` lie within `size`, without overflow.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

bool read_whole(int fd, std::uint64_t offset, void* out, std::size_t n) {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool header_runs_here(std::span<const char> head) {
    if (head.size() < sizeof(Ehdr)) return false;
    if (std::memcmp(head.data(), ELFMAG, SELFMAG) != 0) return false;
    if (static_cast<unsigned char>(head[EI_CLASS]) != kClass || static_cast<unsigned char>(head[EI_DATA]) != kData)
        return false;
    const std::uint16_t type = half_at(head, offsetof(Elf64_Ehdr, e_type));
    return (type == ET_EXEC || type == ET_DYN) && half_at(head, offsetof(Elf64_Ehdr, e_machine)) == kMachine;
}

}  // namespace

bool runs_here(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Ehdr header{};
    if (size < sizeof header || !read_whole(fd, 0, &header, sizeof header)) return false;
    if (!header_runs_here({reinterpret_cast<const char*>(&header), sizeof header})) return false;

    // The kernel maps what the program headers name: they and their
    // segments must all be there. At most 65535 headers, so the table read
    // is bounded by its type.
    if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM) return false;
    const std::uint64_t table = std::uint64_t{header.e_phnum} * sizeof(Phdr);
    if (!inside(header.e_phoff, table, size)) return false;
    std::vector<Phdr> headers(header.e_phnum);
    if (!read_whole(fd, header.e_phoff, headers.data(), table)) return false;
    bool loads = false;
    for (const Phdr& ph : headers) {
        if (ph.p_type == PT_NULL) continue;
        if (!inside(ph.p_offset, ph.p_filesz, size)) return false;
        loads = loads || ph.p_type == PT_LOAD;
    }
    return loads;
}

}  // namespace updater
