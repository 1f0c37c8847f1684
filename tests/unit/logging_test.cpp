// Logging by module: the parts of a line are joined as they are, every
// module writes into the TORVANEL_LOG file, and each line names its module
// and level.
#include <gtest/gtest.h>

#include <string>

#include "base/logging.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace {

TEST(Logging, EveryModuleWritesItsLinesIntoTheLogFile) {
    test_support::TempFolder dir("logging_test");
    test_support::EnvVar log("TORVANEL_LOG", (dir / "torvanel.log").c_str());
    base::init_logging();
    std::string name = "app_version";
    base::log_debug("dispatch", {name, " answered"});
    base::log_info("lib", {"open_in_browser: called url=", "https://example.com/?q={}"});
    base::log_error("lib", {});
    // Last: "app_lib" is also the library's default logger, and its line must
    // be in the file at once like every other module's.
    base::log_warn("app_lib", {"autostart 初回有効化に失敗: ", "Not a directory"});

    std::string text = test_support::slurp(dir / "torvanel.log");
    EXPECT_NE(text.find("[dispatch] [debug] app_version answered\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[lib] [info] open_in_browser: called url=https://example.com/?q={}\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[app_lib] [warning] autostart 初回有効化に失敗: Not a directory\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[lib] [error] \n"), std::string::npos) << text;
}

}  // namespace
