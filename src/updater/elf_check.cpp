#include "updater/elf_check.hpp"

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// e_type and e_machine sit at the same offsets in both classes; the byte
// order checked first is ours, so they read as they are.
std::uint16_t half_at(std::span<const char> head, std::size_t offset) {
    std::uint16_t v = 0;
    std::memcpy(&v, head.data() + offset, sizeof v);
    return v;
}

}  // namespace

bool runs_here(std::span<const char> head) {
    const std::size_t header = kClass == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    if (head.size() < header) return false;
    if (std::memcmp(head.data(), ELFMAG, SELFMAG) != 0) return false;
    if (static_cast<unsigned char>(head[EI_CLASS]) != kClass || static_cast<unsigned char>(head[EI_DATA]) != kData)
        return false;
    const std::uint16_t type = half_at(head, offsetof(Elf64_Ehdr, e_type));
    return (type == ET_EXEC || type == ET_DYN) && half_at(head, offsetof(Elf64_Ehdr, e_machine)) == kMachine;
}

}  // namespace updater
