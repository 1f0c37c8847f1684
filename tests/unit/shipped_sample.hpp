// A test's own resource folder holding the shipped sample database, written
// by the generator, and a temporary folder of its own for the commands'
// copies of it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sample_db/sample_db.hpp"
#include "test_env.hpp"

namespace test_support {

struct ShippedSampleTest : ::testing::Test {
    explicit ShippedSampleTest(const std::string& prefix) : folder(prefix) {}

    TempFolder folder;
    std::filesystem::path resources = folder.path() / "res";
    std::filesystem::path tmp = folder.path() / "tmp";
    EnvVar resource_dir{"TORVANEL_RESOURCE_DIR", resources.string().c_str()};
    EnvVar tmpdir{"TMPDIR", tmp.string().c_str()};

    void SetUp() override {
        std::filesystem::create_directories(resources / "resources");
        std::filesystem::create_directories(tmp);
        auto made = sample_db::write_sample_db((resources / "resources" / "sample.db").string(), {2026, 5});
        ASSERT_TRUE(made) << made.error();
    }
};

}  // namespace test_support
