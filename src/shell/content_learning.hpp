// The learning and help tables: where the step cards, lesson pages, study
// videos and screens find their material on the outside sites; with the
// commands that hand the page what it shows of them. The course-site ids
// never reach the page; the openers look them up here.
#pragma once

#include <span>
#include <string_view>

#include "base/json.hpp"

namespace shell {

// Marks a lesson page taught by the calendar video instead of a course lesson.
inline constexpr std::string_view VIDEO_MARKER = "yt";

// MANABI: a step card's heading, the lesson that teaches the step and its
// course lesson id (12 letters and digits; empty while no lesson is chosen).
struct ManabiLinkRow {
    std::string_view head;
    std::string_view name;
    std::string_view lesson_id;
};

// MANABI_PAGE: a lesson id, or VIDEO_MARKER.
struct ManabiPageRow {
    std::string_view group;
    std::string_view title;
    std::string_view sub;
    std::string_view lesson_id;
};

// MOSHIKIZU: an 11-character video id of the video site.
struct MoshikizuRow {
    std::string_view group;
    std::string_view title;
    std::string_view video_id;
};

// HELP_PAGES: a screen key of the page and the course site's help page id.
struct HelpPageRow {
    std::string_view screen;
    std::string_view page_id;
};

std::span<const ManabiLinkRow> manabi_link_table();
std::span<const ManabiPageRow> manabi_page_table();
std::span<const MoshikizuRow> moshikizu_table();
// The first row is `top`, the page of every screen without its own.
std::span<const HelpPageRow> help_page_table();

// Array of `ManabiLink` records.
base::Json manabi_links();
// Array of objects {decided, group, sub, title, yt}.
base::Json manabi_page_list();
// Array of objects {group, id, title}.
base::Json moshikizu_list();
// Array of the screen keys.
base::Json help_screens();

}  // namespace shell
