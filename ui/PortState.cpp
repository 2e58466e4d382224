#include "ui/PortState.h"

#include <cerrno>

namespace {
constexpr const char* ConditionTexts[] = {
    "связь с корневым прибором %1",
    "корневой прибор не отвечает",
    "устройство отключено",
    "порт занят другой программой",
    "нет прав на порт: включите пользователя в группу dialout",
    "нет такого порта",
    "порт не открывается (ошибка %1)",
};
}  // namespace

PortCondition ClassifyPort(const PortState& state)
{
    switch (state.openError) {
    case 0:
        return state.root != 0 ? PortCondition::Connected : PortCondition::NoAnswer;
    case ENOENT:
        return state.device.empty() ? PortCondition::NoSuchPort : PortCondition::Unplugged;
    case ENXIO:
    case ENODEV:
    case EIO:
        return PortCondition::Unplugged;
    case EACCES:
    case EPERM:
        return PortCondition::NoPermission;
    case EWOULDBLOCK:
    case EBUSY:
        return PortCondition::Busy;
    }
    return PortCondition::Failed;
}

QString PortStateText(const PortState& state)
{
    const PortCondition condition = ClassifyPort(state);
    QString text = QString::fromUtf8(ConditionTexts[static_cast<int>(condition)]);
    if (condition == PortCondition::Connected)
        text = text.arg(state.root);
    else if (condition == PortCondition::Failed)
        text = text.arg(state.openError);
    QString port = QStringLiteral("COM%1").arg(state.number);
    if (!state.device.empty())
        port += QStringLiteral(" (%1)").arg(QString::fromStdString(state.device));
    return port + QStringLiteral(": ") + text;
}
