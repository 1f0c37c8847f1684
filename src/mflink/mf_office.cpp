/*
 * Reads the office record and the chart of accounts through one shared path. read_master obtains a
 * token, sends the GET and hands back the body only for a success status; each command adds its
 * own address, status wording and parser. Failures travel as LinkError and become text only in the
 * two commands. The parsers work on the reply alone, without network or stored state.
 */
#include "mflink/mf_office.hpp"

#include "base/dates.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "mflink/mf_api.hpp"
#include "net/service_origins.hpp"
#include "mflink/mf_period.hpp"
#include "mflink/mf_tokens.hpp"

namespace money {

namespace {

constexpr std::size_t kBodyCut = 200;

// An absent key and a value that is no string both give the empty text, so the caller cannot tell
// them apart.
std::string text_or_empty(const base::Json& object, std::string_view key) {
    const base::Json* value = object.find(key);
    const std::string* text = value ? value->if_string() : nullptr;
    return text ? *text : std::string();
}

// Unlike text_or_empty, this keeps an empty string apart from no string: "" comes back as a value,
// a number or an absent key as none.
std::optional<std::string> optional_text(const base::Json& object, std::string_view key) {
    const base::Json* value = object.find(key);
    const std::string* text = value ? value->if_string() : nullptr;
    if (!text) return std::nullopt;
    return *text;
}

// A name that is a non-empty text; entries without one are left out.
std::optional<std::string> entry_name(const base::Json& entry) {
    auto name = optional_text(entry, "name");
    if (!name || name->empty()) return std::nullopt;
    return name;
}

// Steps 1 to 5 of both commands: the client, the token, the GET with its one
// renewal, the judgement of a status outside 200-299 (`describe` words it).
MfResult<std::string> read_master(std::string_view path,
                                  std::string (*describe)(std::uint16_t status, std::string_view body)) {
    auto http = link_client();
    if (!http) return std::unexpected(http.error());
    auto token = ensure_mf_access_token(*http);
    if (!token) return std::unexpected(token.error());
    const std::string url = net::mf_api_base() + std::string(path);
    // The token is a parameter of the lambda because a renewal replaces it, and the second send
    // must carry the new one. The result has two layers, checked in turn: sent fails with the
    // renewal, *sent with the request itself.
    auto sent = send_renewing_once(*http, *token,
                                   [&](const std::string& access) { return mf_api_get(*http, url, access); });
    if (!sent) return std::unexpected(sent.error());
    if (!*sent) return std::unexpected(sent->error());
    const net::HttpReply& reply = **sent;
    if (!net::is_success(reply.status)) {
        // Tested before the general wording, so that a 403 for a lacking permission asks the user
        // to connect again instead of showing a raw status and body.
        if (auto reconnect = insufficient_permissions_error(reply.status, reply.body))
            return std::unexpected(LinkError::other(*reconnect));
        return std::unexpected(LinkError::other(describe(reply.status, reply.body)));
    }
    return reply.body;
}

std::string office_status(std::uint16_t status, std::string_view body) {
    return "office HTTP " + std::to_string(status) + ": " + base::truncate_with_ellipsis(body, kBodyCut);
}

std::string accounts_status(std::uint16_t status, std::string_view body) {
    return "accounts HTTP " + std::to_string(status) + ": " + std::string(base::first_chars(body, kBodyCut));
}

}  // namespace

std::optional<OfficeInfo> parse_office_info(std::string_view body) {
    auto reply = base::parse_json_value(body);
    // The name only has to be present here: one that is no string still passes and becomes the
    // empty text below.
    if (!reply || !reply->find("name")) return std::nullopt;
    OfficeInfo office;
    office.name = text_or_empty(*reply, "name");
    office.code = text_or_empty(*reply, "code");
    const base::Json* type = reply->find("type");
    // Only the exact text "INDIVIDUAL" gives kojin; a missing, mistyped or unknown type counts as
    // hojin.
    office.katachi = type && type->if_string() && *type->if_string() == "INDIVIDUAL" ? "kojin" : "hojin";
    const base::Json* periods = reply->find("accounting_periods");
    const base::JsonArray* list = periods ? periods->if_array() : nullptr;
    // Without any periods the office is still returned, with start_month 1 and an empty since.
    if (list && !list->empty()) {
        // The list is taken as newest first: the front entry gives the fiscal year's first month,
        // the back one the oldest start. Starts of 2024-04-01 and 2021-10-01 give start_month 4
        // and since 2021-10-01.
        auto first = optional_text(list->front(), "start_date");
        auto last = optional_text(list->back(), "start_date");
        if (!first || !last) return std::nullopt;
        office.start_month = base::date_month_number(*first).value_or(1);
        office.since = *last;
    }
    return office;
}

// The result points into the given reply, which must outlive it. The first key present decides: a
// data that is no array fails even when accounts holds one.
MfResult<const base::JsonArray*> accounts_array(const base::Json& reply) {
    const base::Json* chosen = reply.find("data");
    if (!chosen) chosen = reply.find("accounts");
    if (!chosen) chosen = &reply;
    if (const base::JsonArray* list = chosen->if_array()) return list;
    return std::unexpected(LinkError::other("accounts: array not found"));
}

std::vector<MfAccount> accounts_from(const base::JsonArray& entries) {
    std::vector<MfAccount> out;
    for (const auto& entry : entries) {
        // A nameless account is dropped together with its sub-accounts, whereas a nameless
        // sub-account drops only itself.
        auto name = entry_name(entry);
        if (!name) continue;
        MfAccount account{optional_text(entry, "id"), std::move(*name), optional_text(entry, "category"), {}};
        const base::Json* subs = entry.find("sub_accounts");
        if (const base::JsonArray* list = subs ? subs->if_array() : nullptr)
            for (const auto& sub : *list)
                if (auto sub_name = entry_name(sub))
                    account.sub_accounts.push_back({optional_text(sub, "id"), std::move(*sub_name)});
        out.push_back(std::move(account));
    }
    return out;
}

std::expected<OfficeInfo, std::string> mf_office_info() {
    auto body = read_master("/api/v3/offices", &office_status);
    if (!body) return std::unexpected(message(body.error()));
    auto office = parse_office_info(*body);
    if (!office) return std::unexpected(message(LinkError::other("事業者の情報を読み取れませんでした")));
    return std::move(*office);
}

std::expected<std::vector<MfAccount>, std::string> mf_accounts() {
    auto body = read_master("/api/v3/accounts", &accounts_status);
    if (!body) return std::unexpected(message(body.error()));
    auto reply = base::parse_json_value(*body);
    if (!reply) return std::unexpected(message(LinkError::other("accounts JSON parse: " + reply.error())));
    auto list = accounts_array(*reply);
    if (!list) return std::unexpected(message(list.error()));
    // The list still belongs to reply, so the accounts are built as separate values before reply
    // goes out of scope.
    return accounts_from(**list);
}

}  // namespace money
