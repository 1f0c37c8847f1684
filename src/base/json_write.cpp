/*
 * Turns a Json tree into compact text without spaces or line breaks, and holds two helpers on the
 * same tree: a member lookup and a conversion of record-style fields into plain objects.
 * write_json starts an empty string and hands it to write_value, which calls itself for nested
 * arrays and objects. Each step appends to that one string, with write_double and write_string
 * laying out the numbers with a fraction and the texts. Nesting is followed by plain recursion, so
 * the stack used grows with the depth of the value.
 */
#include "base/json.hpp"

#include "base/json_string_scan.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace base {

// An object uses its own key lookup, while record-style fields are scanned from the front, so the
// first of two equal keys wins there. A value of another kind has no members and gives nullptr.
// The result points into this Json and lasts no longer than the member it names.
const Json* Json::find(std::string_view key) const {
    if (const auto* obj = if_object()) {
        auto it = obj->find(key);
        return it == obj->end() ? nullptr : &it->second;
    }
    if (const auto* fields = if_fields())
        for (const auto& [k, v] : *fields)
            if (k == key) return &v;
    return nullptr;
}

// Rebuilds the tree from the bottom up, so that record-style fields become objects at every depth,
// also inside arrays. Scalars are returned as they are.
Json to_generic(const Json& value) {
    if (const auto* fields = value.if_fields()) {
        JsonObject obj;
        // Assigning over an earlier entry means that a key given twice keeps its last value.
        for (const auto& [k, v] : *fields) obj.insert_or_assign(k, to_generic(v));
        return obj;
    }
    if (const auto* arr = value.if_array()) {
        JsonArray out;
        out.reserve(arr->size());
        for (const auto& v : *arr) out.push_back(to_generic(v));
        return out;
    }
    if (const auto* obj = value.if_object()) {
        JsonObject out;
        for (const auto& [k, v] : *obj) out.emplace(k, to_generic(v));
        return out;
    }
    return value;
}

// Shortest round-trip digits come from to_chars in scientific form
// ("d.ddde±X"); the layout (positional for exponents -5..15) is ours.
void write_double(std::string& out, double d) {
    // JSON has no form for infinity or NaN.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    // The longest shortest-form double takes 24 characters, as in -1.7976931348623157e+308, so the
    // buffer cannot run out and the error code needs no check.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    // Scientific form has an exponent for every finite value, zero included, so the 'e' is found.
    auto epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits += c;
    // atoi takes the sign and the leading zero: 1.25e+02 leaves digits "125" and exp 2.
    int exp = std::atoi(std::string(sci.substr(epos + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    if (negative) out += '-';
    if (exp >= -5 && exp <= 15) {
        // The first digit stands -exp places after the point, so -exp - 1 zeros go before it:
        // 1.25e-03 gives "0." + "00" + "125".
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else {
            // The number of digits before the point. For 1500 the digits are "15" and exp is 3, so
            // whole is 4 and two zeros are added; for 12.5 whole is 2 and "125" is cut after "12".
            auto whole = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
                // Keeps a whole double distinct from an integer in the text: 1500.0, and 0.0 for
                // zero.
                out += ".0";
            } else {
                out += digits.substr(0, whole);
                out += '.';
                out += digits.substr(whole);
            }
        }
    } else {
        // One digit before the point and an exponent without plus sign or padding: 1e16, 1.5e-7.
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exp);
    }
}

// The bytes between two that need an escape go out as one run.
void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t run = 0; run < text.size();) {
        // The index of the next byte that needs an escape, or the end of the text; two such bytes
        // in a row give an empty run between them.
        const std::size_t i = json_plain_run_end(text, run);
        out.append(text.data() + run, i - run);
        // Must come before text[i] is read, since there is no byte at the end.
        if (i == text.size()) break;
        run = i + 1;
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
        }
    }
    out += '"';
}

namespace {

void write_value(std::string& out, const Json& value) {
    std::visit(
        [&out](const auto& boxed) {
            // The branches below test the type inside the box, so a boxed value and a plain one
            // take the same path.
            const auto& v = unbox(boxed);
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                write_double(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                write_string(out, v);
            } else if constexpr (std::is_same_v<T, JsonArray>) {
                out += '[';
                bool first = true;
                for (const auto& e : v) {
                    if (!first) out += ',';
                    first = false;
                    write_value(out, e);
                }
                out += ']';
            } else {  // JsonObject or JsonFields: both are (key, value) sequences
                out += '{';
                bool first = true;
                for (const auto& [k, e] : v) {
                    if (!first) out += ',';
                    first = false;
                    write_string(out, k);
                    out += ':';
                    write_value(out, e);
                }
                out += '}';
            }
        },
        value.value);
}

}  // namespace

std::string write_json(const Json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace base
