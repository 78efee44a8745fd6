// DNS messages as multicast DNS uses them: the packet with its questions and records (PTR,
// SRV, TXT and A have typed classes, every other type keeps its RDATA bytes), decoding from
// bytes and encoding back, with name compression.
//
// Names are kept in dotted form as their wire bytes (UTF-8 for DNS-SD names; the service layer
// turns them into text), without a trailing ".". The writer cuts an overlong label at a UTF-8
// character boundary.
// Decoding never reads outside the buffer: a malformed message is returned as an error
// (TDNSDecodeResult), never thrown. A typed record reads its data only inside its RDATA length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

inline constexpr std::uint16_t DNS_TYPE_A = 1;
inline constexpr std::uint16_t DNS_TYPE_PTR = 12;
inline constexpr std::uint16_t DNS_TYPE_TXT = 16;
inline constexpr std::uint16_t DNS_TYPE_SRV = 33;
inline constexpr std::uint16_t DNS_CLASS_IN = 1;
// Class IN with the top bit: cache-flush in records, "unicast answer wanted" in questions.
inline constexpr std::uint16_t DNS_CLASS_IN_FLUSH = 0x8001;

// Longest name on the wire (length bytes and the final zero included), longest label.
inline constexpr std::size_t DNS_MAX_NAME = 255;
inline constexpr std::size_t DNS_MAX_LABEL = 63;

enum class TDNSDecodeResult {
    Ok,
    Truncated,   // a field, a count or a record runs past the end of the data
    BadLabel,    // a label length byte of 64..191 (no such label type)
    NameTooLong, // more than 255 bytes of name
    BadPointer,  // a compression pointer that does not point back into the message
    BadRData,    // RDATA that does not fit its type (an A record not 4 bytes, ...)
};
const char* DNSDecodeResultText(TDNSDecodeResult r);

class TDNSReader;
class TDNSWriter;

class TDNS_Question {
public:
    TDNS_Question() = default;
    TDNS_Question(std::string name, std::uint16_t tipo, std::uint16_t clase)
        : FName(std::move(name)), FTipo(tipo), FClase(clase) {}
    virtual ~TDNS_Question() = default;

    std::string FName;
    std::uint16_t FTipo = 0;
    std::uint16_t FClase = DNS_CLASS_IN;
};

class TDNS_Record : public TDNS_Question {
public:
    TDNS_Record() { FClase = DNS_CLASS_IN_FLUSH; }
    std::uint32_t FTTL = 120;
    std::uint16_t FLen = 0; // RDATA length as decoded
    // RDATA bytes of a record whose type has no class of its own.
    std::string FRData;

    // Reads the RDATA in [r.Pos(), end); a typed record overrides it.
    virtual TDNSDecodeResult DecodeRData(TDNSReader& r, std::size_t end);
    virtual void EncodeRData(TDNSWriter& w) const;
    virtual std::unique_ptr<TDNS_Record> Clone() const {
        return std::make_unique<TDNS_Record>(*this);
    }
    // Same name, type, class, TTL and data.
    virtual bool SameAs(const TDNS_Record& o) const;
};

class TDNS_RecordPTR : public TDNS_Record {
public:
    TDNS_RecordPTR() { FTipo = DNS_TYPE_PTR; }
    std::string FDomainName;
    TDNSDecodeResult DecodeRData(TDNSReader& r, std::size_t end) override;
    void EncodeRData(TDNSWriter& w) const override;
    std::unique_ptr<TDNS_Record> Clone() const override {
        return std::make_unique<TDNS_RecordPTR>(*this);
    }
    bool SameAs(const TDNS_Record& o) const override;
};

class TDNS_RecordSRV : public TDNS_Record {
public:
    TDNS_RecordSRV() { FTipo = DNS_TYPE_SRV; }
    std::uint16_t FPriority = 0;
    std::uint16_t FWeight = 0;
    std::uint16_t FPort = 0;
    std::string FTarget;
    TDNSDecodeResult DecodeRData(TDNSReader& r, std::size_t end) override;
    void EncodeRData(TDNSWriter& w) const override;
    std::unique_ptr<TDNS_Record> Clone() const override {
        return std::make_unique<TDNS_RecordSRV>(*this);
    }
    bool SameAs(const TDNS_Record& o) const override;
};

class TDNS_RecordTXT : public TDNS_Record {
public:
    TDNS_RecordTXT() { FTipo = DNS_TYPE_TXT; }
    std::vector<std::string> FPropNames;
    std::vector<std::string> FPropValues;

    int PropCount() const { return static_cast<int>(FPropNames.size()); }
    void SetPropCount(int n);
    const std::string& getPropName(int i) const {
        return FPropNames.at(static_cast<std::size_t>(i));
    }
    const std::string& getPropValue(int i) const {
        return FPropValues.at(static_cast<std::size_t>(i));
    }
    void setPropName(int i, std::string v) {
        FPropNames.at(static_cast<std::size_t>(i)) = std::move(v);
    }
    void setPropValue(int i, std::string v) {
        FPropValues.at(static_cast<std::size_t>(i)) = std::move(v);
    }
    // Appends one name=value pair.
    void AddProp(std::string name, std::string value);

