// Records every message box the program would show, instead of showing it.
#pragma once

#include "Forms.h"

#include <QString>
#include <vector>

// The constructor installs a static hook that appends each message to a list and returns one fixed
// answer.
struct TShownMessage {
    QString Text, Caption;
    int Flags;
};

class TMessageRecorder {
public:
    explicit TMessageRecorder(int answer = IDOK)
    {
        // The hook captures this, so the recorder must not be copied or outlived by it.
        TApplication::MessageBoxHook = [this, answer](const QString& text, const QString& caption, int flags) {
            Shown.push_back({text, caption, flags});
            return answer;
        };
    }
    // Clears the hook without restoring an earlier one, so recorders must not overlap.
    ~TMessageRecorder() { TApplication::MessageBoxHook = nullptr; }
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    std::vector<TShownMessage> Shown;
};
