// The customer module's search for customers who share a name but not an
// e-mail address, run by the UTAGE import after its customers are stored.
#pragma once

#include "store/db.hpp"

namespace sales {

// Never fails and changes nothing in the caller's result.
void run_merge_candidates(const store::Db& db);

}  // namespace sales
