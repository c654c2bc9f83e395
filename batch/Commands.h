// The commands of parvalo-batch. Each takes its own arguments (after the command name) and
// returns the exit status: 0 success, 1 failure (message on stderr), 2 wrong arguments.
#pragma once

#include <QStringList>

struct TBatchCommand {
    const char* Name;
    const char* Usage; // argument synopsis after the command name
    int (*Run)(const QStringList& args);
};

int CmdConvert(const QStringList& args);

// Prints the usage of every command to stderr and returns 2.
int Usage();
