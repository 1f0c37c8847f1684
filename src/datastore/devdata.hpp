// The developer data file: `devdata_save` writes the accounting rows, the
// classification and the decision rows into one JSON file, `devdata_load`
// puts them in place of the three tables, `devdata_status` tells what a file
// holds. For development and support work; the page does not call them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "datastore/devdata_records.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"
#include "store/error.hpp"

namespace datastore {

// $HOME (else "/tmp"), a fixed folder for development data, the file name.
std::string devdata_default_path();

// The file read and parsed; "読めません…" or "中身が壊れています…" (Other kind).
std::expected<DevData, store::Error> devdata_read(const std::string& path);

// The three tables into the file, every row of them; the record written. A
// row that cannot be read fails the export before the file is touched.
std::expected<DevData, store::Error> devdata_export(const store::Db& db, const std::string& path,
                                                    const std::string& version);
// What a load put in place, and whether it ended the sample.
struct DevdataLoad {
    DevData data;
    bool demo_data_removed = false;
};

// The file's rows in place of the three tables, in one transaction, which
// ends the sample first when it is installed.
std::expected<DevdataLoad, store::Error> devdata_import(const store::Db& db, const std::string& path);

struct DevdataPathArgs {
    std::optional<std::string> path;
    DESCRIBE_ARGS(DevdataPathArgs, path);
};

std::expected<base::Json, std::string> devdata_save(const store::AppState& state, DevdataPathArgs args);
std::expected<base::Json, std::string> devdata_load(const store::AppState& state, DevdataPathArgs args);
base::Json devdata_status(DevdataPathArgs args);

}  // namespace datastore
