/*
 * Reading and judging absence are two steps: read_service_key reports an absent key as an empty
 * optional, apart from any error, and stored_service_key turns that empty optional into the key's
 * missing text.
 */
#include "sales/stored_key.hpp"

#include "store/cred_store.hpp"

namespace sales {

std::expected<std::optional<std::string>, std::string> read_service_key(const ServiceKey& key) {
    auto stored = store::cred_get(key.name);
    if (!stored)
        return std::unexpected("保存してある " + std::string(key.what) + "を読めません：" + store::message(stored.error()));
    return std::move(*stored);
}

std::expected<std::string, std::string> stored_service_key(const ServiceKey& key) {
    auto stored = read_service_key(key);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!*stored) return std::unexpected(std::string(key.missing));
    return std::move(**stored);
}

}  // namespace sales
