// What every transfer of the HTTP client shares: libcurl started once for
// the process, one easy handle per client or download, and the options no
// request may change (http and https only, certificates checked, no
// signals, libcurl's reason in a buffer).
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace net {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A new easy handle (empty when libcurl cannot make one), after the one
// curl_global_init of the process.
EasyHandle new_easy_handle();

// Header lines ("Accept: application/json") for CURLOPT_HTTPHEADER.
class HeaderList {
public:
    explicit HeaderList(const std::vector<std::string>& lines);
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList();
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// The address, the header lines and the fixed options; `reason` receives
// libcurl's text of a failure (CURL_ERROR_SIZE bytes).
void set_fixed_options(CURL* curl, const std::string& url, const HeaderList& headers, char* reason);

}  // namespace net
