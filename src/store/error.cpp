#include "store/error.hpp"

namespace store {

std::string message(const MfError& e) {
    using K = MfError::Kind;
    switch (e.kind) {
        case K::NoKeys: return "鍵が未設定です（連携用の鍵2つを入れてください）";
        case K::NotConnected: return "連携が済んでいません（『マネーフォワードと連携』を先に押してください）";
        case K::KeyFile: return "鍵ファイルエラー: " + e.detail;
        case K::Crypto: return "暗号化エラー: " + e.detail;
        case K::Http: return "HTTP エラー: " + e.detail;
        case K::Db: return "DB エラー: " + e.detail;
        case K::CallbackTimeout: return "認可コード待受のタイムアウト（5分）";
        case K::StateMismatch: return "state 検証に失敗（CSRF ガード）";
        case K::Api: return "MF からエラー応答: HTTP " + std::to_string(e.status) + " " + e.detail;
        case K::Other: return "その他: " + e.detail;
    }
    return e.detail;
}

}  // namespace store
