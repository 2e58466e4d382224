#pragma once
#include <QFrame>
#include <QLabel>
#include <QString>
#include <map>

class QHBoxLayout;

// A message of the strip: drawn in full while it fits, else in its compact
// form when it has one (never cut), else cut with an ellipsis; the full text
// is its tooltip whenever less is drawn.
class CStripLabel : public QLabel {
    Q_OBJECT
public:
    explicit CStripLabel(QWidget* parent);

    void SetTexts(const QString& full, const QString& compact);
    bool HasCompact() const { return !compact.isEmpty(); }
    bool Shows(const QString& full, const QString& shorter) const { return text() == full && compact == shorter; }
    // What it draws at its width now.
    QString Drawn() const;
    int FullWidth() const;
    int CompactWidth() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int TextWidth(const QString& text) const;
    void ShowTip();

    QString compact;
};

// The strip under the event list: first the port's state, then a message of
// each feature that has one to give, in the order they first came, then its controls. Set only
// on the window's thread. Too narrow for all, the messages with a compact
// form keep the width they need and the others give way.
class CStatusStrip : public QFrame {
    Q_OBJECT
public:
    explicit CStatusStrip(QWidget* parent);

    void ShowPort(const QString& text);
    QString PortText() const;
    // The feature's message under its key; an empty text takes it away. One
    // with a compact form is drawn whole, in that form when the full one does
    // not fit beside the others at their least.
    void SetMessage(const QString& key, const QString& text, const QString& compact = {});
    QString Message(const QString& key) const;
    // A control after every message, at the strip's right end.
    void AddTrailing(QWidget* control);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // The widths of the messages that are never cut, for the strip's width now.
    void FitWhole();

    QHBoxLayout* layout;
    CStripLabel* port;
    std::map<QString, CStripLabel*> messages;
    int trailing = 0;  // controls at the end, after the messages
};
