// The data store made ready beside the rest of the start: the database path
// is known at once, the preparation (the private folder, the credential
// file's place, the database with its upgrades) runs on a thread of its own,
// so that the window and its page start meanwhile. Whatever needs the store
// waits for `ready` (the command layer holds its calls on it).
#pragma once

#include <expected>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "store/app_state.hpp"

namespace app {

class DataStoreStart {
public:
    // Resolves the database path and starts the preparation. Error:
    // prepare_data_store's text for a path that cannot be resolved.
    static std::expected<std::unique_ptr<DataStoreStart>, std::string> begin();

    // Waits for the preparation to end.
    ~DataStoreStart();
    DataStoreStart(const DataStoreStart&) = delete;
    DataStoreStart& operator=(const DataStoreStart&) = delete;

    // The path, at once; the database behind it only once `ready` holds true.
    const store::AppState& state() const { return state_; }

    // Settles when the preparation ends: true when the store can be used.
    std::shared_future<bool> ready() const { return ready_; }

    // Waits for the preparation; its failure (prepare_data_store's text).
    const std::expected<void, std::string>& outcome() const;

private:
    explicit DataStoreStart(std::string db_path);

    const store::AppState state_;
    std::expected<void, std::string> outcome_;  // written once, before `ready` settles
    std::promise<bool> settled_;
    std::shared_future<bool> ready_ = settled_.get_future().share();
    std::thread preparing_;
};

}  // namespace app
