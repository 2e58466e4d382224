#pragma once
#include <QObject>
#include <atomic>
#include <string>
#include <thread>

#include "journal/JournalReader.h"
#include "journal/PlainFile.h"

// The journal opened for reading on a thread of its own, so that a file slow
// to answer never holds up the window; Ended follows on the window's thread.
class CJournalOpening : public QObject {
    Q_OBJECT
public:
    explicit CJournalOpening(QObject* parent = nullptr);
    // Waits for an opening under way.
    ~CJournalOpening() override;

    // Opens path unless an opening is under way.
    void Start(const std::string& path);
    bool Busy() const { return busy; }
    // After Ended: the reader it opened, to be taken over.
    CJournalReader& Opened() { return reader; }

Q_SIGNALS:
    // found: what lay at the path; opened: a journal of ours was opened there.
    void Ended(bool opened, PlainFile found);

private:
    void TakeEnd();

    CJournalReader reader;
    std::thread opener;
    bool busy = false;
    bool opened = false;
    PlainFile found = PlainFile::Missing;
};
