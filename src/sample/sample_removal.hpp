// Taking the sample out again, whatever the user did while it was in.
//
// Per sample table the removal tells the sample's rows from the user's:
// - a row the install wrote goes, except in a table the program changes in
//   place (the thresholds), where a row the user changed since is his;
// - a row elsewhere that points at a sample customer or product moves to
//   the user's own row of the same natural key where there is one, else goes
//   with it (a purchase or a label cannot outlive its customer), or, where
//   it is the user's own record with a link only, loses the link;
// - a row the sample took the place of comes back, unless the user made a
//   row of the same natural key meanwhile: the newer one stays;
// - the DIVUV figures and their notes are made again from the user's own
//   rows, as a rebuild would, since a rebuild meanwhile wrote them from the
//   sample's.
// All in one transaction: on any failure nothing changes and the mark stays.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace sample {

// A column that points at rows of a sample table (customer, product).
struct SampleReference {
    std::string_view table;
    std::string_view column;
    std::string_view parent;
    // The link moves to the user's own row of the same natural key, where
    // one stays (a product of his that the sample had set aside).
    bool moves = true;
    // Without such a row: the pointing row stays with the link emptied,
    // instead of going.
    bool unlinks = false;
};

inline constexpr std::array<SampleReference, 6> kSampleReferences = {{
    {"customer_month", "customer_id", "customer"},
    {"customer_month", "product_id", "product"},
    {"customer_reader_label", "customer_id", "customer"},
    // A pair of customers to merge means nothing once one of them is gone.
    {"customer_merge_candidate", "left_id", "customer", false},
    {"customer_merge_candidate", "right_id", "customer", false},
    // A consultation is the user's own, whoever it was about.
    {"incident", "customer_id", "customer", true, true},
}};

// The sample's rows out and the user's kept rows back, the mark removed, in
// one transaction of its own; "サンプルデータは入っていません" without a mark.
std::expected<void, std::string> remove_sample_rows(const store::Db& db);

// The same inside the caller's open write transaction, the mark known to be
// there: it commits or rolls back with the caller's own writes.
std::expected<void, std::string> remove_sample_in_transaction(const store::Db& db);

}  // namespace sample
