// Runs parvalo-batch as a shell would and collects what it said.
#pragma once

#include "Graphics.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

struct TBatchResult {
    int Status;
    QString Out, Err;
};

// As on a server: no platform chosen and no display, whatever the test runs under; with the
// variables given set as well, and INCHILD run in the child before it starts the program.
inline TBatchResult RunParvaloBatch(const QStringList& args, const QStringList& variables = {},
                                    const std::function<void()>& inChild = {})
{
    QProcess p;
    if (inChild)
        p.setChildProcessModifier(inChild);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    for (const QString& v : variables)
        env.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PARVALO_BATCH), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
}

// A folder for the pictures a test hands to parvalo-batch and the files it writes.
class TBatchFolder : public ::testing::Test {
protected:
    QString Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }
    QString Write(const char* name, const TBitmap& image) const
    {
        const QString path = Path(name);
        image.SaveToFile(path);
        return path;
    }
    static TBitmap Read(const QString& path)
    {
        TBitmap image;
        image.LoadFromFile(path);
        return image;
    }
    QTemporaryDir Dir;
};
