/*
 * Decodes and encodes DNS messages for multicast DNS. TDNSReader reads big-endian fields and
 * names, checking each read against both a caller's limit and the buffer end. TDNSWriter appends
 * fields and names, remembering where each name suffix was written so later names can point back
 * to it. TDNS_Packet::DecodeFromBytes reads the header, then the questions, then every record. It
 * picks each record's class through TDNS_RecordClass and lets that class read its own RDATA.
 * EncodeToBytes writes the same parts back in that order, patching each RDATA length once the data
 * is written.
 */
#include "transport/mDNS_SD.Packet.h"

#include <charconv>

namespace korvel {

// A value outside the enum falls through to "unknown".
const char* DNSDecodeResultText(TDNSDecodeResult r) {
    switch (r) {
    case TDNSDecodeResult::Ok:
        return "ok";
    case TDNSDecodeResult::Truncated:
        return "message truncated";
    case TDNSDecodeResult::BadLabel:
        return "bad label length";
    case TDNSDecodeResult::NameTooLong:
        return "name too long";
    case TDNSDecodeResult::BadPointer:
        return "bad compression pointer";
    case TDNSDecodeResult::BadRData:
        return "bad record data";
    }
    return "unknown";
}

// ---- reader ----

bool TDNSReader::U8(std::size_t limit, std::uint8_t& v) {
    // A failed read leaves both FPos and v untouched; the limit is usually an RDATA end, the size
    // the buffer end.
    if (FPos + 1 > limit || FPos + 1 > FSize) return false;
    v = FData[FPos++];
    return true;
}

bool TDNSReader::U16(std::size_t limit, std::uint16_t& v) {
    if (FPos + 2 > limit || FPos + 2 > FSize) return false;
    // Big-endian: bytes 0x01 0x02 give 0x0102 = 258.
    v = static_cast<std::uint16_t>((FData[FPos] << 8) | FData[FPos + 1]);
    FPos += 2;
    return true;
}

bool TDNSReader::U32(std::size_t limit, std::uint32_t& v) {
    if (FPos + 4 > limit || FPos + 4 > FSize) return false;
    v = (std::uint32_t(FData[FPos]) << 24) | (std::uint32_t(FData[FPos + 1]) << 16) |
        (std::uint32_t(FData[FPos + 2]) << 8) | std::uint32_t(FData[FPos + 3]);
    FPos += 4;
    return true;
}

// On Ok, out holds the labels joined by dots (empty for the root name). FPos moves past the name's
// own bytes only: past the zero byte when no pointer was followed, otherwise past the first
// pointer.
TDNSDecodeResult TDNSReader::Name(std::size_t limit, std::string& out) {
    out.clear();
    // The caller's limit never lets a read pass the buffer end.
    if (limit > FSize) limit = FSize;
    std::size_t p = FPos;
    std::size_t wire = 1; // the final zero byte
    bool jumped = false;
    // Each pointer must lead strictly back from where it stands; with the length bound
    // that ends every chain.
    std::size_t lastPointer = FSize;
    // A name of 255 bytes never needs more pointers than it has labels; longer chains are
    // only there to make decoding slow.
    int jumps = 0;
    for (;;) {
        if (p >= limit) return TDNSDecodeResult::Truncated;
        const std::uint8_t len = FData[p];
        if (len == 0) {
            if (!jumped) FPos = p + 1;
            return TDNSDecodeResult::Ok;
        }
        // Both top bits set mark a pointer with a 14-bit offset: bytes 0xC0 0x0C point to offset
        // 12, the first byte after the header.
        if (len >= 0xC0) {
            if (p + 2 > limit) return TDNSDecodeResult::Truncated;
            const std::size_t target = (std::size_t(len & 0x3F) << 8) | FData[p + 1];
            if (target >= p || target >= lastPointer || ++jumps > 128)
                return TDNSDecodeResult::BadPointer;
            // The next field of the record starts right after the first pointer's two bytes, not
            // after the bytes it leads to.
            if (!jumped) FPos = p + 2;
            jumped = true;
            lastPointer = p;
            p = target;
            // Bytes reached through a pointer may lie anywhere earlier in the message.
            limit = FSize;
            continue;
        }
        // Lengths 64..191 have neither pointer bits nor a valid label size.
        if (len > DNS_MAX_LABEL) return TDNSDecodeResult::BadLabel;
        // wire counts each length byte plus its label and the final zero: "a.bc" gives 1 + 2 + 3 =
        // 6.
        wire += std::size_t(len) + 1;
        if (wire > DNS_MAX_NAME) return TDNSDecodeResult::NameTooLong;
        if (p + 1 + len > limit) return TDNSDecodeResult::Truncated;
        if (!out.empty()) out.push_back('.');
        // Label bytes are copied as they are, with no escaping of dots or other bytes.
        out.append(reinterpret_cast<const char*>(FData + p + 1), len);
        p += 1 + std::size_t(len);
    }
}

// ---- writer ----

void TDNSWriter::U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v >> 8));
    U8(static_cast<std::uint8_t>(v));
}

