/*
 * Turns a TEventsLauncher into the scheduler XML tree and back, and gives the events null-tolerant
 * attribute helpers for their own "Data" nodes. BuildSchedulerDocument writes one ChildN node per
 * event, with its class name, description, schedule and data, and ReadSchedulerDocument reverses
 * this into a list of new, unbound events. Reading raises korvel::Exception on a bad time, port or
 * day name, and the events built so far are then discarded with the vector. Events whose class is
 * not registered are skipped without error.
 */
#include "apps/korvel512/EventsFileData.h"

#include "apps/korvel512/EventsLauncher.h"
#include "foundation/SafeCall.h"
#include "foundation/XML.Intf.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// Reuses an existing attribute so that writing a name twice overwrites its value rather than
// adding a second attribute.
IntfPtr<IXMLAttribute> SetAttr(IXMLNode* ANode, const QString& AName) {
    if (auto a = ANode->Attribute(AName)) return a;
    return ANode->AddAttribute(AName);
}

// A time of the schedule: a day fraction; a stop time may run into the next day.
double ReadTime(IXMLNode* ANode, const QString& AName) {
    // A missing time reads as 0, midnight.
    auto a = ANode->Attribute(AName);
    if (!a) return 0;
    const double v = a->AsFloat();
    // Values from 0 up to, but not including, 2 are accepted, so 1.25 is a stop at 06:00 on the
    // next day; NaN, infinity, negatives and 2 or more raise, with at most 32 characters of the
    // text quoted.
    if (!std::isfinite(v) || v < 0 || v >= 2)
        throw Exception(
            QStringLiteral("Invalid time in the scheduler file: \"%1\"").arg(a->AsStr().left(32)));
    return v;
}

} // namespace

QString ReadXMLText(IXMLNode* ANode, const QString& AName, const QString& ADefault) {
    // A null node reads as the default, so an event whose "Data" child is missing can still load.
    auto a = ANode ? ANode->Attribute(AName) : IntfPtr<IXMLAttribute>();
    return a ? a->AsStr() : ADefault;
}

int ReadXMLInt(IXMLNode* ANode, const QString& AName, int ADefault) {
    auto a = ANode ? ANode->Attribute(AName) : IntfPtr<IXMLAttribute>();
    return a ? a->AsInt() : ADefault;
}

bool ReadXMLBool(IXMLNode* ANode, const QString& AName, bool ADefault) {
    auto a = ANode ? ANode->Attribute(AName) : IntfPtr<IXMLAttribute>();
    return a ? a->AsBool() : ADefault;
}

quint16 ReadXMLPort(IXMLNode* ANode, const QString& AName, quint16 ADefault) {
    auto a = ANode ? ANode->Attribute(AName) : IntfPtr<IXMLAttribute>();
    if (!a) return ADefault;
    bool ok = false;
    // The port is parsed from the text rather than from AsInt, so "65536", "-1" or "abc" raise
    // instead of being cut down to a 16-bit value.
    const qlonglong v = a->AsStr().trimmed().toLongLong(&ok);
    if (!ok || v < 0 || v > 65535)
        throw Exception(
            QStringLiteral("Invalid port number \"%1\" (0 to 65535)").arg(a->AsStr().left(32)));
    return quint16(v);
}

void WriteXMLText(IXMLNode* ANode, const QString& AName, const QString& AValue) {
    SetAttr(ANode, AName)->SetAsStr(AValue);
}

void WriteXMLInt(IXMLNode* ANode, const QString& AName, int AValue) {
    SetAttr(ANode, AName)->SetAsInt(AValue);
}

void WriteXMLBool(IXMLNode* ANode, const QString& AName, bool AValue) {
    SetAttr(ANode, AName)->SetAsBool(AValue);
}

void WriteXMLFloat(IXMLNode* ANode, const QString& AName, double AValue) {
    SetAttr(ANode, AName)->SetAsFloat(AValue);
}

