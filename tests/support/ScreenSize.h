// The offscreen platform's one screen at another size for as long as a TScreenSize lives (a
// test that looks at a dialog on a laptop's or a full-HD screen); the old size comes back after.
#pragma once

#include <QJsonObject>
#include <QSize>

namespace korvel::test {

class TScreenSize {
public:
    explicit TScreenSize(QSize ASize);
    ~TScreenSize();
    TScreenSize(const TScreenSize&) = delete;
    TScreenSize& operator=(const TScreenSize&) = delete;

    // Whether the platform took the size (only the offscreen platform can be told one).
    bool Applied() const { return FApplied; }

private:
    QJsonObject FOld;
    bool FApplied = false;
};

} // namespace korvel::test