void TDNSWriter::U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v >> 16));
    U16(static_cast<std::uint16_t>(v));
}

void TDNSWriter::PatchU16(std::size_t at, std::uint16_t v) {
    FBytes[at] = static_cast<char>(v >> 8);
    FBytes[at + 1] = static_cast<char>(v);
}

// Splits at dots and drops empty labels, so "a..b." writes a and b. It then writes labels from the
// front; with compress, it stops at the first remaining suffix already written and points to it.
void TDNSWriter::Name(std::string_view name, bool compress) {
    std::vector<std::string_view> labels;
    std::size_t wire = 1;
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        std::string_view label = name.substr(0, dot);
        name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
        if (label.empty()) continue;
        if (label.size() > DNS_MAX_LABEL) {
            // Cut at a character boundary: never inside a UTF-8 sequence.
            std::size_t cut = DNS_MAX_LABEL;
            // Backs off past UTF-8 continuation bytes (10xxxxxx). When byte 63 continues a
            // character whose lead byte is at 62, 62 bytes are kept; if no lead byte is found, the
            // hard 63-byte cut is used.
            while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80)
                --cut;
            label = label.substr(0, cut == 0 ? DNS_MAX_LABEL : cut);
        }
        // The label that would pass 255 bytes, and every label after it, is dropped.
        if (wire + label.size() + 1 > DNS_MAX_NAME) break;
        wire += label.size() + 1;
        labels.push_back(label);
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // For "x._http._tcp.local" at i = 1 the suffix is "_http._tcp.local".
        std::string suffix;
        for (std::size_t j = i; j < labels.size(); ++j) {
            if (j > i) suffix.push_back('.');
            suffix.append(labels[j]);
        }
        if (compress) {
            for (const auto& s : FSuffixes)
                if (s.Name == suffix) {
                    U16(static_cast<std::uint16_t>(0xC000 | s.Offset));
                    return;
                }
        }
        // Only offsets below 0x4000 fit a 14-bit pointer. Suffixes are recorded even without
        // compress, so later compressed names can still point to them.
        if (FBytes.size() < 0x4000) FSuffixes.push_back({std::move(suffix), FBytes.size()});
        U8(static_cast<std::uint8_t>(labels[i].size()));
        Raw(labels[i]);
    }
    // The root zero is reached only when no pointer ended the name.
    U8(0);
}

// ---- records ----

TDNSDecodeResult TDNS_Record::DecodeRData(TDNSReader& r, std::size_t end) {
    // The reader is not moved; the packet decoder seeks to end afterwards.
    FRData.assign(reinterpret_cast<const char*>(r.Data() + r.Pos()), end - r.Pos());
    return TDNSDecodeResult::Ok;
}

void TDNS_Record::EncodeRData(TDNSWriter& w) const {
    w.Raw(FRData);
}

bool TDNS_Record::SameAs(const TDNS_Record& o) const {
    // TTL is compared too, so a record repeated with a new TTL is not the same.
    return FName == o.FName && FTipo == o.FTipo && FClase == o.FClase && FTTL == o.FTTL &&
           FRData == o.FRData;
}

