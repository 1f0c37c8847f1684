// Start at login is switched on once, at the first run; afterwards only the
// user's switch in the page changes it.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace app {

// Turns start at login on with `enable` unless the credential store records
// that this was done (`autostart_initialized`), then records it. A stored
// entry that does not decrypt counts as not recorded and is written afresh;
// a credential file that cannot be read at all (no JSON, no permission)
// leaves start at login as the user set it: the record could not be written
// either, and every start would turn it on again.
void first_run_autostart(const std::function<std::expected<void, std::string>()>& enable);

}  // namespace app
