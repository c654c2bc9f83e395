// parvalo-batch: the program's conversions and segmentations from a shell.
#include "Picture.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

static int Usage()
{
    std::fprintf(stderr, "usage: parvalo-batch convert IN OUT\n");
    return 2;
}

static int Convert(const QString& in, const QString& out)
{
    TPicture picture;
    picture.LoadFromFile(in);
    TBitmap bitmap;
    bitmap.Assign(*picture.Graphic());
    WriteImage(bitmap, out, SaveFormatFor(out));
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    try {
        if (args[0] == QLatin1String("convert")) {
            if (args.size() != 3)
                return Usage();
            return Convert(args[1], args[2]);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message.toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return Usage();
}