TDNSDecodeResult TDNS_RecordPTR::DecodeRData(TDNSReader& r, std::size_t end) {
    return r.Name(end, FDomainName);
}

void TDNS_RecordPTR::EncodeRData(TDNSWriter& w) const {
    w.Name(FDomainName, true);
}

bool TDNS_RecordPTR::SameAs(const TDNS_Record& o) const {
    // Typed records leave FRData empty, so the base comparison alone would match any two records
    // sharing name, type, class and TTL.
    auto* p = dynamic_cast<const TDNS_RecordPTR*>(&o);
    return p && TDNS_Record::SameAs(o) && FDomainName == p->FDomainName;
}

TDNSDecodeResult TDNS_RecordSRV::DecodeRData(TDNSReader& r, std::size_t end) {
    // Priority, weight and port are three 16-bit fields read before the target; any of them
    // missing is BadRData.
    if (!r.U16(end, FPriority) || !r.U16(end, FWeight) || !r.U16(end, FPort))
        return TDNSDecodeResult::BadRData;
    return r.Name(end, FTarget);
}

void TDNS_RecordSRV::EncodeRData(TDNSWriter& w) const {
    w.U16(FPriority);
    w.U16(FWeight);
    w.U16(FPort);
    w.Name(FTarget, true);
}

bool TDNS_RecordSRV::SameAs(const TDNS_Record& o) const {
    auto* p = dynamic_cast<const TDNS_RecordSRV*>(&o);
    return p && TDNS_Record::SameAs(o) && FPriority == p->FPriority && FWeight == p->FWeight &&
           FPort == p->FPort && FTarget == p->FTarget;
}

void TDNS_RecordTXT::SetPropCount(int n) {
    // A negative count gives zero; both lists are resized together so names and values stay
    // paired, new entries empty.
    const std::size_t c = n < 0 ? 0 : static_cast<std::size_t>(n);
    FPropNames.resize(c);
    FPropValues.resize(c);
}

void TDNS_RecordTXT::AddProp(std::string name, std::string value) {
    FPropNames.push_back(std::move(name));
    FPropValues.push_back(std::move(value));
}

TDNSDecodeResult TDNS_RecordTXT::DecodeRData(TDNSReader& r, std::size_t end) {
    while (r.Pos() < end) {
        std::uint8_t len = 0;
        // Pos < end ≤ size guarantees this byte is there.
        r.U8(end, len);
        if (r.Pos() + len > end) return TDNSDecodeResult::BadRData;
        std::string_view s(reinterpret_cast<const char*>(r.Data() + r.Pos()), len);
        r.Seek(r.Pos() + len);
        // Zero-length strings carry no pair and are skipped.
        if (s.empty()) continue;
        // Splits at the first '=': "a=b=c" gives name a, value "b=c"; "flag" gives an empty value
        // and is encoded back as "flag=".
        const std::size_t eq = s.find('=');
        if (eq == std::string_view::npos)
            AddProp(std::string(s), std::string());
        else
            AddProp(std::string(s.substr(0, eq)), std::string(s.substr(eq + 1)));
    }
    return TDNSDecodeResult::Ok;
}

void TDNS_RecordTXT::EncodeRData(TDNSWriter& w) const {
    for (std::size_t i = 0; i < FPropNames.size(); ++i) {
        std::string s = FPropNames[i];
        s.push_back('=');
        if (i < FPropValues.size()) s += FPropValues[i];
        // One length byte per string, so name=value is cut to 255 bytes.
        if (s.size() > 255) s.resize(255);
        w.U8(static_cast<std::uint8_t>(s.size()));
        w.Raw(s);
    }
}

bool TDNS_RecordTXT::SameAs(const TDNS_Record& o) const {
    auto* p = dynamic_cast<const TDNS_RecordTXT*>(&o);
    return p && TDNS_Record::SameAs(o) && FPropNames == p->FPropNames &&
           FPropValues == p->FPropValues;
}

