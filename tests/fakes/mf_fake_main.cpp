// The fake accounting service as a program of its own, for tests that run
// outside GoogleTest (the page and desktop tests). It prints one line
// "mf_fake: serving http://127.0.0.1:PORT" and serves until SIGINT or
// SIGTERM; the tests script it through its "/_fake/" paths.
// Usage: mf_fake [FIXTURE_DIR]
#include <cstdio>

#include "fake_support.hpp"

#include "mf_service.hpp"

int main(int argc, char** argv) {
    const sigset_t stop = test_fakes::block_stop_signals();  // before any thread starts
    test_fakes::FakeMfService service(argc > 1 ? argv[1] : MF_FIXTURE_DIR);
    std::printf("mf_fake: serving %s\n", service.base().c_str());
    std::fflush(stdout);
    test_fakes::wait_for_stop(stop);
    return 0;
}
