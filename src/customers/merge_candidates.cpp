/*
 * Pairs customers with equal names and different addresses. detect_merge_candidates groups the
 * readable customers by compared_name, takes the lowest id of each group as its anchor, and stores
 * the anchor with each member whose address differs from the anchor's. Pairs already in the table
 * are left to INSERT OR IGNORE, so a repeated run adds and counts only new ones.
 */
#include "customers/merge_candidates.hpp"

#include <set>
#include <unordered_map>
#include <vector>

#include "base/list_order.hpp"
#include "store/query.hpp"
#include "base/text.hpp"

namespace customers {

namespace {

// The scalar value of the well-formed sequence of `n` bytes at the text's start.
char32_t scalar_value(std::string_view s, std::size_t n) {
    // The first byte gives its low bits and each further byte six more. E3 80 80 with n = 3: 3,
    // then 3 << 6 = C0, then C0 << 6 = 3000, the ideographic space.
    auto b = static_cast<unsigned char>(s[0]);
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return cp;
}

struct Member {
    std::int64_t id;
    std::string email;  // as the database trimmed and lower-cased it
};

// TRIM and LOWER are the engine's (U+0020 and A-Z only), as the search
// defines the compared address.
constexpr std::string_view kCandidateCustomersSql =
    "SELECT id, name, LOWER(TRIM(COALESCE(email, ''))) FROM customer "
    "WHERE genre = 'customer' AND name IS NOT NULL AND TRIM(name) <> '' "
    "AND email IS NOT NULL AND TRIM(email) <> ''";

// OR IGNORE lets a pair that breaks a uniqueness rule pass without an error and without a change.
constexpr std::string_view kInsertSql =
    "INSERT OR IGNORE INTO customer_merge_candidate (left_id, right_id, reason) VALUES (?1, ?2, ?3)";

}  // namespace

std::string compared_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        std::size_t n = base::well_formed_length(name);
        if (n == 0) {
            // A byte that starts no well-formed sequence is kept as it is, and the walk moves on
            // by one, so broken text still comes to an end.
            out.push_back(name[0]);
            name.remove_prefix(1);
            continue;
        }
        if (!base::is_white_space(scalar_value(name, n))) out.append(name.substr(0, n));
        name.remove_prefix(n);
    }
    return out;
}

std::int64_t detect_merge_candidates(const store::Db& db) {
    auto select = store::Stmt::prepare(db, kCandidateCustomersSql);
    if (!select) return 0;
    std::unordered_map<std::string, std::vector<Member>> groups;
    auto read = store::for_each_row(*select, [&](store::Row row) {
        auto id = store::read_integer(row, 0);
        auto name = store::read_text(row, 1);
        auto email = store::read_text(row, 2);
        if (!id || !name || !email) return;
        std::string key = compared_name(*name);
        // Names that are only white space, or that contain '@', are not compared.
        if (key.empty() || key.find('@') != std::string::npos) return;
        groups[std::move(key)].push_back({*id, std::move(*email)});
    });
    if (!read) return 0;  // a list that cannot be read to its end pairs nobody

    auto insert = store::Stmt::prepare(db, kInsertSql);
    if (!insert) return 0;
    std::int64_t stored = 0;
    for (auto& [name, members] : groups) {
        // The views point into the members' own strings, so they serve this count only and must
        // not be read after the sort below.
        std::set<std::string_view> addresses;
        for (const auto& m : members) addresses.insert(m.email);
        if (addresses.size() < 2) continue;
        base::sort_stable(members, [](const Member& a, const Member& b) { return a.id < b.id; });
        // The sort makes this the lowest id, so left_id is the smaller one in a pair with distinct
        // ids.
        const Member& anchor = members.front();
        const std::string reason = "氏名が同じ（" + name + "）でメールアドレスが違う";
        for (std::size_t i = 1; i < members.size(); ++i) {
            // Members are compared with the anchor, not with each other: ids 3 (a), 7 (b) and 9
            // (a) give the one pair 3 and 7.
            if (members[i].email == anchor.email) continue;
            if (!insert->execute({anchor.id, members[i].id, reason})) continue;
            // An ignored insert changes 0 rows. A failed one has already gone on to the next
            // member, so an older count is not read here.
            if (sqlite3_changes(db.get()) > 0) ++stored;
        }
    }
    return stored;
}

}  // namespace customers
