// One running copy per user. The first process holds an exclusive flock on
// IDENTIFIER-sim in the per-user runtime folder for as long as it lives, and
// listens on the Unix-domain socket IDENTIFIER-sic beside it. A later process
// finds the lock taken, sends its hand-over text over the socket, waits for
// the one-byte acknowledgement and ends with status 0.
//
// A later process never runs beside a living first one: it waits for the
// acknowledgement for as long as the lock stays held (a first process that is
// still starting, paused or busy answers when it gets there), saying on
// standard error after a few seconds what it waits for, and becomes the
// first process itself only when the lock comes free because the holder ended.
//
// The hand-over text is UTF-8 (the bytes of the working folder and the
// arguments as the system gave them), ended by a zero byte: the working
// folder, then every argument (the program's own path first), each piece
// but the first preceded by "|". The receiver splits it at every "|", so an
// argument holding "|" arrives as several arguments.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform::linux_desktop {

enum class InstanceOutcome { First, HandedOver };

using SecondInstanceHandler = std::function<void(std::string working_dir, std::vector<std::string> args)>;

// The folder for the guard's files: $XDG_RUNTIME_DIR when it is an absolute
// folder of ours that nobody else may enter, else `config_dir`.
std::string instance_folder(const std::string& config_dir);

std::string handover_text(std::string_view working_dir, const std::vector<std::string>& args);
// The working folder and the arguments of a hand-over text (without its zero byte).
std::pair<std::string, std::vector<std::string>> split_handover(std::string_view text);

class SingleInstance {
public:
    // Takes the guard in `runtime_dir` (created 0700 when missing; lock file
    // and socket 0600). `outcome` tells the caller what happened:
    //  - First with the guard object: this is the first process (at once, or
    //    after the holder it waited for ended); every later start is passed
    //    to `on_second_instance`.
    //  - HandedOver (the pointer is empty): a running process took this
    //    start's folder and arguments; the caller ends with status 0.
    // While another process holds the lock, the call returns only with one
    // of these: there is no time limit after which it goes on beside it.
    // `on_second_instance` runs on the listener thread, one hand-over at a
    // time; the acknowledgement goes out when it returns. A shell that must
    // act on its main thread posts the work there from the callback.
    // Errors: the system's error text when the folder, the lock file or the
    // socket cannot be set up.
    static std::expected<std::unique_ptr<SingleInstance>, std::string> start(
        const std::string& runtime_dir, std::string_view identifier, const std::string& working_dir,
        const std::vector<std::string>& args, SecondInstanceHandler on_second_instance,
        InstanceOutcome& outcome);

    // Stops the listener, removes the socket and releases the lock.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    SingleInstance() = default;
    std::expected<void, std::string> listen(const std::string& socket_path);
    void serve();
    void answer(int client);

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::string socket_path_;
    SecondInstanceHandler on_second_;
    std::thread listener_;
};

}  // namespace platform::linux_desktop
