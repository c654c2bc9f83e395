// Stands in for the help engine: records every help request instead of opening a window.
#pragma once

#include "Forms.h"

#include <vector>

struct THelpCall {
    QString File;
    int Command;
    long Data;
    bool operator==(const THelpCall&) const = default;
};

class THelpRecorder {
public:
    THelpRecorder() : Saved(Application->HelpHandler)
    {
        Application->HelpHandler = [this](const QString& file, int command, long data) {
            Calls.push_back({file, command, data});
            return true;
        };
    }
    ~THelpRecorder() { Application->HelpHandler = Saved; }
    THelpRecorder(const THelpRecorder&) = delete;
    THelpRecorder& operator=(const THelpRecorder&) = delete;

    std::vector<THelpCall> Calls;

private:
    decltype(TApplication::HelpHandler) Saved;
};
