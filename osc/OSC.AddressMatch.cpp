// Address matching of received messages against method templates.
#include "osc/OSC.Method.h"

#include <algorithm>

namespace korvel {

// ---------------------------------------------------------------------------------------------
// Address matching

namespace {
bool HasWildcard(std::string_view s) {
    for (const char c : s)
        if (c == '*' || c == '?') return true;
    return false;
}
} // namespace

bool MatchOSCAddressPart(std::string_view A, std::string_view B) {
    // Without wildcards a part matches only itself.
    if (!HasWildcard(A) && !HasWildcard(B)) return A == B;
    // Each "*" shortens one side, so this ends after as many rounds as there are stars.
    for (;;) {
        std::string_view* star = nullptr;
        std::string_view* other = nullptr;
        if (A.find('*') != std::string_view::npos) {
            star = &A;
            other = &B;
        } else if (B.find('*') != std::string_view::npos) {
            star = &B;
            other = &A;
        } else {
            break;
        }
        const std::size_t k = star->find('*');
        if (k == 0) {
            star->remove_prefix(1);
            if (other->size() > star->size()) other->remove_prefix(other->size() - star->size());
        } else {
            *star = star->substr(0, k);
            if (other->size() > star->size()) *other = other->substr(0, star->size());
        }
    }
    if (A.size() != B.size()) return false;
    // The first "?" of A takes B's character, then the first "?" of B takes A's.
    const std::size_t qa = A.find('?');
    const std::size_t qb = B.find('?');
    for (std::size_t i = 0; i < A.size(); ++i) {
        const char a = i == qa ? B[i] : A[i];
        const char b = i == qb ? a : B[i];
        if (a != b) return false;
    }
    return true;
}

bool MatchOSCAddress(std::string_view A, std::string_view B) {
    // A "*" address matches every address, whatever its number of parts.
    if (A == "*" || B == "*") return true;
    // Otherwise both need as many parts (an empty address has none), each matching.
    if (A.empty() || B.empty()) return A.empty() && B.empty();
    for (;;) {
        const std::size_t ea = A.find('/');
        const std::size_t eb = B.find('/');
        if (!MatchOSCAddressPart(A.substr(0, ea), B.substr(0, eb))) return false;
        if (ea == std::string_view::npos || eb == std::string_view::npos)
            return ea == std::string_view::npos && eb == std::string_view::npos;
        A.remove_prefix(ea + 1);
        B.remove_prefix(eb + 1);
    }
}

} // namespace korvel
