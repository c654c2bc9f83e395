/*
 * Loads each input picture into a bitmap and writes it out again in the format picked from the
 * output file's name, marking the read and the write as separate phases.
 */
#include "Commands.h"

#include "Picture.h"

namespace {
int CmdConvert(const TBatchArgs& args)
{
    TBatchFiles files;
    if (!files.Read(args, {}))
        return 2;
    return files.Run([](const TBatchFile& file) {
        const TBitmap bitmap = LoadBitmap(file.In);
        PhaseDone("read");
        WriteImage(bitmap, file.Out, SaveFormatFor(file.Out));
        PhaseDone("write");
    });
}
} // namespace

const TBatchCommand ConvertCommand = {
    "convert", "IN OUT", "Reads any picture the program opens and writes OUT in the format its extension names.", {},
    CmdConvert, FolderOptions};
