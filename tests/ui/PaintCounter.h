#pragma once
#include <QEvent>
#include <QObject>
#include <QWidget>

// Counts the events of one type an object is told of.
class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type) : type(type) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == type;
        return false;
    }

private:
    const QEvent::Type type;
};

// Counts the drawings of a widget.
class PaintCounter : public EventCounter {
public:
    explicit PaintCounter(QWidget* widget) : EventCounter(widget, QEvent::Paint) {}
};
