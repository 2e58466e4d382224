#include "ui/NumberBox.h"

#include <QRegularExpressionValidator>
#include <charconv>

bool ParseUnsigned(const QString& text, uint32_t& value)
{
    const QByteArray digits = text.toLatin1();
    if (digits.isEmpty())
        return false;
    uint32_t parsed = 0;
    const char* end = digits.constData() + digits.size();
    const auto [stop, error] = std::from_chars(digits.constData(), end, parsed);
    if (error != std::errc() || stop != end)
        return false;
    value = parsed;
    return true;
}

CNumberBox::CNumberBox(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void CNumberBox::SetNumber(uint32_t value)
{
    setText(QString::number(value));
}
