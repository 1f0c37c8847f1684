/*
 * Turns Stripe's charge objects into flat records, then derives yen values for them. A page is
 * read charge by charge, with defaults standing in for members that are missing or of another
 * type. Each record keeps its whole JSON in raw, and batch_fx_rate parses that text again to reach
 * the balance transaction, so raw must stay complete. The measured rate is per whole unit of the
 * settlement currency, which is why yen_from_minor divides by the minor units before multiplying.
 */
#include "sales/stripe_charges.hpp"

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/dates.hpp"
#include "base/json_members.hpp"
#include "base/json_read.hpp"
#include "base/rounding.hpp"

namespace sales {

StripeCharge read_stripe_charge(const base::Json& charge) {
    StripeCharge c;
    c.id = base::text_member(&charge, "id").value_or("");
    // A missing time falls back to second 0, so such a charge is dated at the start of the UNIX
    // epoch.
    c.date = base::local_date_of(base::int_member(&charge, "created").value_or(0));
    c.currency = base::text_member(&charge, "currency").value_or("");
    c.status = base::text_member(&charge, "status").value_or("");
    c.raw = base::write_json(charge);
    const base::Json* billing = charge.find("billing_details");
    const base::Json* customer = charge.find("customer");
    // The first candidate that is a string decides, even when it is empty.
    std::optional<std::string> email = base::text_member(billing, "email");
    if (!email) email = base::text_member(&charge, "receipt_email");
    if (!email && customer && customer->is_object()) email = base::text_member(customer, "email");
    if (email && !email->empty()) c.email = email;
    // "customer" may be a bare id string or an expanded object, and the id is taken from either
    // form; an empty id is dropped below.
    std::optional<std::string> customer_id = customer && customer->is_string()
                                                 ? std::optional<std::string>(customer->as_string())
                                                 : base::text_member(customer && customer->is_object() ? customer : nullptr, "id");
    if (customer_id && !customer_id->empty()) c.customer_id = customer_id;
    c.description = base::text_member(&charge, "description");
    c.amount = base::int_member(&charge, "amount").value_or(0);
    c.amount_refunded = base::int_member(&charge, "amount_refunded").value_or(0);
    c.net = c.amount - c.amount_refunded;
    return c;
}

std::pair<std::vector<StripeCharge>, bool> read_stripe_charge_page(const base::Json& reply) {
    std::vector<StripeCharge> charges;
    if (const base::Json* data = reply.find("data"); data && data->is_array())
        for (const auto& e : data->as_array()) charges.push_back(read_stripe_charge(e));
    return {std::move(charges), base::true_member(&reply, "has_more")};
}

bool is_zero_decimal_currency(std::string_view currency) {
    static constexpr std::array<std::string_view, 16> kZeroDecimal{
        "bif", "clp", "djf", "gnf", "jpy", "kmf", "krw", "mga", "pyg", "rwf", "ugx", "vnd", "vuv", "xaf", "xof", "xpf"};
    std::string lower(currency);
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (auto z : kZeroDecimal)
        if (lower == z) return true;
    return false;
}

double minor_units_per_unit(std::string_view currency) { return is_zero_decimal_currency(currency) ? 1.0 : 100.0; }

std::optional<FxRate> batch_fx_rate(const std::vector<StripeCharge>& charges) {
    double yen = 0;
    double foreign = 0;
    std::string settlement;
    for (const auto& c : charges) {
        if (c.currency != "jpy" || c.net < 1) continue;
        auto raw = base::parse_json_value(c.raw);
        if (!raw) continue;
        const base::Json* bt = raw->find("balance_transaction");
        if (!bt || !bt->is_object()) continue;
        auto amount = base::int_member(bt, "amount");
        auto currency = base::text_member(bt, "currency");
        // A charge settled in yen says nothing about a rate, and amounts below 1 would distort the
        // quotient.
        if (!amount || !currency || *currency == "jpy" || *amount < 1) continue;
        // One rate per batch, measured on the first settlement currency met.
        if (settlement.empty()) settlement = *currency;
        if (*currency != settlement) continue;
        yen += static_cast<double>(c.net);
        // Sums are divided at the end, so larger charges weigh more. A net of 15000 yen settled as
        // 10000 "usd" minor units adds 100.0 here and gives 150 yen per unit.
        foreign += static_cast<double>(*amount) / minor_units_per_unit(*currency);
    }
    // Without a usable charge the divisor is still 0, so the division must not be reached.
    if (foreign == 0) return std::nullopt;
    return FxRate{yen / foreign, settlement};
}

std::int64_t yen_from_minor(std::int64_t amount, std::string_view currency, double rate) {
    // 1050 "usd" at a rate of 150 is 10.5 units and gives 1575 yen.
    return base::whole_yen(static_cast<double>(amount) / minor_units_per_unit(currency) * rate);
}

}  // namespace sales
