#include "platform/gtk/main_thread.hpp"

#include <gtk/gtk.h>

namespace platform::gtk {

void post_to_main(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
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
