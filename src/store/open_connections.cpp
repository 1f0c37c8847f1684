#include "store/open_connections.hpp"

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace store {

namespace {

struct OpenConnections {
    std::mutex mutex;
    std::unordered_set<sqlite3*> handles;
};

// Never destroyed: a worker may still close its connection while the
// process runs its exit handlers.
OpenConnections& open_connections() {
    static auto* connections = new OpenConnections;
    return *connections;
}

std::atomic<bool> g_stopped{false};

}  // namespace

void note_open(sqlite3* handle) {
    auto& c = open_connections();
    std::lock_guard lock(c.mutex);
    c.handles.insert(handle);
}

void note_closed(sqlite3* handle) {
    auto& c = open_connections();
    std::lock_guard lock(c.mutex);
    c.handles.erase(handle);
}

void interrupt_all() {
    auto& c = open_connections();
    // Held throughout: sqlite3_interrupt is safe from another thread only
    // while the connection stays open.
    std::lock_guard lock(c.mutex);
    for (sqlite3* handle : c.handles) sqlite3_interrupt(handle);
}

void stop_all_work() {
    // First the mark, then the interrupt: a statement that starts between
    // the two meets the mark in its progress check.
    g_stopped.store(true);
    interrupt_all();
}

bool work_stopped() { return g_stopped.load(std::memory_order_relaxed); }

}  // namespace store
