/*
 * Words a link failure for the page, adding the detail or status where the kind carries one.
 */
#include "mflink/link_error.hpp"

namespace money {

std::string message(const LinkError& e) {
    using K = LinkError::Kind;
    switch (e.kind) {
        case K::NoKeys: return "鍵が未設定です（連携用の鍵2つを入れてください）";
        case K::NotConnected: return "連携が済んでいません（『マネーフォワードと連携』を先に押してください）";
        case K::Http: return "HTTP エラー: " + e.detail;
        case K::CallbackTimeout: return "認可コード待受のタイムアウト（5分）";
        case K::StateMismatch: return "state 検証に失敗（CSRF ガード）";
        case K::Api: return "MF からエラー応答: HTTP " + std::to_string(e.status) + " " + e.detail;
        case K::Store: return store::message(e.store);
    }
    // Each kind returns inside the switch, so this is reached only by a value outside the enum.
    return e.detail;
}

}  // namespace money
