// parvalo-batch: the program's conversions and segmentations from a shell.
#include "Commands.h"

#include "Types.h"

#include <QCoreApplication>

#include <cstdio>

// One line per command.
static const TBatchCommand Commands[] = {
    {"convert", "IN OUT", CmdConvert},
    {"histogram", "[--channel luminosity|red|green|blue] IN", CmdHistogram},
    {"threshold", "--thresholds TEXT [--channel luminosity|red|green|blue] IN OUT", CmdThreshold},
    {"cluster", "--clusters N [--tolerance T] [--channel C] [--seed-time S] [--max-passes P] IN OUT", CmdCluster},
};

int Usage()
{
    for (const TBatchCommand& c : Commands)
        std::fprintf(stderr, "usage: parvalo-batch %s %s\n", c.Name, c.Usage);
    return 2;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    for (const TBatchCommand& c : Commands) {
        if (args[0] != QLatin1String(c.Name))
            continue;
        try {
            return c.Run(args.mid(1));
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.Message.toLocal8Bit().constData());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        return 1;
    }
    return Usage();
}