TDNSDecodeResult TDNS_RecordA::DecodeRData(TDNSReader& r, std::size_t end) {
    if (end - r.Pos() != 4) return TDNSDecodeResult::BadRData;
    const std::uint8_t* b = r.Data() + r.Pos();
    FAddr = std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[2]) + '.' +
            std::to_string(b[3]);
    r.Seek(end);
    return TDNSDecodeResult::Ok;
}

void TDNS_RecordA::EncodeRData(TDNSWriter& w) const {
    std::uint8_t b[4] = {0, 0, 0, 0};
    std::string_view s = FAddr;
    // Demands a dot after each of the first three parts and none after the fourth. "1.2.3" and
    // "1.2.3.4.5" fail this way, as do parts above 255 or not decimal, and all of them write
    // 0.0.0.0.
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = s.find('.');
        const std::string_view part = s.substr(0, dot);
        unsigned v = 0;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (ec != std::errc() || p != part.data() + part.size() || v > 255 ||
            (i < 3) == (dot == std::string_view::npos)) {
            b[0] = b[1] = b[2] = b[3] = 0; // not an IPv4 address
            break;
        }
        b[i] = static_cast<std::uint8_t>(v);
        s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    }
    for (auto v : b)
        w.U8(v);
}

bool TDNS_RecordA::SameAs(const TDNS_Record& o) const {
    auto* p = dynamic_cast<const TDNS_RecordA*>(&o);
    return p && TDNS_Record::SameAs(o) && FAddr == p->FAddr;
}

std::unique_ptr<TDNS_Record> TDNS_RecordClass(std::uint16_t tipo) {
    switch (tipo) {
    case DNS_TYPE_PTR:
        return std::make_unique<TDNS_RecordPTR>();
    case DNS_TYPE_SRV:
        return std::make_unique<TDNS_RecordSRV>();
    case DNS_TYPE_TXT:
        return std::make_unique<TDNS_RecordTXT>();
    case DNS_TYPE_A:
        return std::make_unique<TDNS_RecordA>();
    // The decoder sets FClase later, overwriting the flush-class default.
    default: {
        auto r = std::make_unique<TDNS_Record>();
        r->FTipo = tipo;
        return r;
    }
    }
}

// ---- packet ----

TDNSDecodeResult TDNS_Packet::DecodeFromBytes(const std::uint8_t* data, std::size_t size) {
    FQuestionsList.clear();
    FRecordsList.clear();
    // The reader and later pointer targets work on this copy owned by the packet, not on the
    // caller's buffer.
    FData.assign(reinterpret_cast<const char*>(data), size);
    TDNSReader r(reinterpret_cast<const std::uint8_t*>(FData.data()), FData.size());
    const std::size_t n = FData.size();
    if (!r.U16(n, FID) || !r.U16(n, FFlags) || !r.U16(n, FQDCount) || !r.U16(n, FANCount) ||
        !r.U16(n, FNSCount) || !r.U16(n, FARCount))
        return TDNSDecodeResult::Truncated;
    // A question count larger than the data ends in Truncated once the reader runs out.
    for (unsigned i = 0; i < FQDCount; ++i) {
        TDNS_Question q;
        if (auto e = r.Name(n, q.FName); e != TDNSDecodeResult::Ok) return e;
        if (!r.U16(n, q.FTipo) || !r.U16(n, q.FClase)) return TDNSDecodeResult::Truncated;
        FQuestionsList.push_back(std::move(q));
    }
    // Answer, authority and additional records go into one list; which is which stays only in the
    // header counts. The sum is taken as unsigned, so it cannot wrap.
    const unsigned records = unsigned(FANCount) + FNSCount + FARCount;
    for (unsigned i = 0; i < records; ++i) {
        std::string name;
        if (auto e = r.Name(n, name); e != TDNSDecodeResult::Ok) return e;
        std::uint16_t tipo = 0, clase = 0, len = 0;
        std::uint32_t ttl = 0;
        if (!r.U16(n, tipo) || !r.U16(n, clase) || !r.U32(n, ttl) || !r.U16(n, len))
            return TDNSDecodeResult::Truncated;
        // The record's end is fixed from its length before its data is read.
        const std::size_t end = r.Pos() + len;
        if (end > n) return TDNSDecodeResult::Truncated;
        auto rec = TDNS_RecordClass(tipo);
        rec->FName = std::move(name);
        rec->FClase = clase;
        // A TTL with the top bit set is read as 0 (RFC 2181, section 8): such a record is a
        // goodbye, not one that lives for 68 years.
        rec->FTTL = (ttl & 0x80000000u) ? 0 : ttl;
        rec->FLen = len;
        if (auto e = rec->DecodeRData(r, end); e != TDNSDecodeResult::Ok) return e;
        // Whatever part of RDATA a typed record left unread is skipped, so the next record starts
        // at the right byte.
        r.Seek(end);
        FRecordsList.push_back(std::move(rec));
    }
    return TDNSDecodeResult::Ok;
}

