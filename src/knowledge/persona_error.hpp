// The one error of the persona files, their export and import and the
// dialogue's writes: four kinds, each with the text the page shows.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace knowledge {

struct PersonaError {
    enum class Kind {
        InvalidName,  // the name rule refused it; `detail` says why
        NotFound,     // `detail` is the name or path that is missing
        Io,           // `detail` is the system's text
        Message,      // `detail` is the whole message
    };
    Kind kind = Kind::Message;
    std::string detail;
};

// "使えない名前です：…", "見つかりません：…", "ファイルの読み書きに失敗：…" or the message.
std::string persona_error_text(const PersonaError& error);

inline PersonaError persona_io_error(std::string system_text) {
    return {PersonaError::Kind::Io, std::move(system_text)};
}
inline PersonaError persona_message(std::string message) {
    return {PersonaError::Kind::Message, std::move(message)};
}

// The value, or the error as the page's text: how a command hands on an
// operation's outcome.
template <class T>
std::expected<T, std::string> shown_to_page(std::expected<T, PersonaError> result) {
    if (!result) return std::unexpected(persona_error_text(result.error()));
    return std::move(*result);
}

}  // namespace knowledge
