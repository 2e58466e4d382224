#include "ui/history/JournalOpening.h"

#include <QMetaObject>

CJournalOpening::CJournalOpening(QObject* parent) : QObject(parent) {}

CJournalOpening::~CJournalOpening()
{
    if (opener.joinable())
        opener.join();
}

void CJournalOpening::Start(const std::string& path)
{
    if (busy)
        return;
    if (opener.joinable())
        opener.join();
    busy = true;
    opener = std::thread([this, path] {
        found = InspectPlainFile(path);
        opened = found == PlainFile::Regular && reader.Open(path);
        QMetaObject::invokeMethod(this, &CJournalOpening::TakeEnd, Qt::QueuedConnection);
    });
}

void CJournalOpening::TakeEnd()
{
    opener.join();
    busy = false;
    Q_EMIT Ended(opened, found);
}
