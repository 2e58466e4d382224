#pragma once
#include <QLineEdit>
#include <cstdint>

// The text as an unsigned 32-bit whole number: decimal digits only, at least
// one, not above 4294967295.
bool ParseUnsigned(const QString& text, uint32_t& value);

// The number box (1009): digits only, right-aligned.
class CNumberBox : public QLineEdit {
    Q_OBJECT
public:
    explicit CNumberBox(QWidget* parent);

    void SetNumber(uint32_t value);
    // False when the box does not hold an unsigned whole number; the caller tells the operator.
    bool ReadNumber(uint32_t& value) const { return ParseUnsigned(text(), value); }
};
