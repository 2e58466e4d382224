#include "ui/NamedFileCheck.h"

#include <QFile>
#include <thread>

CNamedFileCheck::CNamedFileCheck(Check checkFile, QObject* parent)
    : QObject(parent), check(checkFile), link(std::make_shared<Link>())
{
    link->checker = this;
}

CNamedFileCheck::~CNamedFileCheck()
{
    std::lock_guard<std::mutex> g(link->lock);
    link->checker = nullptr;
}

void CNamedFileCheck::Ask(const QString& path)
{
    asked = path;
    due = busy && !path.isEmpty();
    if (!busy && !path.isEmpty())
        Run();
}

// The thread is left to itself: it may never come back from the file.
void CNamedFileCheck::Run()
{
    busy = true;
    std::thread([check = check, to = link, path = asked] {
        const QString problem = check(QFile::encodeName(path).toStdString());
        std::lock_guard<std::mutex> g(to->lock);
        if (CNamedFileCheck* checker = to->checker)
            QMetaObject::invokeMethod(
                checker, [checker, path, problem] { checker->Take(path, problem); }, Qt::QueuedConnection);
    }).detach();
}

void CNamedFileCheck::Take(const QString& path, const QString& problem)
{
    busy = false;
    if (due) {
        due = false;
        Run();
    } else if (path == asked) {
        Q_EMIT Checked(path, problem);
    }
}
