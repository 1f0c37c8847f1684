/*
 * Runs the minisign program as a child process to make a key pair and sign files, then reads back
 * the files it wrote. The constructor fills the Base64 public key only when generation exits with
 * 0, and made() tests just that string. Signing bytes goes through signing a file: the bytes are
 * written into the key's folder first, and the signature is read from beside them.
 */
#include "minisign_tool.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "base/base64.hpp"

extern char** environ;

namespace test_fakes {

namespace {

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With input from /dev/null, a child that reads standard input meets end of file at once
    // instead of blocking the test.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit status, so it counts as -1 like a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKey::MinisignKey(const std::filesystem::path& folder, const std::string& name)
    : folder_(folder), pub_(folder / (name + ".pub")), sec_(folder / (name + ".key")) {
    if (run_program({"minisign", "-G", "-W", "-f", "-p", pub_.string(), "-s", sec_.string()}) != 0) return;
    pubkey_base64_ = base::encode_base64(read_all(pub_));
}

std::filesystem::path MinisignKey::sign_file(const std::filesystem::path& file, const std::string& trusted_comment,
                                             bool legacy) const {
    std::filesystem::path sig = file.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S", "-s", sec_.string(), "-m", file.string(), "-x", sig.string(),
                                  "-t", trusted_comment};
    if (legacy) argv.push_back("-l");
    return run_program(argv) == 0 ? sig : std::filesystem::path();
}

std::string MinisignKey::sign(const std::string& bytes, const std::string& trusted_comment, bool legacy) const {
    // The counter is shared by all keys in the process, so two keys in one folder do not reuse a
    // file name.
    static std::atomic<int> next{0};
    std::filesystem::path file = folder_ / ("signed-" + std::to_string(next++));
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before minisign opens the file.
    std::ofstream(file, std::ios::binary) << bytes;
    auto sig = sign_file(file, trusted_comment, legacy);
    return sig.empty() ? std::string() : base::encode_base64(read_all(sig));
}

}  // namespace test_fakes
