#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <string>

// Checks of a file the operator names, each on a thread of its own: a pipe, a
// device or a dead network mount there holds up that thread alone, never the
// window. One check at a time; the result comes back on the window's thread,
// for the latest path asked only.
class CNamedFileCheck : public QObject {
    Q_OBJECT
public:
    // What is wrong with the file at a path, in the operator's words; empty when nothing.
    using Check = QString (*)(const std::string& path);

    CNamedFileCheck(Check check, QObject* parent);
    ~CNamedFileCheck() override;

    // Window's thread: checks path once the check under way, if any, has ended;
    // an empty path asks for nothing, and the check under way is not told.
    void Ask(const QString& path);
    // A check is under way.
    bool Busy() const { return busy; }

Q_SIGNALS:
    void Checked(const QString& path, const QString& problem);

private:
    // What a check's thread reaches the window through; nothing once the checker has gone.
    struct Link {
        std::mutex lock;
        CNamedFileCheck* checker = nullptr;
    };
    void Run();
    void Take(const QString& path, const QString& problem);

    const Check check;
    std::shared_ptr<Link> link;
    QString asked;
    bool busy = false;
    bool due = false;  // asked again while busy
};
