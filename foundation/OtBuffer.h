// Named first-in-first-out queues of byte arrays, kept by the older device protocol's clients.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace korvel {

class TOtBuffer {
public:
    explicit TOtBuffer(QString AName) : fName(std::move(AName)) {}

    int Count() const { return static_cast<int>(fBuffer.size()); }
    bool Empty() const { return Count() < 1; }
    const QString& Name() const { return fName; }

    // Appends at the end (the newest).
    void Add(const QByteArray& Data) { fBuffer.push_back(Data); }
    // Takes the array at Index out of the queue and closes the gap. An index outside the queue
    // gives an empty array and false.
    bool Delete(int Index, QByteArray& Data);
    // The array at Index, left in the queue; an index outside the queue gives an empty array
    // and false.
    bool getBuffer(int Index, QByteArray& Data) const;
    void Clear() { fBuffer.clear(); }

private:
    bool InRange(int Index) const { return Index >= 0 && Index < Count(); }

    std::vector<QByteArray> fBuffer; // oldest first
    QString fName;
};

// Keeps the queues by name (case matters), in creation order.
class TOtBufferMananger {
public:
    TOtBufferMananger() = default;
    TOtBufferMananger(const TOtBufferMananger&) = delete;
    TOtBufferMananger& operator=(const TOtBufferMananger&) = delete;

    // Adds an empty queue of that name unless one exists; answers the queue of that name.
    TOtBuffer* CreateBuffer(const QString& AName);
    // Frees the first queue of that name; nothing when there is none.
    void DeleteBuffer(const QString& AName);
    // The first queue of that name, or nullptr.
    TOtBuffer* GetBuffer(const QString& AName) const;
    int Count() const { return static_cast<int>(fBufferList.size()); }

private:
    std::vector<std::unique_ptr<TOtBuffer>> fBufferList;
};

} // namespace korvel
