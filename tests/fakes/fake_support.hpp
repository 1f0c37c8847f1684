// What the fake services share: serving on a free port of 127.0.0.1 on a
// thread of its own and stopping again, the JSON answer, the Basic
// credentials' encoding, header and JSON member look-ups, and the stop
// signals of a fake run as a program of its own.
#pragma once

#include <httplib.h>
#include <signal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace test_fakes {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Binds the server (its handlers already in place) to a free port of
// 127.0.0.1 and listens on `thread`; the port. Requests wait in the queue
// until the thread takes them.
int serve_on_loopback(httplib::Server& server, std::thread& thread);
// Stops a server started so and joins its thread. It waits until the server
// runs: a stop before that is ignored by the library.
void stop_serving(httplib::Server& server, std::thread& thread);

void json_reply(httplib::Response& res, int status, const std::string& body);
// Standard base64 with padding, as Basic credentials are written.
std::string base64(std::string_view bytes);

// The first value of a header, names compared without case.
std::optional<std::string> header_in(const HeaderList& headers, std::string_view name);

// A member of a JSON object of the type asked, else none.
std::optional<std::string> text_member(const base::Json& object, std::string_view key);
std::optional<std::int64_t> int_member(const base::Json& object, std::string_view key);

// Blocks SIGINT and SIGTERM in this thread, and so in every thread started
// after; the set, for wait_for_stop.
sigset_t block_stop_signals();
void wait_for_stop(const sigset_t& stop);

}  // namespace test_fakes
