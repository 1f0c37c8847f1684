// The two writes of a UTAGE import, each in a transaction of its own: the
// customers offered by the funnels and events, and the copy of the stored
// UTAGE sales into the customers' monthly purchases.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "sales/utage_people.hpp"
#include "sales/utage_records.hpp"
#include "store/db.hpp"

namespace sales {

// Insert-or-ignore against both unique keys of customer; links reader ids
// and moves first-paid dates earlier; counts, samples and error lines go
// into the result. After the commit the merge-candidate search runs.
std::expected<void, std::string> store_utage_customers(const store::Db& db, const std::vector<UtageCustomerRow>& rows,
                                                       UtageImportResult& result);

// Every stored "utage_kessai" payment whose e-mail matches a customer
// becomes a customer_month row (insert-or-ignore), in the place of that
// customer's aggregated total (csv_aggregates.hpp); sets
// customer_month_inserted.
std::expected<void, std::string> rebuild_utage_customer_month(const store::Db& db, UtageImportResult& result);

}  // namespace sales
