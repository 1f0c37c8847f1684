/*
 * Builds the page's text for a PersonaError: three kinds put a fixed lead before the detail, and
 * Message shows the detail alone.
 */
#include "knowledge/persona_error.hpp"

namespace knowledge {

std::string persona_error_text(const PersonaError& error) {
    switch (error.kind) {
        case PersonaError::Kind::InvalidName: return "使えない名前です：" + error.detail;
        case PersonaError::Kind::NotFound: return "見つかりません：" + error.detail;
        case PersonaError::Kind::Io: return "ファイルの読み書きに失敗：" + error.detail;
        case PersonaError::Kind::Message: break;
    }
    return error.detail;
}

}  // namespace knowledge
