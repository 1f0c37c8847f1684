// The fake Stripe service as a program of its own, for the page tests. It
// prints one line "sales_fake: serving http://127.0.0.1:PORT" and serves
// until SIGINT or SIGTERM; tests script it through "/_fake/script".
// Usage: sales_fake KEY
#include <cstdio>

#include "fake_support.hpp"

#include "sales_services.hpp"

int main(int argc, char** argv) {
    const sigset_t stop = test_fakes::block_stop_signals();  // before any thread starts
    test_fakes::FakeStripe service(argc > 1 ? argv[1] : "sk_test_page");
    std::printf("sales_fake: serving %s\n", service.base().c_str());
    std::fflush(stdout);
    test_fakes::wait_for_stop(stop);
    return 0;
}
