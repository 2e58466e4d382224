// The autostart entry the settings dialog writes, read back as the session
// reads it and checked by desktop-file-validate where that is installed.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSettings>

#include "ui/AutostartEntry.h"

namespace {

TEST(AutostartEntry, WrittenValidAndRemoved)
{
    struct Case {
        QString program;
        QString exec;  // the Exec line as the file holds it
    };
    const Case cases[] = {
        {QStringLiteral("/usr/bin/P2B_dazove3"), QStringLiteral("Exec=/usr/bin/P2B_dazove3")},
        {QStringLiteral("/opt/My station/P2B_dazove3"), QStringLiteral("Exec=\"/opt/My station/P2B_dazove3\"")},
        {QStringLiteral("/opt/a$b\\c/P2B_dazove3"), QStringLiteral("Exec=\"/opt/a\\\\$b\\\\\\\\c/P2B_dazove3\"")},
    };
    ASSERT_TRUE(RemoveAutostart());
    EXPECT_FALSE(AutostartOn());
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteAutostart(c.program));
        EXPECT_TRUE(AutostartOn());
        EXPECT_TRUE(AutostartPath().endsWith(QStringLiteral("/autostart/org.ostel.P2B_dazove3.desktop")));
        QFile file(AutostartPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        EXPECT_EQ(lines.front(), QStringLiteral("[Desktop Entry]"));
        EXPECT_TRUE(lines.contains(c.exec)) << c.exec.toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
#ifdef P2B_DESKTOP_FILE_VALIDATE
        QProcess validate;
        validate.start(QStringLiteral(P2B_DESKTOP_FILE_VALIDATE), {AutostartPath()});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
        EXPECT_EQ(validate.readAllStandardOutput(), QByteArray()) << c.exec.toStdString();
#endif
    }
    EXPECT_TRUE(RemoveAutostart());
    EXPECT_FALSE(AutostartOn());
    EXPECT_TRUE(RemoveAutostart());  // nothing to remove is no failure
}

}  // namespace
