#pragma once
// A main window against virtual panels in the test's own settings store and
// port folder, and what the window tests look at.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QAbstractItemView>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/PortFolder.h"
#include "sim/VirtualPanel.h"
#include "station/FileSizeLimit.h"
#include "station/Station.h"
#include "ui/P2B_dazove3Dlg.h"

constexpr uint32_t RootSerial = 10300000;
constexpr int WaitMs = 30000;  // generous: the machine is shared and noisy, the sanitized builds slow

// Pumps events until the condition holds; false when it never did.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = WaitMs);

std::string SettingsPath();
// The stored value as the settings file holds it, read without the window's code.
QVariant StoredValue(const char* name);
void StoreValue(const char* name, int value);
// A value as an operator's editor may leave it: any text at all.
void StoreText(const char* name, const char* text);

// Every message box that opens while the watch lives is noted and closed with
// OK, so no test ever waits on a modal box. onShown runs while the box is up.
class MessageBoxWatch {
public:
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };
    explicit MessageBoxWatch(std::function<void()> onShown = {});
    std::vector<Seen> seen;

private:
    void Look();
    std::function<void()> onShown;
    QTimer timer;
};

// Leaves no settings and no port entries from an earlier test in this process.
struct FreshConfig {
    FreshConfig();
};

class WindowTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Creates the window (its start-up finds the root) and shows it.
    void OpenWindow();
    template <class T>
    T* Control(int id) const
    {
        return window->findChild<T*>(QString::number(id));
    }
    QTabBar* Tabs() const { return Control<QTabBar>(1001); }
    QAbstractItemModel* Rows() const { return Control<QAbstractItemView>(1000)->model(); }
    QString RowText(int row, int column) const;
    // What the status strip says of a root search; empty while none is under way.
    QString SearchText() const;
    // Waits until the window's latest root search has ended, as the strip tells.
    bool WaitForSearchEnd();
    // Waits until the tabs show exactly these serials.
    bool WaitForTabs(const std::vector<uint32_t>& serials);
    std::vector<uint32_t> TabSerials() const;
    // Waits until the panel has been polled for its status twice since now,
    // so the record of its first contact has been handled.
    bool WaitForPolls(VirtualPanel& panel);
    // Requests the panel received whose description begins with prefix.
    static std::vector<std::string> RequestsNamed(const VirtualPanel& panel, const std::string& prefix);
    // Requests the panel received at or after the moment.
    static size_t RequestsSince(const VirtualPanel& panel, std::chrono::steady_clock::time_point moment);

    FreshConfig fresh;  // first, so the panels' links are made after it
    VirtualPanel root{PortFolder(), 1};
    std::unique_ptr<CStation> station;  // outlives its window, as the program's does
    std::unique_ptr<CP2B_dazove3Dlg> window;
};
