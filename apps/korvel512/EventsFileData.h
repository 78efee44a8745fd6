// The scheduler file (".sch"): an XML document
//   Scheduler / Childs (attribute "Childrens": the number of events) / Child0, Child1, ...
// each with "EventType" (the class name) and "Description", a child "Schedule" ("Repeat",
// "TimeOn", "TimeOff") and a child "Data" that belongs to the event's kind.
//
// Reading builds every event before anything else changes; a malformed file raises
// korvel::Exception with a clear message.
#pragma once

#include "foundation/System.Interfaces.h"

#include <QString>

#include <memory>
#include <vector>

namespace korvel {

class IXMLNode;
class TEvent;
class TEventsLauncher;

IntfPtr<IXMLNode> BuildSchedulerDocument(const TEventsLauncher& ALauncher);
// Events of an unregistered class are skipped; the result is not bound to any scheduler.
std::vector<std::unique_ptr<TEvent>> ReadSchedulerDocument(IXMLNode* ARoot);

// Attribute helpers for the events' "Data": a missing attribute reads as the default.
QString ReadXMLText(IXMLNode* ANode, const QString& AName, const QString& ADefault = {});
int ReadXMLInt(IXMLNode* ANode, const QString& AName, int ADefault = 0);
bool ReadXMLBool(IXMLNode* ANode, const QString& AName, bool ADefault = false);
// A port number 0..65535; anything else raises.
quint16 ReadXMLPort(IXMLNode* ANode, const QString& AName, quint16 ADefault = 0);
void WriteXMLText(IXMLNode* ANode, const QString& AName, const QString& AValue);
void WriteXMLInt(IXMLNode* ANode, const QString& AName, int AValue);
void WriteXMLBool(IXMLNode* ANode, const QString& AName, bool AValue);
void WriteXMLFloat(IXMLNode* ANode, const QString& AName, double AValue);

} // namespace korvel
