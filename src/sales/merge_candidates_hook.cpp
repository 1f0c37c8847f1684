#include "sales/merge_candidates_hook.hpp"

namespace sales {

// The customer module supplies the search itself; this is the one place the
// import reaches it through.
void run_merge_candidates(const store::Db&) {}

}  // namespace sales
