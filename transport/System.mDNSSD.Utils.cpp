/*
 * Splits DNS-SD record names into domain, service type and instance; ServiceNamesFromSRV combines
 * the smaller helpers and falls back to counting labels from the end.
 */
#include "transport/System.mDNSSD.Utils.h"

#include <QStringList>

namespace korvel {

// Removes at most one leading and one trailing dot: ".local." gives "local".
QString StripDots(const QString& name) {
    QString s = name;
    if (s.startsWith(QLatin1Char('.'))) s.remove(0, 1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

// Only the last label counts as the domain: "inst._ipp._tcp.local." gives "local".
QString DomainFromName(const QString& recordName) {
    const QString s = StripDots(recordName);
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : s.mid(dot + 1);
}

// "host.local" with domain "local" gives "host"; a target that starts with the domain gives
// nothing.
QString InstanceFromTarget(const QString& target, const QString& domain) {
    const QString s = StripDots(target);
    if (domain.isEmpty()) return QString();
    const qsizetype at = s.indexOf(domain);
    // The text up to the "." before the domain.
    if (at < 1) return QString();
    return s.left(at - 1);
}

// Takes the text between "instance." and the last ".domain": for "inst._ipp._tcp.local" start is
// 5, end 14, giving "_ipp._tcp"; a missing bound falls back to the string's edge.
QString ServiceTypeFromName(const QString& recordName, const QString& instance,
                            const QString& domain) {
    const QString s = StripDots(recordName);
    qsizetype start = -1;
    if (!instance.isEmpty()) {
        const qsizetype at = s.indexOf(instance + QLatin1Char('.'));
        if (at >= 0) start = at + instance.size() + 1;
    }
    qsizetype end = -1;
    if (!domain.isEmpty()) end = s.lastIndexOf(QLatin1Char('.') + domain);
    if (start < 0 && end < 0) return QString();
    if (start < 0) start = 0;
    if (end < 0) end = s.size();
    return end > start ? s.mid(start, end - start) : QString();
}

TServiceNames ServiceNamesFromSRV(const QString& recordName, const QString& target) {
    TServiceNames n;
    n.Domain = DomainFromName(recordName);
    n.Instance = InstanceFromTarget(target, n.Domain);
    const QString name = StripDots(recordName);
    if (!n.Instance.isEmpty() && name.startsWith(n.Instance + QLatin1Char('.'))) {
        n.ServiceType = ServiceTypeFromName(recordName, n.Instance, n.Domain);
        return n;
    }
    // <instance>.<_service>.<_proto>.<domain>, the instance possibly holding dots itself.
    QStringList labels = name.split(QLatin1Char('.'));
    if (labels.size() < 4) {
        n.ServiceType = ServiceTypeFromName(recordName, n.Instance, n.Domain);
        return n;
    }
    labels.removeLast();
    n.ServiceType = labels[labels.size() - 2] + QLatin1Char('.') + labels.last();
    labels.removeLast();
    labels.removeLast();
    n.Instance = labels.join(QLatin1Char('.'));
    return n;
}

} // namespace korvel
