// When the owner's own data arrives, the sample leaves.
//
// Every writer of data from outside (the CSV and UTAGE imports, the
// accounting, Stripe and UTAGE fetches, the developer data file) calls
// end_sample_for_own_rows inside its write transaction, before its first
// row: with the sample installed, the removal of sample_removal.hpp runs
// there, so the owner's rows are written over his own data as if the sample
// had never been in. The writer ends with finish_own_write: a write that
// stored nothing of its own (every row refused or already there) is rolled
// back whole, so a bad file or a service that answered nothing leaves the
// sample installed and every table as it was. A dry run removes the sample
// in its transaction too, so that its counts are the real import's, and is
// always rolled back.
//
// The network replies are in hand before the transaction begins: no write
// transaction is held across a request.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace sample {

struct SampleEnd {
    bool removed = false;              // the removal ran in this transaction
    std::int64_t changes_after = 0;    // the connection's change count after it
};

// Inside the caller's open write transaction: the sample removed when it is
// installed. The removal's error text otherwise (the caller rolls back).
std::expected<SampleEnd, std::string> end_sample_for_own_rows(const store::Db& db);

// Whether the writer changed any row since end_sample_for_own_rows.
bool stored_own_rows(const store::Db& db, const SampleEnd& end);

// The writer's commit: committed when it stored rows of its own, else the
// transaction is left to roll back (the sample stays). Answers whether the
// sample was removed by this write (a reply's `demo_data_removed`).
std::expected<bool, store::Error> finish_own_write(const store::Db& db, store::Transaction& tx, const SampleEnd& end);

// Whether the sample is installed now (the install mark is there).
std::expected<bool, std::string> sample_installed(const store::Db& db);

// A fetch in the background (the tray's, the daily one) that ended the
// sample leaves the time in app_meta, so that the import list can say so;
// an install of the sample clears it.
inline constexpr std::string_view kEndedInBackgroundKey = "sample_ended_in_background";
void note_ended_in_background(const std::string& db_path);
std::optional<std::string> ended_in_background(const store::Db& db);

}  // namespace sample
