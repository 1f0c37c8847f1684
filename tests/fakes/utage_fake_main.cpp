// The fake UTAGE service as a program of its own, for the page tests. It
// prints one line "utage_fake: serving http://127.0.0.1:PORT" and serves
// until SIGINT or SIGTERM. Its account is fixed: two funnels, one of whose
// subscriber lists always answers 429 with a reset already past (so the
// client gives it up quickly), two events of which one is paid, three
// members and two delivery accounts; one subscriber's name holds markup.
// Usage: utage_fake KEY
#include <cstdio>

#include "fake_support.hpp"

#include "sales_services.hpp"

namespace {

base::Json person(const char* sei, const char* mei, const char* mail) {
    return base::JsonObject{{"sei", sei}, {"mei", mei}, {"mail", mail}};
}

}  // namespace

int main(int argc, char** argv) {
    const sigset_t stop = test_fakes::block_stop_signals();  // before any thread starts
    test_fakes::FakeUtage service(argc > 1 ? argv[1] : "utage_page_key_0123456789abcdef");
    service.add_funnel({"f1", "見込み客ファネル", ""},
                       {person("<b>山田</b>", "花子", "yamada@example.com"), person("鈴木", "一郎", "suzuki@example.com")});
    service.add_funnel({"f2", "止まるファネル", ""}, {});
    service.add_route({"/v1/funnels/f2/subscribers", 429, R"({"error":"too_many_requests"})",
                       {{"X-RateLimit-Reset", "1"}}, false, -1, ""});
    service.add_event({"e1", "説明会", "free"}, {person("佐藤", "次郎", "sato@example.com")});
    service.add_event({"e2", "本講座", "paid"}, {});
    service.set_totals(3, 2);
    std::printf("utage_fake: serving %s\n", service.base().c_str());
    std::fflush(stdout);
    test_fakes::wait_for_stop(stop);
    return 0;
}
