/*
 * Prepares the data store on a thread that starts in the constructor and is joined in the
 * destructor, with a promise passing the result to those who wait.
 */
#include "app/data_store_start.hpp"

#include "app/setup_app.hpp"

namespace app {

std::expected<std::unique_ptr<DataStoreStart>, std::string> DataStoreStart::begin() {
    auto db_path = resolve_db_path();
    if (!db_path) return std::unexpected("resolve_db_path: " + db_path.error());
    return std::unique_ptr<DataStoreStart>(new DataStoreStart(std::move(*db_path)));
}

DataStoreStart::DataStoreStart(std::string db_path) : state_{std::move(db_path)} {
    preparing_ = std::thread([this] {
        outcome_ = prepare_data_store_at(state_.db_path);
        // `outcome_` is written before this, so whoever has waited on `ready_` can read it without
        // a lock.
        settled_.set_value(outcome_.has_value());
    });
}

DataStoreStart::~DataStoreStart() { preparing_.join(); }

const std::expected<void, std::string>& DataStoreStart::outcome() const {
    ready_.wait();
    return outcome_;
}

}  // namespace app
