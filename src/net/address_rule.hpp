// The one rule for every outside address: https, or plain http when the
// host is this machine.
#pragma once

#include <string>
#include <string_view>

namespace net {

// 127.0.0.0/8 in dotted decimal, [::1] and localhost.
bool is_loopback_host(std::string_view host);

// True for https addresses, and for http ones whose host is loopback.
bool address_allowed(std::string_view url);

// What a transfer to an address the rule refuses fails with.
std::string refused_address_text(std::string_view url);

}  // namespace net