    TDNSDecodeResult DecodeRData(TDNSReader& r, std::size_t end) override;
    void EncodeRData(TDNSWriter& w) const override;
    std::unique_ptr<TDNS_Record> Clone() const override {
        return std::make_unique<TDNS_RecordTXT>(*this);
    }
    bool SameAs(const TDNS_Record& o) const override;
};

class TDNS_RecordA : public TDNS_Record {
public:
    TDNS_RecordA() { FTipo = DNS_TYPE_A; }
    std::string FAddr; // dotted IPv4 text
    TDNSDecodeResult DecodeRData(TDNSReader& r, std::size_t end) override;
    void EncodeRData(TDNSWriter& w) const override;
    std::unique_ptr<TDNS_Record> Clone() const override {
        return std::make_unique<TDNS_RecordA>(*this);
    }
    bool SameAs(const TDNS_Record& o) const override;
};

// The record-type table: a new record object of the class registered for the type, or a
// plain TDNS_Record for a type without class.
std::unique_ptr<TDNS_Record> TDNS_RecordClass(std::uint16_t tipo);

class TDNS_Packet {
public:
    std::uint16_t FID = 0;
    std::uint16_t FFlags = 0;
    std::uint16_t FQDCount = 0;
    std::uint16_t FANCount = 0;
    std::uint16_t FNSCount = 0;
    std::uint16_t FARCount = 0;
    std::vector<TDNS_Question> FQuestionsList;
    std::vector<std::unique_ptr<TDNS_Record>> FRecordsList;
    std::string FData; // the bytes last decoded

    // Replaces the content with the decoded message. On an error the packet holds what was
    // read before it and must not be used.
    TDNSDecodeResult DecodeFromBytes(const std::uint8_t* data, std::size_t size);
    TDNSDecodeResult DecodeFromBytes(std::string_view bytes) {
        return DecodeFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    // The message as bytes; names are compressed against what was already written. The
    // header counts are the list sizes (records counted as answers, authority and additional
    // as FANCount, FNSCount and FARCount say when they add up to the record count, otherwise
    // all as answers). Empty when a record's data does not fit its 16-bit length (a TXT
    // record of more than 65,535 bytes): such a message is not encoded at all.
    std::string EncodeToBytes() const;

    const TDNS_Question& getQuestion(int i) const {
        return FQuestionsList.at(static_cast<std::size_t>(i));
    }
    int QuestionsCount() const { return static_cast<int>(FQuestionsList.size()); }
    TDNS_Record* getRecord(int i) const {
        return FRecordsList.at(static_cast<std::size_t>(i)).get();
    }
    int RecordsCount() const { return static_cast<int>(FRecordsList.size()); }
    // The next record of type tipo after previous (from the start when previous is null).
    TDNS_Record* TypeRecord(std::uint16_t tipo, const TDNS_Record* previous) const;
};

// A query: random ID, flags 0, one question per name with the given type and class, names
// without compression.
std::string BuildDNSQuery(const std::vector<std::string>& names, std::uint16_t tipo,
                          std::uint16_t clase, std::uint16_t id);

// Reads from a message with bounds checks.
class TDNSReader {
public:
    TDNSReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    std::size_t Pos() const { return FPos; }
    void Seek(std::size_t p) { FPos = p; }
    std::size_t Size() const { return FSize; }
    const std::uint8_t* Data() const { return FData; }
    bool U8(std::size_t limit, std::uint8_t& v);
    bool U16(std::size_t limit, std::uint16_t& v);
    bool U32(std::size_t limit, std::uint32_t& v);
    // A name whose own bytes (up to the first pointer) lie before limit; pointers may lead
    // anywhere earlier in the message.
    TDNSDecodeResult Name(std::size_t limit, std::string& out);

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

// Builds a message; remembers where names were written for compression.
class TDNSWriter {
public:
    std::string& Bytes() { return FBytes; }
    void U8(std::uint8_t v) { FBytes.push_back(static_cast<char>(v)); }
    void U16(std::uint16_t v);
    void U32(std::uint32_t v);
    void Raw(std::string_view s) { FBytes.append(s); }
    // Writes a dotted name; with compress, ends it with a pointer to an earlier copy of its
    // remaining labels when there is one. Empty labels are left out; a label is cut at 63
    // bytes.
    void Name(std::string_view name, bool compress);
    // Overwrites a 16-bit value already written.
    void PatchU16(std::size_t at, std::uint16_t v);

private:
    std::string FBytes;
    struct TSuffix {
        std::string Name;
        std::size_t Offset;
    };
    std::vector<TSuffix> FSuffixes;
};

} // namespace korvel
