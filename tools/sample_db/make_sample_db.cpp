// Build-time program: make_sample_db OUT [--anchor YYYY-MM]
#include <cstdio>
#include <string>
#include <string_view>

#include "sample_db/sample_db.hpp"

// OUT and --anchor may come in either order. Exit status 2 means the arguments were refused before
// any file was touched, 1 that writing the database failed.
int main(int argc, char** argv) {
    std::string out;
    // Without --anchor the output changes with the calendar month.
    sample_db::Anchor anchor = sample_db::current_month();
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--anchor" && i + 1 < argc) {
            // The ++i takes the month along with the flag, so the loop does not go on to read it
            // as OUT.
            auto parsed = sample_db::parse_anchor(argv[++i]);
            if (!parsed) {
                std::fprintf(stderr, "make_sample_db: %s\n", parsed.error().c_str());
                return 2;
            }
            anchor = *parsed;
        } else if (out.empty()) {
            out = arg;
        } else {
            std::fprintf(stderr, "usage: make_sample_db OUT [--anchor YYYY-MM]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: make_sample_db OUT [--anchor YYYY-MM]\n");
        return 2;
    }
    if (auto done = sample_db::write_sample_db(out, anchor); !done) {
        std::fprintf(stderr, "make_sample_db: %s\n", done.error().c_str());
        return 1;
    }
    return 0;
}
