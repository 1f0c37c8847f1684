/*
 * Hands out numbers counting up from 1 for resources, with one mutex guarding the map, the counter
 * and the tray's number; shared ownership keeps a fetched resource alive after its close.
 */
#include "app/plugin_resources.hpp"

namespace app {

std::uint64_t ResourceTable::add(Resource resource) {
    auto shared = std::make_shared<const Resource>(std::move(resource));
    std::lock_guard lock(mutex_);
    const std::uint64_t rid = next_++;
    open_.emplace(rid, std::move(shared));
    return rid;
}

std::shared_ptr<const Resource> ResourceTable::get(std::uint64_t rid) const {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(rid);
    return it == open_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    // Forgotten together with its entry, so the next tray_handle makes a new one.
    if (tray_ == rid) tray_.reset();
    return open_.erase(rid) == 1;
}

std::uint64_t ResourceTable::tray_handle() {
    std::lock_guard lock(mutex_);
    if (!tray_) {
        tray_ = next_++;
        open_.emplace(*tray_, std::make_shared<const Resource>(TrayIconHandle{}));
    }
    return *tray_;
}

}  // namespace app
