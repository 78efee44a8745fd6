// liblo as the independent peer: what our encoder writes, liblo reads with the same address,
// types and values; what liblo writes, we decode the same. Every argument type both know.
#include "osc/OSC.Server.h"
#include "osc/OSC.ServerList.h"

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace korvel;

namespace {

// Our message with one argument of every type liblo shares with us.
IntfPtr<IOSCMethod> OurMixedMessage() {
    // Builds ten arguments, one of each type that both sides know, and two edge cases: an empty
    // string and a blob of exactly four bytes, which needs no padding.
    auto m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved("/mix/in3");
    m->OSCCreateParameter()->SetAsInt(-123456);
    m->OSCCreateParameter()->SetAsFloat(0.75f);
    m->OSCCreateParameter()->SetAsString(QString::fromUtf8("caf\xC3\xA9"));
    m->OSCCreateParameter()->SetAsBlob(QByteArray("\x00\x01\x02\x03\x04", 5));
    m->OSCCreateParameter()->SetAsBool(true);
    m->OSCCreateParameter()->SetAsBool(false);
    m->OSCCreateParameter()->SetAsInfinitum();
    // Above the int32 range; it is written with liblo's 'i' tag (see the type string in
    // ExpectMixed) and read back through an unsigned view.
    m->OSCCreateParameter()->SetAsUInt(4000000000u);
    m->OSCCreateParameter()->SetAsString("");
    m->OSCCreateParameter()->SetAsBlob("abcd");
    return m;
}

// liblo's argument pointers are only 4-byte aligned: read them as bytes.
std::int32_t LoInt(lo_arg* a) {
    std::int32_t v;
    std::memcpy(&v, static_cast<const void*>(a), 4);
    return v;
}
float LoFloat(lo_arg* a) {
    float v;
    std::memcpy(&v, static_cast<const void*>(a), 4);
    return v;
}
// OSC strings are NUL-terminated inside the argument data, so liblo's pointer can be read in place
// as a C string.
const char* LoString(lo_arg* a) {
    return reinterpret_cast<const char*>(a);
}

// Checks a liblo view of OurMixedMessage.
void ExpectMixed(const char* types, lo_arg** argv, int argc) {
    ASSERT_STREQ(types, "ifsbTFIisb");
    ASSERT_EQ(argc, 10);
    EXPECT_EQ(LoInt(argv[0]), -123456);
    EXPECT_EQ(LoFloat(argv[1]), 0.75f);
    // The non-ASCII character of the UTF-8 QString must reach liblo as the single byte written
    // here, not as two bytes.
    EXPECT_STREQ(LoString(argv[2]), "caf\xE9");
    EXPECT_EQ(lo_blob_datasize(reinterpret_cast<lo_blob>(argv[3])), 5u);
    EXPECT_EQ(
        std::memcmp(lo_blob_dataptr(reinterpret_cast<lo_blob>(argv[3])), "\x00\x01\x02\x03\x04", 5),
        0);
    EXPECT_EQ(static_cast<std::uint32_t>(LoInt(argv[7])), 4000000000u);
    EXPECT_STREQ(LoString(argv[8]), "");
    EXPECT_EQ(lo_blob_datasize(reinterpret_cast<lo_blob>(argv[9])), 4u);
}

struct TLoCapture {
    std::vector<std::string> Paths;
    int Mixed = 0;
};

// Every path is recorded in arrival order; only "/mix/in3" is checked in full. Returning 0 tells
// liblo the message is handled.
int CaptureHandler(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                   void* user) {
    auto* c = static_cast<TLoCapture*>(user);
    c->Paths.emplace_back(path);
    if (std::string(path) == "/mix/in3") {
        ExpectMixed(types, argv, argc);
        ++c->Mixed;
    }
    return 0;
}

// A liblo server used only as a decoder of bundles (nothing is sent or received on it).
struct TLoDecoder {
    TLoDecoder() {
        // The UDP server is opened only so that liblo has a dispatcher; a null port lets liblo
        // choose one.
        Server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
        // Null path and type spec register one handler for every message, with Capture as its user
        // data.
        lo_server_add_method(Server, nullptr, nullptr, CaptureHandler, &Capture);
    }
    ~TLoDecoder() {
        if (Server) lo_server_free(Server);
    }
    lo_server Server = nullptr;
    TLoCapture Capture;
};

lo_message LoMixedMessage() {
    lo_message m = lo_message_new();
    lo_message_add_int32(m, -123456);
    lo_message_add_float(m, 0.75f);
    lo_message_add_string(m, "caf\xE9");
    lo_blob b = lo_blob_new(5, "\x00\x01\x02\x03\x04");
    // lo_message_add_blob copies the blob into the message, so the blob is freed straight after.
    lo_message_add_blob(m, b);
    lo_blob_free(b);
    lo_message_add_true(m);
    lo_message_add_false(m);
    lo_message_add_infinitum(m);
    // The cast wraps 4000000000 to -294967296, the same 32 bits that AsUInt must give back.
    lo_message_add_int32(m, static_cast<std::int32_t>(4000000000u));
    lo_message_add_string(m, "");
    lo_blob b4 = lo_blob_new(4, "abcd");
    lo_message_add_blob(m, b4);
    lo_blob_free(b4);
    return m;
}

void ExpectOurMixed(IOSCMethod* m) {
    EXPECT_EQ(m->OSCMethodAddress(), "/mix/in3");
    ASSERT_EQ(m->OSCParameterCount(), 10);
    EXPECT_EQ(m->getParameters(0)->AsInt(), -123456);
    EXPECT_EQ(m->getParameters(1)->AsFloat(), 0.75f);
    EXPECT_EQ(m->getParameters(2)->AsString(), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(m->getParameters(3)->AsBlob(), QByteArray("\x00\x01\x02\x03\x04", 5));
    EXPECT_EQ(m->getParameters(4)->ParamType(), opTrue);
    EXPECT_EQ(m->getParameters(5)->ParamType(), opFalse);
    EXPECT_EQ(m->getParameters(6)->ParamType(), opInfinitum);
    EXPECT_EQ(m->getParameters(7)->AsUInt(), 4000000000u);
    EXPECT_EQ(m->getParameters(8)->AsString(), "");
    EXPECT_EQ(m->getParameters(9)->AsBlob(), "abcd");
}

} // namespace

TEST(LibloInterop, LibloReadsOurMessage) {
    auto ours = OurMixedMessage();
    QByteArray bytes = ours->AsOSCBytes();
    EXPECT_STREQ(lo_get_path(bytes.data(), static_cast<ssize_t>(bytes.size())), "/mix/in3");
    int result = -1;
    lo_message m = lo_message_deserialise(bytes.data(), static_cast<size_t>(bytes.size()), &result);
    ASSERT_NE(m, nullptr) << "liblo error " << result;
    ExpectMixed(lo_message_get_types(m), lo_message_get_argv(m), lo_message_get_argc(m));
    lo_message_free(m);
}

TEST(LibloInterop, LibloReadsOurBundleWithEveryMessage) {
    // The server's lambda returns a raw pointer to the list; locals are destroyed in reverse
    // order, so the server goes before the list.
    IntfPtr<IOSCServerList> list = TIaAObject::Create<TOSCServerList>();
    IOSCServerList* l = list.get();
    auto server = CreateOSCServer([l] { return l; });
    QByteArray sent;
    // The bundle is captured here instead of going to a network; setting ok reports the send as
    // done.
    server->SetOSCOnSendBytes([&](IOSCServer*, const QByteArray& b, bool& ok) {
        sent = b;
        ok = true;
    });
    auto ch = CreateOSCMethod();
    ch->FromFootprint({"/dmx/ch/*", "f", "", "", "", "", "", "Channel", ""});
    // Gives the wildcard a value, which makes the sent address "/dmx/ch/17", as checked below.
    ch->setNameParametersValueTx(0, "17");
    ch->getParameters(0)->SetAsFloat(255.0f);
    auto mixed = OurMixedMessage();
    ASSERT_TRUE(server->SendOSCBundle({ch.get(), mixed.get()}, 1));

    TLoDecoder lo;
    ASSERT_NE(lo.Server, nullptr);
    // lo_server_dispatch_data returns the bytes it used, so a positive value means the bundle
    // parsed; CaptureHandler then runs once per message, in bundle order.
    ASSERT_GT(lo_server_dispatch_data(lo.Server, sent.data(), static_cast<size_t>(sent.size())), 0);
    EXPECT_EQ(lo.Capture.Paths, (std::vector<std::string>{"/dmx/ch/17", "/mix/in3"}));
    EXPECT_EQ(lo.Capture.Mixed, 1);
}

TEST(LibloInterop, WeReadLibloMessagesAndBundles) {
    lo_message lm = LoMixedMessage();
    size_t size = 0;
    // A null buffer makes liblo allocate the bytes, which are later released with std::free.
    void* data = lo_message_serialise(lm, "/mix/in3", nullptr, &size);
    ASSERT_NE(data, nullptr);
    auto ours = CreateOSCMethod();
    QString err;
    ASSERT_TRUE(ours->FromOSCBytes(
        QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)), true, &err))
        << err.toStdString();
    ExpectOurMixed(ours.get());
    // And we write the same bytes back.
    EXPECT_EQ(ours->AsOSCBytes(),
              QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    std::free(data);

    // Seconds 0 and fraction 1 is the OSC time tag for "immediately".
    lo_timetag now{0, 1};
    lo_bundle inner = lo_bundle_new(now);
    lo_message one = lo_message_new();
    lo_message_add_float(one, 128.0f);
    lo_bundle_add_message(inner, "/dmx/ch/5", one);
    lo_bundle outer = lo_bundle_new(now);
    // lm is now owned by the outer bundle and is freed with it by lo_bundle_free_recursive, not on
    // its own.
    lo_bundle_add_message(outer, "/mix/in3", lm);
    // A nested bundle: its message must still reach the receiver, after the outer bundle's own
    // message.
    lo_bundle_add_bundle(outer, inner);
    size_t bsize = 0;
    void* bdata = lo_bundle_serialise(outer, nullptr, &bsize);
    ASSERT_NE(bdata, nullptr);

    IntfPtr<IOSCServerList> list = TIaAObject::Create<TOSCServerList>();
    IOSCServerList* l = list.get();
    auto server = CreateOSCServer([l] { return l; });
    auto rx = CreateOSCMethodReceiver();
    QStringList got;
    rx->SetOnCallBack([&](IOSCServer*, IOSCMethod* m) {
        got << m->OSCMethodAddress();
        if (m->OSCMethodAddress() == "/mix/in3") ExpectOurMixed(m);
        if (m->OSCMethodAddress() == "/dmx/ch/5") {
            EXPECT_EQ(m->getParameters(0)->AsFloat(), 128.0f);
        }
    });
    // Both handlers are null, so every match goes to the OnCallBack set above, which records the
    // address and checks the values.
    rx->AddOSCMethod({"/mix/*", "ifsbTFIisb", "", "", "", "", "", "", ""}, nullptr);
    rx->AddOSCMethod({"/dmx/ch/*", "f", "", "", "", "", "", "", ""}, nullptr);
    server->AddReceiver(rx.get());
    server->ReceiveOSCBytes(bdata, bsize);
    server->RemoveReceiver(rx.get());
    EXPECT_EQ(got, QStringList({"/mix/in3", "/dmx/ch/5"}));
    std::free(bdata);
    lo_bundle_free_recursive(outer);
}
