/*
 * Lays a JSON value out as indented text, appending to one string while walking the tree.
 * write_value picks the layout by the type held and write_members serves both kinds of object;
 * they call each other one level deeper per nesting, so the call stack grows with the depth of the
 * value.
 */
#include "base/json_pretty.hpp"

#include <cstddef>
#include <string_view>

namespace base {

namespace {

// Breaks the line first, so a comma or opening bracket must already be written; level 2 gives four
// spaces.
void indent(std::string& out, std::size_t level) {
    out += '\n';
    out.append(level * 2, ' ');
}

void write_value(std::string& out, const Json& value, std::size_t level);

// Members of a generic object (already in byte order) or of a declared record
// (in declaration order) come out in the order they are held.
template <class Members>
void write_members(std::string& out, const Members& members, std::size_t level) {
    // Without this early return the two brackets would land on separate lines.
    if (members.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, v] : members) {
        if (!first) out += ',';
        first = false;
        indent(out, level + 1);
        write_string(out, key);
        out += ": ";
        write_value(out, v, level + 1);
    }
    indent(out, level);
    out += '}';
}

void write_value(std::string& out, const Json& value, std::size_t level) {
    if (const auto* arr = value.if_array()) {
        if (arr->empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (std::size_t i = 0; i < arr->size(); ++i) {
            // The comma goes before each element but the first, so none trails.
            if (i) out += ',';
            indent(out, level + 1);
            write_value(out, (*arr)[i], level + 1);
        }
        indent(out, level);
        out += ']';
    } else if (const auto* obj = value.if_object()) {
        write_members(out, *obj, level);
    } else if (const auto* fields = value.if_fields()) {
        write_members(out, *fields, level);
    } else if (const auto* text = value.if_string()) {
        write_string(out, *text);
    } else {
        out += write_json(value);
    }
}

}  // namespace

std::string write_json_pretty(const Json& value) {
    std::string out;
    write_value(out, value, 0);
    return out;
}

}  // namespace base
