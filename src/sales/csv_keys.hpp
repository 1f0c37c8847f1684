// The natural key of each import's table: the import makes it when it is
// missing, and refuses to run when the stored rows break it, naming how
// many pairs and one of them. Other tables' keys are not its business: a
// key that the rows of another table break stops no import here.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "store/db.hpp"
#include "store/unique_keys.hpp"

namespace sales {

struct CsvTableKey {
    const store::UniqueKey& key;
    std::string_view same;     // what the rows share, as the refusal says it ("月")
    std::string_view example;  // SQL over one group of the key: its value as text
};

extern const CsvTableKey kAtmarkTableKey;
extern const CsvTableKey kProductTableKey;
extern const CsvTableKey kCustomerTableKey;
extern const CsvTableKey kPurchaseTableKey;
extern const CsvTableKey kPaymentTableKey;

// The key made, or "この表には同じ…の行が{n}組あります（{例}）。…" when the
// stored rows break it; the store's text for any other failure.
std::expected<void, std::string> make_table_key(const store::Db& db, const CsvTableKey& table);

}  // namespace sales