IntfPtr<IXMLNode> BuildSchedulerDocument(const TEventsLauncher& ALauncher) {
    auto root = CreateXMLNode(nullptr);
    root->SetNodeName(QStringLiteral("Scheduler"));
    auto childs = root->AddChild(QStringLiteral("Childs"));
    // The count is written before the children; the reader trusts it only up to the children it
    // finds.
    WriteXMLInt(childs.get(), QStringLiteral("Childrens"), ALauncher.EventsCount());
    for (int i = 0; i < ALauncher.EventsCount(); ++i) {
        const TEvent* e = ALauncher.getEvents(i);
        // Children are named by their position, Child0, Child1 and so on, and the reader looks
        // them up by these names.
        auto child = childs->AddChild(QStringLiteral("Child") + QString::number(i));
        WriteXMLText(child.get(), QStringLiteral("EventType"), e->EventClass().ClassName);
        WriteXMLText(child.get(), QStringLiteral("Description"), e->Description());
        auto schedule = child->AddChild(QStringLiteral("Schedule"));
        WriteXMLText(schedule.get(), QStringLiteral("Repeat"),
                     TEventSchedule::RepeatDaysToText(e->Schedule().RepeatDays()));
        WriteXMLFloat(schedule.get(), QStringLiteral("TimeOn"), e->Schedule().TimeOn());
        WriteXMLFloat(schedule.get(), QStringLiteral("TimeOff"), e->Schedule().TimeOff());
        auto data = child->AddChild(QStringLiteral("Data"));
        e->SaveData(data.get());
    }
    return root;
}

std::vector<std::unique_ptr<TEvent>> ReadSchedulerDocument(IXMLNode* ARoot) {
    auto childs = ARoot ? ARoot->Child(QStringLiteral("Childs")) : IntfPtr<IXMLNode>();
    if (!childs) throw Exception(QStringLiteral("This is not a scheduler file"));
    // The count the file claims, bounded by the children it really holds.
    const int claimed = ReadXMLInt(childs.get(), QStringLiteral("Childrens"), 0);
    const int count =
        std::clamp(claimed, 0, std::min(childs->ChildCount(), TEventsLauncher::MaxEventsInFile));
    std::vector<std::unique_ptr<TEvent>> events;
    for (int i = 0; i < count; ++i) {
        auto child = childs->Child(QStringLiteral("Child") + QString::number(i));
        // A missing ChildN is skipped, so a gap in the numbering loses that one event and the loop
        // goes on with the next index.
        if (!child) continue;
        const TEventClass* cls =
            TEventsLauncher::FindEventClass(ReadXMLText(child.get(), QStringLiteral("EventType")));
        if (!cls || !cls->Create) continue;
        std::unique_ptr<TEvent> e = cls->Create();
        e->SetDescription(ReadXMLText(child.get(), QStringLiteral("Description")));
        if (auto schedule = child->Child(QStringLiteral("Schedule"))) {
            e->Schedule().SetRepeatDays(TEventSchedule::RepeatDaysFromText(
                ReadXMLText(schedule.get(), QStringLiteral("Repeat"),
                            TEventSchedule::RepeatDaysToText(AllRepeatDays))));
            // The stop first, so that a start after it does not move it.
            e->Schedule().SetTimeOff(ReadTime(schedule.get(), QStringLiteral("TimeOff")));
            e->Schedule().SetTimeOn(ReadTime(schedule.get(), QStringLiteral("TimeOn")));
            // SetTimeOn moves the stop to one hour after the start when the start is later, so the
            // file's stop is set again; e.g. start 0.9 and stop 0.1 first give a stop of about
            // 0.9417, and this line puts it back to 0.1.
            e->Schedule().SetTimeOff(ReadTime(schedule.get(), QStringLiteral("TimeOff")));
        }
        auto data = child->Child(QStringLiteral("Data"));
        // The data node may be null here; the Read helpers then give each attribute its default.
        e->LoadData(data.get());
        events.push_back(std::move(e));
    }
    return events;
}

} // namespace korvel
