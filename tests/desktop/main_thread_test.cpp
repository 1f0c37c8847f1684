// Work posted to the GTK main loop from another thread runs on the loop's
// thread, also when the loop is not running yet (the single-instance
// hand-over and the fetch threads post while the window is still being made).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>
#include <vector>

#include "platform/gtk/main_thread.hpp"

namespace {

TEST(MainThread, WorkPostedBeforeTheLoopRunsWaitsForItsThread) {
    const auto main_id = std::this_thread::get_id();
    std::vector<std::thread::id> ran_on;
    std::thread poster([&] {
        for (int i = 0; i < 4; ++i) platform::gtk::post_to_main([&] { ran_on.push_back(std::this_thread::get_id()); });
    });
    poster.join();
    EXPECT_TRUE(ran_on.empty()) << "a task ran on the posting thread";
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_EQ(ran_on.size(), 4u);
    for (auto id : ran_on) EXPECT_EQ(id, main_id);
}

TEST(MainThread, WorkPostedOnTheLoopsOwnThreadRunsInOrder) {
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) platform::gtk::post_to_main([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

}  // namespace
