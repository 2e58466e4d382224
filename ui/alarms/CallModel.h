#pragma once
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QStaticText>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "alarm/AlarmBoard.h"

// The name of a call's element, as the list shows it: "Луч 005", "007", "режим".
using ElementNamer = std::function<QString(const AlarmKey&)>;

// The calls a list shows, one row each in the order given: the calls that
// stand, or those shelved, whose last columns say until when and why. Rows
// are renewed by key: a row that shows the same call as before is left
// alone, one whose call moved is moved (the choice on it goes along), new
// calls are put in their places together; names are made only for rows that
// change. Each cell's text is laid out once, in the font given, so that the
// list draws and measures it without laying it out again.
class CCallModel : public QAbstractTableModel {
public:
    enum class Kind { Standing, Shelved };
    static constexpr int UnacknowledgedRole = Qt::UserRole;
    static constexpr int MaxColumns = 7;

    struct Row {
        AlarmEntry entry;
        std::array<QString, MaxColumns> texts;
        std::array<QStaticText, MaxColumns> laid;
        QFont font;  // bold while not acknowledged, italic while not current
        QColor back, fore;
    };

    CCallModel(Kind kind, const ElementNamer& name, const QFont& font, QObject* parent);

    void ShowRows(const std::vector<AlarmEntry>& rows);
    const Row& At(int row) const { return *rows[static_cast<size_t>(row)]; }
    const QIcon& Icon(AlarmLevel level) const { return icons[static_cast<size_t>(level)]; }
    int Unacknowledged() const { return unacknowledged; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void Fill(Row& row, const AlarmEntry& e);
    QStaticText Laid(const QString& text, bool bold, bool italic);
    QString TimeText(int64_t ms);
    // The row at, shown as e, told to the views when it looks otherwise.
    void Renew(size_t at, const AlarmEntry& e);
    void RemoveGone(const std::vector<AlarmEntry>& wanted);

    Kind kind;
    ElementNamer name;
    QFont font;
    std::vector<QString> headers;
    std::vector<QIcon> icons;  // by level, drawn once
    std::vector<std::unique_ptr<Row>> rows;  // rows that come in between move no others
    std::array<QHash<QString, QStaticText>, 4> laid;  // by font: plain, bold, italic, both
    QHash<int64_t, QString> times;  // by second
    int unacknowledged = 0;
};
