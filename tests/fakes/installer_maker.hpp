// Installers as a maker could build them, good and bad, for the update
// tests and the benchmark: programs for this machine and for another one,
// tar archives made by the real tar program, and gzip streams that unpack
// to far more than they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace test_fakes {

// A real program of this machine, the update stub (update_stub.cpp, which
// answers `--version` with "1.73.29"), then `body`: trailing bytes do not
// keep a program from running.
std::string elf_for_this_machine(std::string_view body);
// The same with another machine's code in e_machine.
std::string elf_for_another_machine(std::string_view body);
// The first `n` bytes of the file `program`: a program cut short.
std::string first_bytes_of(const std::filesystem::path& program, std::size_t n);

// The program `elf` (of this machine's class) with the loader the system
// starts it through named `loader` instead, which must be shorter than the
// name it has; a relative name is looked up from the folder the program is
// started in. Empty when it names no loader.
std::string with_loader(std::string elf, std::string_view loader);
// The loader `elf` names, empty when none.
std::string loader_of(std::string_view elf);

// The file `program` with every `from` in it written as `to`, of the same
// length: the real program answering another version. Empty when `from`
// is not there.
std::string with_text_replaced(const std::filesystem::path& program, std::string_view from, std::string_view to);

// A tar archive (not compressed) of one regular file named "torvanel"
// holding `content`, made by the real tar program in `folder`; empty when
// tar failed.
std::string tar_of(const std::filesystem::path& folder, const std::string& content);

// One gzip member of `head` followed by `zeros` zero bytes, compressed
// piece by piece, so that the zeros are never held whole.
std::string gzip_of(std::string_view head, std::uint64_t zeros = 0);

}  // namespace test_fakes
