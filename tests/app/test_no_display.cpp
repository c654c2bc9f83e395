// parvalo where no display can be opened: one line that names the display, and status 1.
#include "RawProcess.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A display number that no X server on this machine listens on.
std::string UnusedDisplay()
{
    for (int n = 7391;; ++n) {
        struct stat st {};
        if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0)
            return ':' + std::to_string(n);
    }
}

TEST(NoDisplay, TheDisplayIsNamedAndTheProgramEndsWithStatusOne)
{
    const std::string display = UnusedDisplay();
    const QByteArray tail = "; parvalo-batch works without one\n";
    const struct {
        const char* Row;
        std::map<std::string, const char*> Environment;
        QByteArray Said;
    } rows[] = {
        {"an X display with no server", {{"DISPLAY", display.c_str()}, {"WAYLAND_DISPLAY", nullptr}},
         "parvalo: cannot open the display '" + QByteArray(display.c_str()) + "' (no X server accepted a connection there)"},
        {"no display set", {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}}, "parvalo: cannot open a display (DISPLAY is not set)"},
        {"a Wayland display with no compositor, then X", {{"DISPLAY", display.c_str()}, {"WAYLAND_DISPLAY", "parvalo-none"}},
         "parvalo: cannot open the display '" + QByteArray(display.c_str()) + "' (no X server accepted a connection there)"},
        {"a platform that cannot start", {{"QT_QPA_PLATFORM", "no-such-platform"}},
         "parvalo: cannot open a display (the platform 'no-such-platform' could not be started)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Row);
        std::map<std::string, const char*> environment = {{"QT_QPA_PLATFORM", nullptr}};
        for (const auto& [name, value] : r.Environment)
            environment[name] = value;
        const TRawResult run = RunRaw(PARVALO_APP, {"picture.bmp"}, environment);
        EXPECT_EQ(run.Signal, 0);
        EXPECT_EQ(run.Status, 1);
        // The last line; before it, nothing of Qt's own (the libraries of a platform may
        // still say something of theirs).
        EXPECT_TRUE(run.Err.endsWith('\n' + r.Said + tail) || run.Err == r.Said + tail) << run.Err.constData();
        EXPECT_FALSE(run.Err.contains("qt.qpa") || run.Err.contains("platform plugin")) << run.Err.constData();
    }
}

} // namespace
