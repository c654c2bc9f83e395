/*
 * Reads IN into a bitmap and saves it in the format chosen from OUT's name, timing just a read and
 * a write phase.
 */
#include "Commands.h"

#include "Picture.h"

namespace {
int CmdConvert(const TBatchArgs& args)
{
    const TBitmap bitmap = LoadBitmap(args.Operands[0]);
    PhaseDone("read");
    WriteImage(bitmap, args.Operands[1], SaveFormatFor(args.Operands[1]));
    PhaseDone("write");
    return 0;
}
} // namespace

const TBatchCommand ConvertCommand = {
    "convert", "IN OUT", "Reads any picture the program opens and writes OUT in the format its extension names.", {},
    CmdConvert};
