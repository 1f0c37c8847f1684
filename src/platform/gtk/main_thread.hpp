// Work handed to the GTK main loop from any thread.
#pragma once

#include <functional>

namespace platform::gtk {

// Runs `task` on the thread of the GTK main loop, soon.
void post_to_main(std::function<void()> task);

// Ends the GTK main loop once the work posted before has run; callable from
// any thread.
void quit_main_loop();

}  // namespace platform::gtk
