// Name routines of DNS-SD: the parts of a service's names. Each first strips one leading and
// one trailing "." from the name it examines.
#pragma once

#include <QString>

namespace korvel {

// One leading and one trailing "." removed.
QString StripDots(const QString& name);
// The last label of the record name (after its last "."); empty without ".".
QString DomainFromName(const QString& recordName);
// The host name's text before ".<domain>"; empty when the domain does not occur in it.
QString InstanceFromTarget(const QString& target, const QString& domain);
// The record name's text between "<instance>." and ".<domain>"; empty when the name holds
// neither.
QString ServiceTypeFromName(const QString& recordName, const QString& instance,
                            const QString& domain);

// Instance, service type and domain of an SRV record (record name and target). The
// instance is the target's host part when the record name begins with it (the devices name
// their services after themselves); otherwise, as other responders name services freely,
// the service type is the record name's two labels before the domain and the instance what
// comes before them.
struct TServiceNames {
    QString Instance;
    QString ServiceType;
    QString Domain;
};
TServiceNames ServiceNamesFromSRV(const QString& recordName, const QString& target);

} // namespace korvel
