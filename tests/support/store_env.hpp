// Store settings for the life of an object, for tests that hold locks.
#pragma once

#include <chrono>

#include "store/db.hpp"

namespace test_support {

// Connections opened while the object lives get this busy timeout; the old
// one comes back when it goes.
class BusyTimeoutFor {
public:
    explicit BusyTimeoutFor(std::chrono::milliseconds timeout) : old_(store::set_busy_timeout(timeout)) {}
    ~BusyTimeoutFor() { store::set_busy_timeout(old_); }
    BusyTimeoutFor(const BusyTimeoutFor&) = delete;
    BusyTimeoutFor& operator=(const BusyTimeoutFor&) = delete;

private:
    std::chrono::milliseconds old_;
};

}  // namespace test_support
