// The loopback listener that receives the browser's redirect after consent:
// port 27851 of 127.0.0.1 (and of ::1 where the system has it, since the
// redirect address names "localhost"), alive only while one connection
// attempt waits, at most the callback wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "mflink/link_keys.hpp"

namespace money {

inline constexpr std::uint16_t kCallbackPort = 27851;
inline constexpr std::string_view kCallbackPath = "/callback";
inline constexpr std::chrono::milliseconds kCallbackWait{300000};  // 5 minutes

// The page the browser shows once the redirect arrived.
extern const std::string_view kCallbackPage;

// The wait of the attempts started from now on; answers the one it replaced.
std::chrono::milliseconds set_callback_wait(std::chrono::milliseconds wait);

// The other kind with "認可コードが返って来ませんでした".
LinkError auth_code_missing_error();

// Listens until a request for exactly /callback arrives (other paths get 404
// and the wait goes on), answers it with the page, and gives its `code` when
// it carries no `error` and the expected `state`. The listener is closed on
// every path out.
MfResult<std::string> wait_for_oauth_callback(const std::string& expected_state);

}  // namespace money
