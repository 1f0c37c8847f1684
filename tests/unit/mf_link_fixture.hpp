// What the accounting-link tests share: a credential file and database of
// their own, the fake accounting service behind both origin settings, the
// opener writing into a file, and the program's clock fixed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "mflink/link_keys.hpp"
#include "mf_service.hpp"
#include "store/app_state.hpp"
#include "store/cred_store.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace mf_test {

// 2026-12-14 16:20:31.1234567 UTC (2026-12-15 01:20:31 in Japan).
inline const base::Clock::time_point kNow =
    base::Clock::from_time_t(1797265231) + std::chrono::nanoseconds(123456700);
inline constexpr std::int64_t kNowSeconds = 1797265231;

class MfLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::init_cred_path(dir_ / "conf" / "credentials.json");
        state_.db_path = (dir_ / "conf" / "torvanel.db").string();
        base::fix_now_for_tests(kNow);
    }
    void TearDown() override {
        base::fix_now_for_tests(std::nullopt);
        store::clear_cred_path();
    }

    void put(std::string_view key, std::string_view value) {
        auto r = store::cred_set(key, value);
        ASSERT_TRUE(r.has_value()) << message(r.error());
    }
    std::optional<std::string> stored(std::string_view key) {
        auto v = store::cred_get(key);
        EXPECT_TRUE(v.has_value());
        return v ? *v : std::nullopt;
    }
    // The client keys the fake expects.
    void save_client_keys() {
        auto script = fake_script();
        put(money::kClientIdKey, script.client_id);
        put(money::kClientSecretKey, script.client_secret);
    }
    test_fakes::MfScript fake_script() {
        test_fakes::MfScript out;
        fake_.script([&](test_fakes::MfScript& s) { out = s; });
        return out;
    }
    // A finished link: client keys and the fake's current tokens, the access
    // token valid for `valid_for` seconds more.
    test_fakes::MfTokens link(std::int64_t valid_for = 3000) {
        save_client_keys();
        auto tokens = fake_.issue_tokens();
        put(money::kAccessTokenKey, tokens.access);
        put(money::kRefreshTokenKey, tokens.refresh);
        put(money::kAccessExpiresAtKey, std::to_string(kNowSeconds + valid_for));
        return tokens;
    }
    std::size_t token_requests() { return fake_.requests_to("/token").size(); }

    // Every row of a query, each column as text ("NULL" for null).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        auto db = store::open_db(state_.db_path);
        EXPECT_TRUE(db.has_value());
        if (!db) return out;
        auto stmt = store::Stmt::prepare(*db, sql);
        EXPECT_TRUE(stmt.has_value()) << (stmt ? "" : message(stmt.error()));
        if (!stmt) return out;
        while (auto more = stmt->next_row()) {
            if (!*more) break;
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
                const unsigned char* text = sqlite3_column_text(stmt->get(), i);
                row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            out.push_back(std::move(row));
        }
        return out;
    }

    test_support::TempFolder dir_{"mf_link_test"};
    test_support::EnvVar user_{"USER", "mf-tester"};
    test_support::EnvVar tz_{"TZ", "Asia/Tokyo"};
    test_fakes::FakeMfService fake_;
    test_support::EnvVar auth_base_{"TORVANEL_MF_AUTH_BASE", fake_.base().c_str()};
    test_support::EnvVar api_base_{"TORVANEL_MF_API_BASE", fake_.base().c_str()};
    std::filesystem::path opener_log_ = dir_ / "opened.txt";
    test_support::EnvVar opener_{"TORVANEL_OPENER_LOG", opener_log_.c_str()};
    store::AppState state_;
};

}  // namespace mf_test
