#include "platform/gtk/main_thread.hpp"

#include <gtk/gtk.h>

namespace platform::gtk {

// Always queued on the default main context, never run in place: GLib's
// invoke would run the task on the calling thread whenever no thread owns
// the context at that moment (before the main loop starts, after it ends),
// and then a worker or the hand-over thread would touch GTK itself.
void post_to_main(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void quit_main_loop() {
    post_to_main([] { gtk_main_quit(); });
}

}  // namespace platform::gtk