std::string TDNS_Packet::EncodeToBytes() const {
    TDNSWriter w;
    // Lists longer than 65,535 entries are written only up to that count.
    const std::size_t nq = FQuestionsList.size() > 0xFFFF ? 0xFFFF : FQuestionsList.size();
    const std::size_t nr = FRecordsList.size() > 0xFFFF ? 0xFFFF : FRecordsList.size();
    std::uint16_t an = static_cast<std::uint16_t>(nr), ns = 0, ar = 0;
    // With FANCount 1 and FARCount 3 and four records, they are written as 1 answer and 3
    // additional. Had the list grown to five, all five would be counted as answers.
    if (std::size_t(FANCount) + FNSCount + FARCount == nr) {
        an = FANCount;
        ns = FNSCount;
        ar = FARCount;
    }
    w.U16(FID);
    w.U16(FFlags);
    w.U16(static_cast<std::uint16_t>(nq));
    w.U16(an);
    w.U16(ns);
    w.U16(ar);
    for (std::size_t i = 0; i < nq; ++i) {
        const auto& q = FQuestionsList[i];
        w.Name(q.FName, true);
        w.U16(q.FTipo);
        w.U16(q.FClase);
    }
    for (std::size_t i = 0; i < nr; ++i) {
        const auto& rec = *FRecordsList[i];
        w.Name(rec.FName, true);
        w.U16(rec.FTipo);
        w.U16(rec.FClase);
        w.U32(rec.FTTL);
        const std::size_t lenAt = w.Bytes().size();
        // A zero placeholder, patched after the RDATA with its measured size.
        w.U16(0);
        rec.EncodeRData(w);
        const std::size_t len = w.Bytes().size() - lenAt - 2;
        // A length word that cannot hold the data would make every later byte misread.
        if (len > 0xFFFF) return {};
        w.PatchU16(lenAt, static_cast<std::uint16_t>(len));
    }
    return std::move(w.Bytes());
}

TDNS_Record* TDNS_Packet::TypeRecord(std::uint16_t tipo, const TDNS_Record* previous) const {
    // Records up to and including previous are skipped; if previous is not in the list, null is
    // returned.
    bool afterPrevious = previous == nullptr;
    for (const auto& r : FRecordsList) {
        if (!afterPrevious) {
            afterPrevious = r.get() == previous;
            continue;
        }
        if (r->FTipo == tipo) return r.get();
    }
    return nullptr;
}

std::string BuildDNSQuery(const std::vector<std::string>& names, std::uint16_t tipo,
                          std::uint16_t clase, std::uint16_t id) {
    TDNSWriter w;
    w.U16(id);
    // Flags 0: a standard query. The answer, authority and additional counts are 0.
    w.U16(0);
    // More than 65,535 names wrap this count.
    w.U16(static_cast<std::uint16_t>(names.size()));
    w.U16(0);
    w.U16(0);
    w.U16(0);
    for (const auto& n : names) {
        w.Name(n, false);
        w.U16(tipo);
        w.U16(clase);
    }
    return std::move(w.Bytes());
}

} // namespace korvel
