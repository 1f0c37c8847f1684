// The sample database of an invented company, written from nothing but the
// program's own schema code, so that every screen has numbers to show. The
// content depends only on the anchor month: two runs with the same anchor
// give the same bytes.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace sample_db {

struct Anchor {
    int year = 0;
    unsigned month = 0;  // 1 to 12
};

// "YYYY-MM"; none for anything else.
std::expected<Anchor, std::string> parse_anchor(std::string_view text);
// The local month of now.
Anchor current_month();

// Writes the database to `path`, replacing any file there.
std::expected<void, std::string> write_sample_db(const std::string& path, Anchor anchor);

}  // namespace sample_db
