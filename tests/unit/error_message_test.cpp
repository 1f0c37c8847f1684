// The page's text of every kind of the store's error and of the accounting
// link's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mflink/link_error.hpp"
#include "store/error.hpp"

namespace {

using store::Error;
using K = store::Error::Kind;
using L = money::LinkError;

// The three column and conversion kinds and NoRows share the prefix of Db, so the page shows them
// all as database errors. Upgrade is the exception: its text is passed on with no prefix.
TEST(ErrorMessage, EachStoreKindHasItsText) {
    struct Case {
        Error error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{K::Db, "database is locked"}, "DB エラー: database is locked"},
        {{K::Upgrade, "no such table: customer"}, "no such table: customer"},
        {{K::ColumnIndex, "Invalid column index: 3"}, "DB エラー: Invalid column index: 3"},
        {{K::ColumnType, "Invalid column type Null at index: 0, name: n"},
         "DB エラー: Invalid column type Null at index: 0, name: n"},
        {{K::Conversion, "Conversion error from type Text at index: 1"},
         "DB エラー: Conversion error from type Text at index: 1"},
        {{K::NoRows, "Query returned no rows"}, "DB エラー: Query returned no rows"},
        {{K::KeyFile, "read /x: denied"}, "鍵ファイルエラー: read /x: denied"},
        {{K::Crypto, "utf8: bad"}, "暗号化エラー: utf8: bad"},
        {{K::Other, "理由"}, "その他: 理由"},
    };
    for (const auto& c : cases) EXPECT_EQ(store::message(c.error), c.text);
}

// The kinds made with of() have a fixed text, while http, api and other add the detail they were
// given; api puts the status before the body and leaves the body's JSON as received.
TEST(ErrorMessage, EachLinkKindHasItsText) {
    struct Case {
        L error;
        std::string text;
    };
    // Two cases are built from a store::Error instead of a link kind. They must read exactly as
    // store::message words them, so a database or key file failure looks the same whichever side
    // reports it.
    const std::vector<Case> cases = {
        {L::of(L::Kind::NoKeys), "鍵が未設定です（連携用の鍵2つを入れてください）"},
        {L::of(L::Kind::NotConnected), "連携が済んでいません（『マネーフォワードと連携』を先に押してください）"},
        {L::http("timeout"), "HTTP エラー: timeout"},
        {L::of(L::Kind::CallbackTimeout), "認可コード待受のタイムアウト（5分）"},
        {L::of(L::Kind::StateMismatch), "state 検証に失敗（CSRF ガード）"},
        {L::api(400, "{\"error\":\"x\"}"), "MF からエラー応答: HTTP 400 {\"error\":\"x\"}"},
        {Error::db("disk I/O error"), "DB エラー: disk I/O error"},
        {Error::key_file("lock /x: busy"), "鍵ファイルエラー: lock /x: busy"},
        {L::other("authorize url"), "その他: authorize url"},
    };
    for (const auto& c : cases) EXPECT_EQ(money::message(c.error), c.text);
}

}  // namespace
