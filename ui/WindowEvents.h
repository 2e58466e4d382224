#pragma once
#include <QEvent>
#include <cstdint>

#include "ui/EventRow.h"

// What the poll thread posts to the window. Both kinds share the window's one
// queue, so the window takes them in the order they were posted.
constexpr QEvent::Type CommandEventType = static_cast<QEvent::Type>(QEvent::User + 1);
constexpr QEvent::Type EventRowEventType = static_cast<QEvent::Type>(QEvent::User + 2);

// Command ids of the tree notifications.
enum NotificationId : uint32_t {
    IdDeviceChanged = 103,
    IdZoneChanged = 104,
    IdPanelAdded = 105,
    IdPanelRemoved = 106,
    IdLinesChanged = 107,
    IdModeChanged = 108,
};

// A tree notification: first = id + index × 65536, second = the panel's serial.
class CCommandEvent : public QEvent {
public:
    CCommandEvent(uint32_t first, uint32_t second) : QEvent(CommandEventType), first(first), second(second) {}
    const uint32_t first;
    const uint32_t second;
};

// One row for the top of the event list.
class CEventRowEvent : public QEvent {
public:
    explicit CEventRowEvent(const EventRow& row) : QEvent(EventRowEventType), row(row) {}
    const EventRow row;
};
