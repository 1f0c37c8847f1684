// One database of the user's, called as the page calls it: the command
// table in process, its replies as "ok JSON" or "error TEXT" lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "base/json.hpp"
#include "call_driver.hpp"
#include "sample_db_dump.hpp"
#include "store/db.hpp"

namespace test_support {

struct UserStore {
    store::AppState state;
    shell::AppHandle app;
    dispatch::Dispatcher d;

    explicit UserStore(const std::filesystem::path& file) : state{file.string()}, d{app::command_table(), {&state, &app}} {}

    std::string call(std::string_view name, const std::string& args = "{}") {
        return tools::reply_line(tools::call(d, name, args));
    }
    void ok(std::string_view name, const std::string& args) {
        auto reply = call(name, args);
        EXPECT_TRUE(reply.starts_with("ok ")) << name << ": " << reply;
    }
    void run(const std::string& sql) {
        auto db = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(db) << store::message(db.error());
        auto r = store::run_script(*db, sql);
        ASSERT_TRUE(r) << store::message(r.error());
    }
    // A CSV file the user picked, imported for real (or looked at first);
    // the reply line.
    std::string import(std::string_view command, std::string_view filename, std::string_view csv, bool dry_run = false) {
        base::JsonArray bytes;
        for (char c : csv) bytes.emplace_back(static_cast<unsigned char>(c));
        base::JsonObject args{{"bytes", std::move(bytes)}, {"dryRun", dry_run}, {"filename", filename}};
        if (command != "csv_import_utage_uriage_bytes") args["source"] = nullptr;
        auto reply = call(command, base::write_json(args));
        EXPECT_TRUE(reply.starts_with("ok ")) << command << ": " << reply;
        return reply;
    }
    bool sample_in() { return call("sample_data_status").find("\"installed\":true") != std::string::npos; }
    std::string rows(const std::string& sql) {
        auto db = store::open_db(state.db_path);
        return db ? test_support::dump_rows(*db, sql) : "no db";
    }
};

}  // namespace test_support
