// The context blocks of the data preamble: short texts for the chat engine
// built from the user's own data. Each answers a text or nothing and never
// fails; a query that fails drops its part of the block, or the block. None
// writes.
#pragma once

#include <optional>
#include <string>

#include "advisor/context_text.hpp"
#include "advisor/payment_tally.hpp"
#include "advisor/purchase_tally.hpp"
#include "advisor/stance.hpp"
#include "money/figure_records.hpp"
#include "store/db.hpp"

namespace advisor {

// The blocks that read the payments or the purchase rows take the tallies
// of the message (none: each asks the database itself); without them they
// count the payments first, and read the purchase rows themselves.

// Data periods, customer counts, what is not yet in the app.
Block data_period_block(const store::Db& db, const money::MoneyMetrics& metrics);
Block data_period_block(const store::Db& db, const money::MoneyMetrics& metrics,
                        const std::optional<PaymentTally>& payments, const std::optional<PurchaseTally>& purchases);
Block customer_count_block(const store::Db& db);
Block customer_count_block(const store::Db& db, const std::optional<PaymentTally>& payments);
Block table_catalog_block(const store::Db& db, const StanceRecord& stance, bool accounting_in);

// The fixed opening of every preamble.
std::string persona_preamble();
Block merge_candidate_block(const store::Db& db);
Block product_block(const store::Db& db);
Block product_block(const store::Db& db, const std::optional<PaymentTally>& payments);
Block monthly_numbers_block(const money::MonthlySeries& series);
Block payment_month_block(const store::Db& db);
Block payment_month_block(const store::Db& db, const std::optional<PaymentTally>& payments);
// The body of the newest persona file, when it answers anything.
Block persona_context_block(const std::optional<std::string>& body);

// One paragraph over the customers and their purchases.
Block customer_analytics_block(const store::Db& db);
Block customer_analytics_block(const store::Db& db, const std::optional<PurchaseTally>& purchases);

// Payments by source, the best-class threshold check, the current numbers.
Block payment_source_block(const store::Db& db, const money::MoneyMetrics& metrics,
                           const std::optional<PaymentTally>& payments);
Block threshold_check_block(const store::Db& db);
Block threshold_check_block(const store::Db& db, const std::optional<PurchaseTally>& purchases);
Block current_numbers_block(const money::MoneyMetrics& metrics);

// The user's goals and first settings, once the first-run setup is done.
Block setup_block(const store::Db& db, const money::MoneyMetrics& metrics);

}  // namespace advisor
