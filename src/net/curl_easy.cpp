/*
 * Makes handles, builds header lists and sets the shared options; a caller gets a handle, builds a
 * HeaderList and passes both to set_fixed_options.
 */
#include "net/curl_easy.hpp"

#include <mutex>

namespace net {

EasyHandle new_easy_handle() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return EasyHandle(curl_easy_init(), &curl_easy_cleanup);
}

HeaderList::HeaderList(const std::vector<std::string>& lines) {
    for (const auto& line : lines) list_ = curl_slist_append(list_, line.c_str());
}

HeaderList::~HeaderList() { curl_slist_free_all(list_); }

// libcurl copies the address but keeps the pointers to the header list and `reason`, so both must
// outlive the transfer.
void set_fixed_options(CURL* curl, const std::string& url, const HeaderList& headers, char* reason) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
}

}  // namespace net
