#pragma once
#include <QEvent>
#include <cstdint>

#include "station/EventRow.h"
#include "ui/PanelChanges.h"

// What the poll thread posts to the window. All kinds share the window's one
// queue, so the window takes them in the order they were posted.
constexpr QEvent::Type ChangesEventType = static_cast<QEvent::Type>(QEvent::User + 1);
constexpr QEvent::Type EventRowEventType = static_cast<QEvent::Type>(QEvent::User + 2);
constexpr QEvent::Type SearchEventType = static_cast<QEvent::Type>(QEvent::User + 3);
constexpr QEvent::Type LinkEventType = static_cast<QEvent::Type>(QEvent::User + 4);

// Command ids of the tree notifications.
enum NotificationId : uint32_t {
    IdDeviceChanged = 103,
    IdZoneChanged = 104,
    IdPanelAdded = 105,
    IdPanelRemoved = 106,
    IdLinesChanged = 107,
    IdModeChanged = 108,
};
// The index of IdPanelRemoved: the panel went with a record that forgets it
// (its master's link lost), not with the window's restart.
constexpr uint32_t RemovedByTheLine = 1;

// One row for the top of the event list.
class CEventRowEvent : public QEvent {
public:
    explicit CEventRowEvent(const EventRow& row) : QEvent(EventRowEventType), row(row) {}
    const EventRow row;
};

// The end of a root search the poll thread made by itself: the root, 0 when
// none answered. round: the restart whose search it was.
class CSearchEvent : public QEvent {
public:
    CSearchEvent(uint32_t round, uint32_t root) : QEvent(SearchEventType), round(round), root(root) {}
    const uint32_t round;
    const uint32_t root;
};

// A panel's link was made, restored or lost (a link record's value).
class CLinkEvent : public QEvent {
public:
    CLinkEvent(uint32_t serial, uint32_t value) : QEvent(LinkEventType), serial(serial), value(value) {}
    const uint32_t serial;
    const uint32_t value;
};

// The tree's changes of one panel in the order they were made, posted
// together so that a panel that settles is one event, not one per element.
class CChangesEvent : public QEvent {
public:
    CChangesEvent(uint32_t serial, CPanelChanges changes)
        : QEvent(ChangesEventType), serial(serial), changes(std::move(changes))
    {
    }
    const uint32_t serial;
    const CPanelChanges changes;
};
