// The fake accounting service as a program of its own, for tests that run
// outside GoogleTest (the page and desktop tests). It prints one line
// "mf_fake: serving http://127.0.0.1:PORT" and serves until SIGINT or
// SIGTERM; the tests script it through its "/_fake/" paths.
// Usage: mf_fake [FIXTURE_DIR]
#include <signal.h>

#include <cstdio>

#include "mf_service.hpp"

int main(int argc, char** argv) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts
    test_fakes::FakeMfService service(argc > 1 ? argv[1] : MF_FIXTURE_DIR);
    std::printf("mf_fake: serving %s\n", service.base().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
