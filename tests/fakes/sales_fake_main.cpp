// The fake Stripe service as a program of its own, for the page tests. It
// prints one line "sales_fake: serving http://127.0.0.1:PORT" and serves
// until SIGINT or SIGTERM; tests script it through "/_fake/script".
// Usage: sales_fake KEY
#include <signal.h>

#include <cstdio>

#include "sales_services.hpp"

int main(int argc, char** argv) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts
    test_fakes::FakeStripe service(argc > 1 ? argv[1] : "sk_test_page");
    std::printf("sales_fake: serving %s\n", service.base().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
