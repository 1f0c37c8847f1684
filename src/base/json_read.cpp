#include "base/json_read.hpp"

#include "base/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace base {

namespace {

constexpr int kMaxDepth = 127;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string JsonTextReader::position_text(std::size_t index) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i)
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

std::string JsonTextReader::error_at_next(std::string_view message) const {
    return std::string(message) + position_text(std::min(pos_ + 1, text_.size()));
}

std::string JsonTextReader::error_at_last(std::string_view message) const {
    return std::string(message) + position_text(pos_);
}

char JsonTextReader::peek() {
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

std::expected<void, std::string> JsonTextReader::finish() {
    if (peek() != '\0' || pos_ < text_.size())
        return std::unexpected(error_at_next("trailing characters"));
    return {};
}

std::expected<JsonTextReader::Level, std::string> JsonTextReader::enter() {
    Level level(++depth_);
    if (depth_ > kMaxDepth) return std::unexpected(error_at_next("recursion limit exceeded"));
    return level;
}

std::expected<void, std::string> JsonTextReader::literal(std::string_view word) {
    for (char want : word) {
        if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a value"));
        if (text_[pos_] != want) return std::unexpected(error_at_next("expected ident"));
        ++pos_;
    }
    return {};
}

std::expected<Json, std::string> JsonTextReader::number() {
    std::size_t start = pos_;
    auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
    bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (!digit()) {
        if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a value"));
        return std::unexpected(error_at_next("invalid number"));
    }
    if (text_[pos_] == '0') {
        ++pos_;
    } else {
        while (digit()) ++pos_;
    }
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (!digit()) return std::unexpected(pos_ >= text_.size() ? error_at_last("EOF while parsing a value")
                                                                   : error_at_next("invalid number"));
        while (digit()) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digit()) return std::unexpected(pos_ >= text_.size() ? error_at_last("EOF while parsing a value")
                                                                   : error_at_next("invalid number"));
        while (digit()) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (!is_float) {
        if (!negative) {
            std::uint64_t u;
            auto r = std::from_chars(first, last, u);
            if (r.ec == std::errc() && r.ptr == last) return Json(u);
        } else {
            std::int64_t i;
            auto r = std::from_chars(first, last, i);
            if (r.ec == std::errc() && r.ptr == last) return Json(i);
        }
    }
    double d;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars reports underflow and overflow alike; strtod tells them apart.
        d = std::strtod(std::string(first, last).c_str(), nullptr);
    } else if (r.ec != std::errc()) {
        return std::unexpected(error_at_last("invalid number"));
    }
    if (!std::isfinite(d)) return std::unexpected(error_at_last("number out of range"));
    return Json(d);
}

std::expected<void, std::string> JsonTextReader::hex4(unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a string"));
        char c = text_[pos_];
        unsigned v;
        if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
        else return std::unexpected(error_at_next("invalid escape"));
        out = out * 16 + v;
        ++pos_;
    }
    return {};
}

std::expected<std::string, std::string> JsonTextReader::string() {
    ++pos_;  // the opening quotation mark
    std::string out;
    for (;;) {
        if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a string"));
        auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c < 0x20)
            return std::unexpected(error_at_next("control character (\\u0000-\\u001F) found while parsing a string"));
        if (c == '\\') {
            ++pos_;
            if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a string"));
            char e = text_[pos_];
            ++pos_;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp;
                    if (auto r = hex4(cp); !r) return std::unexpected(r.error());
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return std::unexpected(error_at_last("lone leading surrogate in hex escape"));
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                            return std::unexpected(error_at_last("unexpected end of hex escape"));
                        pos_ += 2;
                        unsigned low;
                        if (auto r = hex4(low); !r) return std::unexpected(r.error());
                        if (low < 0xDC00 || low > 0xDFFF)
                            return std::unexpected(error_at_last("lone leading surrogate in hex escape"));
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    --pos_;
                    return std::unexpected(error_at_next("invalid escape"));
            }
            continue;
        }
        std::size_t n = well_formed_length(text_.substr(pos_));
        if (n == 0) return std::unexpected(error_at_next("invalid unicode code point"));
        out.append(text_.substr(pos_, n));
        pos_ += n;
    }
}

std::expected<Json, std::string> JsonTextReader::value() {
    char c = peek();
    switch (c) {
        case '\0':
            if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a value"));
            return std::unexpected(error_at_next("expected value"));
        case 'n':
            if (auto r = literal("null"); !r) return std::unexpected(r.error());
            return Json(nullptr);
        case 't':
            if (auto r = literal("true"); !r) return std::unexpected(r.error());
            return Json(true);
        case 'f':
            if (auto r = literal("false"); !r) return std::unexpected(r.error());
            return Json(false);
        case '"': {
            auto s = string();
            if (!s) return std::unexpected(s.error());
            return Json(std::move(*s));
        }
        case '[': {
            auto level = enter();
            if (!level) return std::unexpected(level.error());
            bump();
            JsonArray arr;
            if (peek() == '\0' && pos_ >= text_.size())
                return std::unexpected(error_at_last("EOF while parsing a list"));
            if (peek() == ']') {
                bump();
                return Json(std::move(arr));
            }
            for (;;) {
                auto v = value();
                if (!v) return v;
                arr.push_back(std::move(*v));
                char n = peek();
                if (n == ',') {
                    bump();
                    if (peek() == ']') return std::unexpected(error_at_next("trailing comma"));
                } else if (n == ']') {
                    bump();
                    return Json(std::move(arr));
                } else if (pos_ >= text_.size()) {
                    return std::unexpected(error_at_last("EOF while parsing a list"));
                } else {
                    return std::unexpected(error_at_next("expected `,` or `]`"));
                }
            }
        }
        case '{': {
            auto level = enter();
            if (!level) return std::unexpected(level.error());
            bump();
            JsonObject obj;
            if (peek() == '}') {
                bump();
                return Json(std::move(obj));
            }
            for (;;) {
                char k = peek();
                if (k != '"') {
                    if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing an object"));
                    return std::unexpected(error_at_next("key must be a string"));
                }
                auto key = string();
                if (!key) return std::unexpected(key.error());
                char colon = peek();
                if (colon != ':') {
                    if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing an object"));
                    return std::unexpected(error_at_next("expected `:`"));
                }
                bump();
                auto v = value();
                if (!v) return v;
                obj.insert_or_assign(std::move(*key), std::move(*v));
                char n = peek();
                if (n == ',') {
                    bump();
                    if (peek() == '}') return std::unexpected(error_at_next("trailing comma"));
                } else if (n == '}') {
                    bump();
                    return Json(std::move(obj));
                } else if (pos_ >= text_.size()) {
                    return std::unexpected(error_at_last("EOF while parsing an object"));
                } else {
                    return std::unexpected(error_at_next("expected `,` or `}`"));
                }
            }
        }
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return number();
            return std::unexpected(error_at_next("expected value"));
    }
}

std::expected<Json, std::string> parse_json_value(std::string_view bytes) {
    JsonTextReader reader(bytes);
    auto v = reader.value();
    if (!v) return v;
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return v;
}

}  // namespace base
