#include "Commands.h"

#include "Picture.h"

int CmdConvert(const QStringList& args)
{
    if (args.size() != 2)
        return Usage();
    TPicture picture;
    picture.LoadFromFile(args[0]);
    TBitmap bitmap;
    PictureToBitmap(picture, bitmap);
    WriteImage(bitmap, args[1], SaveFormatFor(args[1]));
    return 0;
}
