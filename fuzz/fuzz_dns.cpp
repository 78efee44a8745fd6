// Decodes a datagram as a DNS message; what decodes is encoded again, and the encoded form
// must decode to the same message and encode to the same bytes (the first encoding settles
// the names: compression, empty and dotted labels). The service extraction and the record
// cache run on it too.
#include "transport/mDNS_SD.Cache.h"
#include "transport/mDNS_SD.Custom.h"
#include "transport/mDNS_SD.Packet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace korvel;

namespace {

void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "round trip broken: %s\n", what);
        std::abort();
    }
}

// A name as the encoder writes it: empty labels left out.
std::string Settled(const std::string& n) {
    std::string out;
    std::size_t start = 0;
    while (start <= n.size()) {
        std::size_t dot = n.find('.', start);
        if (dot == std::string::npos) dot = n.size();
        if (dot > start) {
            if (!out.empty()) out.push_back('.');
            out.append(n, start, dot - start);
        }
        start = dot + 1;
    }
    return out;
}

void Compare(const TDNS_Packet& a, const TDNS_Packet& b, bool exactNames) {
    Require(a.FID == b.FID && a.FFlags == b.FFlags, "header");
    Require(a.QuestionsCount() == b.QuestionsCount(), "question count");
    Require(a.RecordsCount() == b.RecordsCount(), "record count");
    for (int i = 0; i < a.QuestionsCount(); ++i) {
        const auto& x = a.getQuestion(i);
        const auto& y = b.getQuestion(i);
        Require(x.FTipo == y.FTipo && x.FClase == y.FClase, "question");
        Require(exactNames ? x.FName == y.FName : Settled(x.FName) == Settled(y.FName),
                "question name");
    }
    for (int i = 0; i < a.RecordsCount(); ++i) {
        const auto* x = a.getRecord(i);
        const auto* y = b.getRecord(i);
        Require(x->FTipo == y->FTipo && x->FClase == y->FClase && x->FTTL == y->FTTL, "record");
        if (exactNames) Require(x->SameAs(*y), "record data");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TDNS_Packet first;
    if (first.DecodeFromBytes(data, size) != TDNSDecodeResult::Ok) return 0;
    (void)ServicesFromResponse(first);
    // The records kept across datagrams: the same datagram twice, then after every TTL.
    TMDNSRecordCache cache;
    (void)cache.Absorb(first, 0);
    (void)cache.Absorb(first, 1000);
    cache.Expire(std::int64_t{1} << 42);
    Require(cache.Count() == 0, "every record expires");
    const std::string once = first.EncodeToBytes();
    // TXT strings without "=" come back with one: data near 65,535 bytes may outgrow its
    // length word, and such a message is refused.
    if (once.empty()) return 0;
    TDNS_Packet second;
    Require(second.DecodeFromBytes(once) == TDNSDecodeResult::Ok, "re-encoded message decodes");
    Compare(first, second, false);
    const std::string twice = second.EncodeToBytes();
    Require(twice == once, "second encoding equals the first");
    TDNS_Packet third;
    Require(third.DecodeFromBytes(twice) == TDNSDecodeResult::Ok, "decodes again");
    Compare(second, third, true);
    return 0;
}
