/*
 * Checks the life of the main window's place on screen: a default worked out from the monitor, the
 * choice between that and a stored record at start, the record's JSON text and file, and what a
 * window event saves. The expected values show two coordinate systems: monitors and outer
 * rectangles come in physical pixels, while records and placements are logical, that is physical
 * divided by the scale. The tables share one comparison helper, and the file tests each work in a
 * temporary folder of their own. One test near the end runs reading, placing and saving in
 * sequence.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_geometry.hpp"
#include "base/json_read.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

using shell::Monitor;
using shell::PhysicalRect;
using shell::WindowEvent;
using shell::WindowGeometry;

namespace fs = std::filesystem;

namespace {

using test_support::slurp;
using test_support::spit;

// Braced values follow the field order of their type: a WindowGeometry is w, h, x, y, while
// Monitor and PhysicalRect begin with x, y. Swapping the two orders still compiles, so check it
// first when a new case fails.
void expect_near(const std::optional<WindowGeometry>& got, const WindowGeometry& want, double tolerance,
                 const std::string& label) {
    // A failed ASSERT returns from this helper only, which keeps the lines below from reading an
    // empty optional. The calling test goes on with its next case, so the label is what tells
    // which case broke.
    ASSERT_TRUE(got.has_value()) << label;
    EXPECT_NEAR(got->w, want.w, tolerance) << label;
    EXPECT_NEAR(got->h, want.h, tolerance) << label;
    EXPECT_NEAR(got->x, want.x, tolerance) << label;
    EXPECT_NEAR(got->y, want.y, tolerance) << label;
}

}  // namespace

// ---- default placement --------------------------------------------------------

TEST(WindowGeometryDefault, WorkedExamples) {
    struct Case {
        const char* label;
        Monitor monitor;
        WindowGeometry want;
        double tolerance;
    };
    // Width and height are 92% of the logical work area, raised to at least 1100 and 760, then cut
    // to the work area and centred. 1920x1032 at 1.25 is 1536x825.6 logical: 0.92 gives 1413.12
    // wide, but 759.55 high, so the floor of 760 applies and y is (825.6 - 760) / 2 = 32.8. The
    // 1.5 case has a wider tolerance because its expected values are rounded to two decimals.
    const Case cases[] = {
        {"1920x1040 at 1.0", {0, 0, 1920, 1040, 1.0}, {1766.4, 956.8, 76.8, 41.6}, 1e-9},
        {"1366x728 at 1.0: full height", {0, 0, 1366, 728, 1.0}, {1256.72, 728, 54.64, 0}, 1e-9},
        {"1920x1032 at 1.25: height floor", {0, 0, 1920, 1032, 1.25}, {1413.12, 760, 61.44, 32.8}, 1e-9},
        {"second monitor at 1.5", {1920, 0, 2560, 1392, 1.5}, {1570.13, 853.76, 1348.27, 37.12}, 0.005},
        {"narrower than 1100: full width", {0, 0, 1024, 700, 1.0}, {1024, 700, 0, 0}, 1e-9},
        {"between 1100 and 1195.65 wide: 1100", {0, 0, 1150, 800, 1.0}, {1100, 760, 25, 20}, 1e-9},
        {"corner offset", {100, 50, 1920, 1040, 1.0}, {1766.4, 956.8, 176.8, 91.6}, 1e-9},
    };
    for (const Case& c : cases) expect_near(shell::default_placement(c.monitor), c.want, c.tolerance, c.label);
}

// No value is the answer wherever the division or the size would be meaningless. NaN has its own
// case because it compares false with everything, so a plain test for scale <= 0 would let it
// through.
TEST(WindowGeometryDefault, MonitorWithoutUsableSizeOrScaleGivesNone) {
    const Monitor cases[] = {
        {0, 0, 0, 1040, 1.0},
        {0, 0, 1920, -1, 1.0},
        {0, 0, 1920, 1040, 0.0},
        {0, 0, 1920, 1040, -1.0},
        {0, 0, 1920, 1040, std::nan("")},
    };
    for (const Monitor& m : cases) EXPECT_FALSE(shell::default_placement(m).has_value());
}

// ---- placement at start -------------------------------------------------------

TEST(WindowGeometryPlace, WithoutRecordTheDefaultOnTheWindowsMonitor) {
    // Each monitor's corner is divided by its own scale, so the second one begins at logical 1920
    // / 1.5 = 1280. Its default x is then 1280 plus the margin of 68.27, which makes 1348.27.
    const Monitor monitors[] = {{0, 0, 1920, 1040, 1.0}, {1920, 0, 2560, 1392, 1.5}};
    expect_near(shell::place_main_window(std::nullopt, monitors, monitors[1]), {1570.13, 853.76, 1348.27, 37.12},
                0.005, "second monitor");
    EXPECT_FALSE(shell::place_main_window(std::nullopt, monitors, std::nullopt).has_value())
        << "no monitor for the window: left as the shell made it";
}

// The record is handed over directly and not read from a file, so this shows that placing checks
// the 700 minimum itself and does not rely on the reader having done so.
TEST(WindowGeometryPlace, UnusableRecordGivesTheDefault) {
    const Monitor monitors[] = {{0, 0, 1920, 1040, 1.0}};
    expect_near(shell::place_main_window(WindowGeometry{699, 900, 0, 0}, monitors, monitors[0]),
                {1766.4, 956.8, 76.8, 41.6}, 1e-9, "699 wide");
}

TEST(WindowGeometryPlace, RecordOnAMonitorIsAppliedAsStored) {
    const Monitor monitors[] = {{0, 0, 1920, 1040, 1.0}, {1920, 0, 2560, 1392, 1.5}};
    struct Case {
        const char* label;
        WindowGeometry stored;
    };
    // Sharing some area with a monitor is enough; the window need not fit or lie wholly inside.
    // The mostly hidden case spans -1200..80 by -700..100, which leaves a corner of 80 by 100 on
    // the first monitor.
    const Case cases[] = {
        {"inside the first", {1280, 800, 100, 50}},
        {"maximised, frame past the corner", {1936, 1056, -8, -8}},
        {"on the second (logical 1280..2986)", {1400, 800, 1400, 60}},
        {"mostly off, a corner still showing", {1280, 800, -1200, -700}},
        {"larger than any work area", {4000, 3000, 0, 0}},
    };
    for (const Case& c : cases) {
        auto placed = shell::place_main_window(c.stored, monitors, monitors[0]);
        ASSERT_TRUE(placed.has_value()) << c.label;
        // Compared exactly and not within a tolerance: a record that can be reached must come back
        // untouched, without clamping or rounding.
        EXPECT_EQ(*placed, c.stored) << c.label;
    }
}

// A position on no monitor (say one that was unplugged) is out of the user's
// reach: the window is centred on its monitor instead.
TEST(WindowGeometryPlace, RecordOnNoMonitorComesBack) {
    const Monitor laptop[] = {{0, 0, 1920, 1040, 1.0}};
    struct Case {
        const char* label;
        WindowGeometry stored;
        WindowGeometry want;
    };
    // A size that fits the work area is kept and centred: 1280x800 on 1920x1040 gives x = (1920 -
    // 1280) / 2 = 320 and y = (1040 - 800) / 2 = 120. If either side is larger than the work area,
    // the whole default replaces the record, not just the side that is too large. Equality still
    // counts as fitting, hence the last case.
    const Case cases[] = {
        {"far outside, size fits: kept", {1280, 800, 50000, -40000}, {1280, 800, 320, 120}},
        {"on the unplugged right monitor", {1400, 800, 2000, 100}, {1400, 800, 260, 120}},
        {"just past the right edge", {1000, 600, 1920, 0}, {1000, 600, 460, 220}},
        {"too wide for the work area: default", {2400, 800, 5000, 0}, {1766.4, 956.8, 76.8, 41.6}},
        {"too high for the work area: default", {1200, 1100, 5000, 0}, {1766.4, 956.8, 76.8, 41.6}},
        {"exactly the work area: kept", {1920, 1040, -3000, 0}, {1920, 1040, 0, 0}},
    };
    for (const Case& c : cases) expect_near(shell::place_main_window(c.stored, laptop, laptop[0]), c.want, 1e-9, c.label);
}

// Centring needs a monitor to centre on. With a list that rules the record out and no monitor for
// the window, there is nothing to compute from, so no placement is given.
TEST(WindowGeometryPlace, RecordOnNoMonitorWithoutWindowMonitorIsLeftToTheShell) {
    const Monitor laptop[] = {{0, 0, 1920, 1040, 1.0}};
    EXPECT_FALSE(shell::place_main_window(WindowGeometry{1280, 800, 9000, 0}, laptop, std::nullopt).has_value());
}

// An empty list means the position cannot be judged, which differs from a list in which no monitor
// matches. The record then wins even with coordinates that the list above would have rejected.
TEST(WindowGeometryPlace, WithoutMonitorListTheRecordIsAppliedAsStored) {
    const WindowGeometry far{1280, 800, 50000, -40000};
    auto placed = shell::place_main_window(far, {}, std::nullopt);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(*placed, far);
}

TEST(WindowGeometryPlace, OnSomeMonitorNeedsSharedArea) {
    const Monitor monitors[] = {{0, 0, 1920, 1040, 1.0}, {1920, 0, 2560, 1392, 2.0}};
    // The second monitor covers logical 960..2240 × 0..696.
    EXPECT_TRUE(shell::on_some_monitor({800, 600, 2000, 100}, monitors));
    // Only one logical unit of overlap remains in each direction, 2239..2240 and 695..696, and
    // that still counts.
    EXPECT_TRUE(shell::on_some_monitor({800, 600, 2239, 695}, monitors));
    EXPECT_FALSE(shell::on_some_monitor({800, 600, 2240, 100}, monitors)) << "touching the edge is not on it";
    // The window spans -800..0 and ends exactly where the first monitor begins, so the shared
    // width is zero. The next case does the same at the bottom edge, with y equal to the height of
    // 1040.
    EXPECT_FALSE(shell::on_some_monitor({800, 600, -800, 0}, monitors));
    EXPECT_FALSE(shell::on_some_monitor({800, 600, 0, 1040}, monitors));
}

// ---- the record -------------------------------------------------------------

TEST(WindowGeometryJson, UsableRecordsOnly) {
    struct Case {
        const char* text;
        std::optional<WindowGeometry> want;
    };
    // Key order, blanks, exponents and extra keys do not matter, and negative positions are valid.
    // All four keys must hold JSON numbers: strings, null and true are not converted. The size
    // limits are inclusive, so 700x500 passes while 699 wide or 499.99 high gives no record.
    const Case cases[] = {
        {R"({"h":956.8,"w":1766.4,"x":76.8,"y":41.6})", WindowGeometry{1766.4, 956.8, 76.8, 41.6}},
        {R"({"w": 1280, "h": 800, "x": 0, "y": 0})", WindowGeometry{1280, 800, 0, 0}},
        {R"({"x":-1920,"y":-12,"w":1.28e3,"h":8E2,"extra":[1,2]})", WindowGeometry{1280, 800, -1920, -12}},
        {R"({"w":700,"h":500,"x":0.5,"y":0})", WindowGeometry{700, 500, 0.5, 0}},
        {R"({"w":699,"h":900,"x":0,"y":0})", std::nullopt},
        {R"({"w":1280,"h":499.99,"x":0,"y":0})", std::nullopt},
        {R"({"w":"1280","h":"800","x":"0","y":"0"})", std::nullopt},
        {R"({"w":1280,"h":800,"x":0})", std::nullopt},
        {R"({"w":1280,"h":800,"x":null,"y":0})", std::nullopt},
        {R"({"w":true,"h":800,"x":0,"y":0})", std::nullopt},
        {R"([1280,800,0,0])", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case& c : cases) {
        auto value = base::parse_json_value(c.text);
        // Each text is valid JSON, the refused ones too. Asserting it here proves that a refusal
        // comes from the record's own rules and not from the parser.
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(shell::window_geometry_from_json(*value), c.want) << c.text;
    }
}

// The text is compared byte for byte: keys in the order h, w, x, y, no blanks, and whole numbers
// with a trailing .0, so 1280 is written as 1280.0.
TEST(WindowGeometryJson, WrittenCompactWithDecimalPoints) {
    struct Case {
        WindowGeometry g;
        const char* want;
    };
    const Case cases[] = {
        {{1766.4, 956.8, 76.8, 41.6}, R"({"h":956.8,"w":1766.4,"x":76.8,"y":41.6})"},
        {{1280, 800, 0, 0}, R"({"h":800.0,"w":1280.0,"x":0.0,"y":0.0})"},
        {{1228.8, 768, -1920, -8}, R"({"h":768.0,"w":1228.8,"x":-1920.0,"y":-8.0})"},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::window_json_text(c.g), c.want);
}

TEST(WindowGeometryFile, ReadTable) {
    test_support::TempFolder dir("window_geometry");
    struct Case {
        const char* label;
        const char* content;  // nullptr: no file at all
        std::optional<WindowGeometry> want;
    };
    // Whatever goes wrong, the reader answers with no record and not with part of one. In the text
    // that is cut short h is complete and w has begun as 12, yet neither value is used.
    const Case cases[] = {
        {"missing", nullptr, std::nullopt},
        {"written by the program", R"({"h":800.0,"w":1280.0,"x":10.0,"y":20.0})", WindowGeometry{1280, 800, 10, 20}},
        {"blanks and line breaks", "\n  { \"y\" : 20 ,\n \"x\":10, \"w\":1280, \"h\":800 }\n",
         WindowGeometry{1280, 800, 10, 20}},
        {"cut short by an interrupted write", R"({"h":800.0,"w":12)", std::nullopt},
        {"empty", "", std::nullopt},
        {"something after the value", R"({"h":800,"w":1280,"x":0,"y":0} x)", std::nullopt},
        {"not JSON", "w=1280 h=800", std::nullopt},
        {"too small", R"({"h":900,"w":699,"x":0,"y":0})", std::nullopt},
    };
    for (const Case& c : cases) {
        fs::path p = dir.path() / "window.json";
        // The cases share one path, so the file of the previous case has to go first. Without this
        // a case that has no content would read its predecessor's file. Removing a file that does
        // not exist is not an error.
        fs::remove(p);
        if (c.content != nullptr) spit(p, c.content);
        EXPECT_EQ(shell::read_window_file(p.string()), c.want) << c.label;
    }
}

TEST(WindowGeometryFile, FolderInsteadOfFileIsUnreadable) {
    test_support::TempFolder dir("window_geometry");
    fs::create_directory(dir.path() / "window.json");
    EXPECT_FALSE(shell::read_window_file((dir.path() / "window.json").string()).has_value());
}

TEST(WindowGeometryFile, WriteReplacesWholeContentAndLeavesNoTemporaryFile) {
    test_support::TempFolder dir("window_geometry");
    fs::path p = dir.path() / "window.json";
    // The old text is deliberately longer than the new one: writing over it in place without
    // truncating would leave its tail behind and break the exact comparison below.
    spit(p, R"({"w": 699, "h": 900, "x": 0, "y": 0, "padding": "a much longer old content than the new one"})");

    ASSERT_TRUE(shell::write_window_file(p.string(), {1766.4, 956.8, 76.8, 41.6}).has_value());
    EXPECT_EQ(slurp(p), R"({"h":956.8,"w":1766.4,"x":76.8,"y":41.6})");
    EXPECT_EQ(shell::read_window_file(p.string()), (WindowGeometry{1766.4, 956.8, 76.8, 41.6}));

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // A listing of the whole folder finds a leftover under whatever name it has. With one expected
    // entry, the unspecified order of the directory iterator does not matter.
    EXPECT_EQ(names, std::vector<std::string>{"window.json"});
}

TEST(WindowGeometryFile, WriteCreatesTheMissingFolderPrivate) {
    test_support::TempFolder dir("window_geometry");
    fs::path folder = dir.path() / "config" / "com.kavo.torvanel";
    fs::path p = folder / "window.json";
    ASSERT_TRUE(shell::write_window_file(p.string(), {1280, 800, -1920, 0}).has_value());
    EXPECT_EQ(slurp(p), R"({"h":800.0,"w":1280.0,"x":-1920.0,"y":0.0})");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions. Two folder levels were missing,
    // and the innermost one, which holds the record, is the one checked.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(WindowGeometryFile, FailedReplaceLeavesNoTemporaryFile) {
    test_support::TempFolder dir("window_geometry");
    fs::path p = dir.path() / "window.json";
    // A regular file cannot be renamed over a directory, so the write fails at its target. The
    // entry inside makes the folder non-empty and shows afterwards that the old content survived.
    fs::create_directory(p);
    spit(p / "inside", "x");
    EXPECT_FALSE(shell::write_window_file(p.string(), {1280, 800, 0, 0}).has_value());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"window.json"});
    EXPECT_EQ(slurp(p / "inside"), "x");
}

// A path component that is a plain file can be neither entered nor created as a folder, so this
// write fails before there is a place for the record.
TEST(WindowGeometryFile, WriteUnderAFileFails) {
    test_support::TempFolder dir("window_geometry");
    spit(dir.path() / "plain", "x");
    fs::path p = dir.path() / "plain" / "window.json";
    EXPECT_FALSE(shell::write_window_file(p.string(), {1280, 800, 0, 0}).has_value());
}

TEST(WindowGeometryFile, PathIsInTheConfigurationFolder) {
    const char* old = std::getenv("TORVANEL_CONFIG_DIR");
    // The value is copied before setenv, since the pointer from getenv may not stay valid once the
    // variable changes. The environment belongs to the whole process, so it is put back below for
    // later tests. The check in between is an EXPECT, because a failing ASSERT would return before
    // the restore.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TORVANEL_CONFIG_DIR", "/tmp/some config", 1);
    EXPECT_EQ(shell::window_geometry_path(), std::optional<std::string>("/tmp/some config/window.json"));
    if (saved)
        ::setenv("TORVANEL_CONFIG_DIR", saved->c_str(), 1);
    else
        ::unsetenv("TORVANEL_CONFIG_DIR");
}

// An unusable record is not applied, and the next qualifying event writes
// over it.
TEST(WindowGeometryFile, UnusableRecordIsOverwrittenByTheNextSave) {
    test_support::TempFolder dir("window_geometry");
    fs::path p = dir.path() / "window.json";
    spit(p, R"({"w": 699, "h": 900, "x": 0, "y": 0})");
    const Monitor monitors[] = {{0, 0, 1920, 1040, 1.0}};
    // The reader's empty result goes straight in as the stored record, the same path as a missing
    // file, so the default appears.
    auto placed = shell::place_main_window(shell::read_window_file(p.string()), monitors, monitors[0]);
    expect_near(placed, {1766.4, 956.8, 76.8, 41.6}, 1e-9, "default");

    // The rectangle is the default just placed, reordered to x, y, w, h. At scale 1.0 it must come
    // back as the same record, which then replaces the bad one on disk.
    auto saved = shell::geometry_to_save(WindowEvent::moved, 1.0, PhysicalRect{76.8, 41.6, 1766.4, 956.8});
    ASSERT_TRUE(saved.has_value());
    ASSERT_TRUE(shell::write_window_file(p.string(), *saved).has_value());
    EXPECT_EQ(slurp(p), R"({"h":956.8,"w":1766.4,"x":76.8,"y":41.6})");
}

// ---- saving on window events ------------------------------------------------

TEST(WindowGeometrySave, OnlyResizeMoveAndCloseRequestSave) {
    struct Case {
        WindowEvent event;
        bool saves;
    };
    const Case cases[] = {
        {WindowEvent::resized, true},         {WindowEvent::moved, true},
        {WindowEvent::close_requested, true}, {WindowEvent::focus_changed, false},
        {WindowEvent::scale_changed, false},  {WindowEvent::theme_changed, false},
        {WindowEvent::files_dropped, false},  {WindowEvent::destroyed, false},
    };
    const PhysicalRect outer{10, 20, 1280, 800};
    // The yes or no answer and the computed record are checked side by side, so the two cannot
    // drift apart for an event. The rectangle is a valid one, which leaves the event as the sole
    // reason for saving nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(shell::saves_on(c.event), c.saves) << static_cast<int>(c.event);
        EXPECT_EQ(shell::geometry_to_save(c.event, 1.0, outer).has_value(), c.saves) << static_cast<int>(c.event);
    }
}

TEST(WindowGeometrySave, DividesByTheCurrentScaleFactor) {
    struct Case {
        const char* label;
        std::optional<double> scale;
        PhysicalRect outer;
        std::optional<WindowGeometry> want;
    };
    // All four values are divided by the scale, positions included: 3000, 150, 2100, 1200 at 1.5
    // becomes 2000, 100, 1400, 800. The minimum applies after the division, so 1390 physical at
    // scale 2 is 695 logical and is not saved, while 1400 gives exactly 700 and is. A minimised
    // window of 160x28 falls under the same rule and so cannot overwrite a good record.
    const Case cases[] = {
        {"scale 1.0", 1.0, {76.8, 41.6, 1766.4, 956.8}, WindowGeometry{1766.4, 956.8, 76.8, 41.6}},
        {"moved onto a 1.5 monitor", 1.5, {3000, 150, 2100, 1200}, WindowGeometry{1400, 800, 2000, 100}},
        {"back on a 1.25 monitor", 1.25, {-2400, 0, 1600, 1000}, WindowGeometry{1280, 800, -1920, 0}},
        {"unreadable scale: 1.0", std::nullopt, {0, 0, 1280, 800}, WindowGeometry{1280, 800, 0, 0}},
        {"zero scale: 1.0", 0.0, {0, 0, 1280, 800}, WindowGeometry{1280, 800, 0, 0}},
        {"minimised", 1.0, {-32000, -32000, 160, 28}, std::nullopt},
        {"below 700 logical at scale 2", 2.0, {0, 0, 1390, 1200}, std::nullopt},
        {"exactly 700 x 500", 2.0, {0, 0, 1400, 1000}, WindowGeometry{700, 500, 0, 0}},
        {"below 500 high", 1.0, {0, 0, 1280, 499}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = shell::geometry_to_save(WindowEvent::resized, c.scale, c.outer);
        if (c.want)
            expect_near(got, *c.want, 1e-9, c.label);
        else
            EXPECT_FALSE(got.has_value()) << c.label;
    }
}

// A missing scale falls back to 1.0, but a missing rectangle has no substitute, so even an event
// that normally saves yields nothing.
TEST(WindowGeometrySave, UnreadableRectangleSavesNothing) {
    EXPECT_FALSE(shell::geometry_to_save(WindowEvent::close_requested, 1.0, std::nullopt).has_value());
}
