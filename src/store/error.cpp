/*
 * Builds the shown text from a fixed prefix, chosen by the error's kind, and its detail; five
 * kinds share the database prefix.
 */
#include "store/error.hpp"

namespace store {

std::string message(const Error& e) {
    using K = Error::Kind;
    switch (e.kind) {
        case K::Db:
        case K::ColumnIndex:
        case K::ColumnType:
        case K::Conversion:
        case K::NoRows: return "DB エラー: " + e.detail;
        case K::Upgrade: return e.detail;
        case K::KeyFile: return "鍵ファイルエラー: " + e.detail;
        case K::Crypto: return "暗号化エラー: " + e.detail;
        case K::Other: return "その他: " + e.detail;
    }
    // Reached only by a value outside the enumerators.
    return e.detail;
}

}  // namespace store
