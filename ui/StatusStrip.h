#pragma once
#include <QFrame>
#include <QString>
#include <map>

class QHBoxLayout;
class QLabel;

// The strip under the event list: first the port's state, then a message of
// each feature that has one to give, in the order they first came, then its controls. Set only
// on the window's thread.
class CStatusStrip : public QFrame {
    Q_OBJECT
public:
    explicit CStatusStrip(QWidget* parent);

    void ShowPort(const QString& text);
    QString PortText() const;
    // The feature's message under its key; an empty text takes it away.
    void SetMessage(const QString& key, const QString& text);
    QString Message(const QString& key) const;
    // A control after every message, at the strip's right end.
    void AddTrailing(QWidget* control);

private:
    QHBoxLayout* layout;
    QLabel* port;
    std::map<QString, QLabel*> messages;
    int trailing = 0;  // controls at the end, after the messages
};
