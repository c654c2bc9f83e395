// Runs parvalo-batch as a shell would and collects what it said.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

struct TBatchResult {
    int Status;
    QString Out, Err;
};

inline TBatchResult RunParvaloBatch(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(PARVALO_BATCH), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
}
