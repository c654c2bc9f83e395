// The extension module parvalo._parvalo: the readers and writers and both segmentations of
// parvalo-batch on NumPy arrays. Every function takes its arguments and makes its arrays with
// the interpreter's lock held, and lets it go while the core works.
#include "Arguments.h"
#include "ResultMaps.h"

#include "Banding.h"
#include "ClusteringRun.h"
#include "Parallel.h"
#include "Picture.h"
#include "RegionStatistics.h"
#include "SuggestedThresholds.h"
#include "ThresholdList.h"

#include <QGuiApplication>

#include <pybind11/stl.h>

#include <ctime>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// ---- arguments ---------------------------------------------------------------------------

// The thresholds as a list of values from 0 to 256, or as the tool window's threshold field
// reads its text; a text's tokens read otherwise than a script may expect are warned about.
std::vector<unsigned int> ThresholdsArgument(const py::handle& thresholds)
{
    // A str is iterable too, so it has to be recognised first; otherwise "10,20" would be taken
    // character by character and refused at "1".
    if (py::isinstance<py::str>(thresholds)) {
        const QString text = Text(thresholds);
        const py::object warn = py::module_::import("warnings").attr("warn");
        // Where the script's filters turn warnings into errors, warn throws and the text is not
        // parsed at all.
        for (const QString& note : ThresholdTextNotes(text))
            warn(note.toStdString(), py::module_::import("builtins").attr("UserWarning"), 1);
        return ParseThresholdText(text);
    }
    if (!py::isinstance<py::iterable>(thresholds))
        BadArgument(QStringLiteral("thresholds must be a list of whole numbers or a text, not %1")
                        .arg(Text(thresholds.get_type().attr("__name__"))));
    std::vector<unsigned int> list;
    for (const py::handle value : thresholds)
        list.push_back(unsigned(NumberArgument(value, "thresholds", 0, 256)));
    return list;
}

unsigned BandsArgument(const py::handle& bands)
{
    return unsigned(NumberArgument(bands, "bands", kMinSuggestedBands, kMaxSuggestedBands));
}

// The thresholds given, or the number of bands to suggest them for: exactly one of the two.
struct TThresholdsOrBands {
    // Empty with Bands until the suggestion is filled in. An empty list can also be what the
    // script gave, so it is Bands being 0 or not that tells the two cases apart.
    std::vector<unsigned int> Thresholds;
    unsigned Bands = 0; // 0 with thresholds
};

TThresholdsOrBands ThresholdsOrBands(const py::handle& thresholds, const py::handle& bands)
{
    if (thresholds.is_none() == bands.is_none())
        BadArgument(QStringLiteral("give either thresholds or bands"));
    if (bands.is_none())
        return {ThresholdsArgument(thresholds), 0};
    return {{}, BandsArgument(bands)};
}

// ---- arrays ------------------------------------------------------------------------------

// An array over a 24-bit bitmap whose pixels are R, G, B, which it owns from then on: its rows
// are the bitmap's, Stride() bytes apart.
py::array ArrayOwning(TBitmap&& bitmap)
{
    const py::ssize_t h = bitmap.Height(), w = bitmap.Width();
    // An empty bitmap has no first row to point at, so a plain array of its shape is returned.
    if (bitmap.Empty())
        return py::array_t<std::uint8_t>({h, w, py::ssize_t(3)});
    // The capsule is the array's base: pybind11 then refers to the pixels instead of copying them,
    // and the bitmap is deleted when the last array or view that holds the capsule goes.
    auto* owned = new TBitmap(std::move(bitmap));
    const py::capsule owner(owned, [](void* p) { delete static_cast<TBitmap*>(p); });
    // The row step is the bitmap's own and not 3 x width: a row 5 pixels wide holds 15 bytes of
    // colour but starts 16 bytes after the one before it.
    return py::array(py::dtype::of<std::uint8_t>(), {h, w, py::ssize_t(3)}, {py::ssize_t(owned->Stride()), py::ssize_t(3), py::ssize_t(1)},
                     owned->ScanLine(0), owner);
}

// The histogram of the rows in the channel.
THistogram HistogramOf(const TImageArgument& image, TChannel channel)
{
    // The histogram takes the rows as B, G, R. For rows that start with red, "red" is therefore
    // asked for as blue, the channel it reads from the first byte; luminosity and green stay as
    // they are.
    return THistogram(image.Rows.Rows, RowsChannel(channel, image.Rows.RedFirst));
}

// ---- the toolkit ---------------------------------------------------------------------------

// Qt's own notes are no business of a script; critical and fatal ones still show.
void DropQtNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

// Metafiles draw their text through Qt's fonts, which need an application object: unless the
// process has one, one is made, drawing offscreen, for the rest of its life.
void EnsureGuiApplication()
{
    // An application of the host process is left alone, and so is its message handler, as the
    // return comes before the handler is installed.
    if (QCoreApplication::instance())
        return;
    qInstallMessageHandler(DropQtNotes);
    // Qt keeps references to argc and argv for as long as the application lives, so they are
    // static; the application itself is not deleted.
    static int argc = 3;
    static char name[] = "parvalo", platform[] = "-platform", offscreen[] = "offscreen";
    static char* argv[] = {name, platform, offscreen, nullptr};
    new QGuiApplication(argc, argv);
}

// Seeding draws from the C library's one random sequence, started from the clustering clock:
// one clustering at a time, so that each gets the sequence of its own seed time.
std::mutex ClusteringMutex;

// ---- the functions -------------------------------------------------------------------------

// A picture as read() reads it, its pixels still B, G, R as the core's bitmaps hold them.
TBitmap LoadedBitmap(const QString& fileName)
{
    TPicture picture;
    picture.LoadFromFile(fileName);
    TBitmap bitmap;
    PictureToBitmap(std::move(picture), bitmap);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    return bitmap;
}

py::array Read(const py::object& path)
{
    const QString fileName = PathArgument(path);
    EnsureGuiApplication();
    // ArrayOwning makes Python objects, so it gets the finished bitmap after Unlocked has returned
    // and the interpreter's lock is held again. A file its reader refuses raises OSError here.
    return ArrayOwning(Unlocked(TRefusedPicture::FileError, [&] {
        TBitmap bitmap = LoadedBitmap(fileName);
        SwapRedAndBlue(bitmap);
        return bitmap;
    }));
}

void Write(const py::object& path, const py::handle& image)
{
    const QString fileName = PathArgument(path);
    const TImageArgument pixels = ImageArgument(image, "image");
    // pixels keeps the array alive while its rows are copied without the lock. Refusal here means
    // an image the format cannot take, not a bad file, and so becomes ValueError.
    Unlocked(TRefusedPicture::BadArgument, [&] { WriteImage(BitmapOf(pixels), fileName, SaveFormatFor(fileName)); });
}

py::array Histogram(const py::handle& image, const std::string& channelName)
{
    const TChannel channel = ChannelArgument(channelName);
    const TImageArgument pixels = ImageArgument(image, "image");
    const THistogram histogram = Unlocked(TRefusedPicture::BadArgument, [&] { return HistogramOf(pixels, channel); });
    py::array_t<std::uint64_t> counts(256);
    auto out = counts.mutable_unchecked<1>();
    for (int v = 0; v < 256; ++v)
        out(v) = histogram.Counts[v];
    return counts;
}

// The counts of a histogram given as 256 numbers.
void CountsArgument(const py::handle& histogram, std::uint32_t (&counts)[256])
{
    const py::array_t<std::uint64_t> values = py::module_::import("numpy").attr("asarray")(histogram, "uint64");
    if (values.ndim() != 1 || values.shape(0) != 256)
        BadArgument(QStringLiteral("a histogram must hold 256 counts, not the shape %1").arg(Text(py::tuple(values.attr("shape")))));
    const auto in = values.unchecked<1>();
    for (int v = 0; v < 256; ++v) {
        // The core counts in 32 bits: without this test a count of 4294967296 would be cut down to
        // 0.
        if (in(v) > std::numeric_limits<std::uint32_t>::max())
            BadArgument(QStringLiteral("histogram count %1 of value %2 is above 4294967295").arg(in(v)).arg(v));
        counts[v] = std::uint32_t(in(v));
    }
}

// Tells a histogram from an image by the number of dimensions: one means counts, and anything else
// goes to ImageArgument. The channel's name is checked in both cases, though a histogram makes no
// use of it.
std::vector<unsigned int> SuggestedThresholds(const py::handle& image, const py::handle& bandsValue, const std::string& channelName)
{
    const TChannel channel = ChannelArgument(channelName);
    const unsigned bands = BandsArgument(bandsValue);
    const py::array array = py::module_::import("numpy").attr("asarray")(image);
    if (array.ndim() == 1) {
        std::uint32_t counts[256];
        CountsArgument(array, counts);
        return Unlocked(TRefusedPicture::BadArgument, [&] { return SuggestThresholds(counts, bands); });
    }
    const TImageArgument pixels = ImageArgument(array, "image");
    return Unlocked(TRefusedPicture::BadArgument, [&] { return SuggestThresholds(HistogramOf(pixels, channel).Counts, bands); });
}

// Where a result is written: rows of an array.
struct TOutputRows {
    std::uint8_t* Bits = nullptr;
    std::ptrdiff_t Stride = 0;
    bool RedFirst = true;
};

// The out argument of a result: an array of the image's shape whose pixels are three bytes
// side by side, the image itself or memory apart from it.
TOutputRows OutputArgument(const py::handle& outValue, const TImageArgument& image)
{
    const py::module_ numpy = py::module_::import("numpy");
    // Tested instead of converted: a conversion could make a copy, and the result would then be
    // written where the script does not see it.
    if (!py::isinstance(outValue, numpy.attr("ndarray")))
        BadArgument(QStringLiteral("out must be a NumPy array, not %1").arg(Text(outValue.get_type().attr("__name__"))));
    auto out = py::reinterpret_borrow<py::array>(outValue);
    const TPixelRows24& rows = image.Rows.Rows;
    if (out.ndim() != 3 || out.shape(0) != rows.Height || out.shape(1) != rows.Width || out.shape(2) != 3
        || out.dtype().kind() != 'u' || out.itemsize() != 1)
        BadArgument(QStringLiteral("out must be an array of uint8 of the image's shape (%1, %2, 3)").arg(rows.Height).arg(rows.Width));
    if (!out.writeable())
        BadArgument(QStringLiteral("out is read-only"));
    if (out.strides(1) != 3 || (out.strides(2) != 1 && out.strides(2) != -1))
        BadArgument(QStringLiteral("out must hold its pixels as three bytes side by side"));
    const bool redFirst = out.strides(2) == 1;
    auto* bits = static_cast<std::uint8_t*>(out.mutable_data()) - (redFirst ? 0 : 2);
    // Sizes are equal by now, so the same start and row step mean that each pixel lies on itself.
    // The order of colours is not compared: image[:, :, ::-1] as out has the same lowest byte,
    // counts as the image itself, and has its bytes swapped after the banding.
    const bool same = bits == rows.Bits && out.strides(0) == rows.Stride;
    // NumPy compares just the bounds of the two memory ranges here, so the left and right halves
    // of one picture are refused although they share no pixel. The test is against the array that
    // is read, which is a copy when the image's layout had to be packed.
    if (!same && numpy.attr("may_share_memory")(image.Array, out).cast<bool>())
        BadArgument(QStringLiteral("out must be the image itself or lie apart from it"));
    return {bits, out.strides(0), redFirst};
}

// The pixels of a new array, packed, until the array owns them.
struct TArrayBlock {
    std::uint8_t* Bits = nullptr;
    std::size_t Bytes = 0;
    // Frees the pixels when the work throws before an array owns them, and otherwise when that
    // array goes. Bits is still null if the allocation itself failed, with Bytes already set.
    ~TArrayBlock()
    {
        if (Bits)
            FreeArrayMemory(Bits, Bytes);
    }
};

py::array ArrayOwning(std::unique_ptr<TArrayBlock> block, int width, int height)
{
    const py::ssize_t w = width, h = height;
    // Fetched first, because release() leaves block null. From then on the capsule owns the block,
    // and deleting it hands the memory to FreeArrayMemory, which keeps it for the next array of
    // that size.
    std::uint8_t* bits = block->Bits;
    const py::capsule owner(block.release(), [](void* p) { delete static_cast<TArrayBlock*>(p); });
    return py::array(py::dtype::of<std::uint8_t>(), {h, w, py::ssize_t(3)}, {3 * w, py::ssize_t(3), py::ssize_t(1)}, bits, owner);
}

// Checks the arguments with the interpreter's lock held and does the banding without it. The
// checks are complete before the first byte of out is written, so a refused argument leaves out
// unchanged.
py::array Threshold(const py::handle& image, const py::handle& thresholdsValue, const std::string& channelName,
                    const py::handle& bandsValue, const py::handle& outValue)
{
    const TChannel channel = ChannelArgument(channelName);
    TThresholdsOrBands given = ThresholdsOrBands(thresholdsValue, bandsValue);
    std::vector<unsigned int>& thresholds = given.Thresholds;
    const unsigned bands = given.Bands;
    const TImageArgument pixels = ImageArgument(image, "image");
    const TPixelRows24& rows = pixels.Rows.Rows;
    TOutputRows out = outValue.is_none() ? TOutputRows{} : OutputArgument(outValue, pixels);
    std::unique_ptr<TArrayBlock> block;
    Unlocked(TRefusedPicture::BadArgument, [&] {
        if (outValue.is_none()) {
            // Made inside the unlocked part so that getting the memory does not hold up other
            // Python threads.
            block = std::make_unique<TArrayBlock>();
            block->Bytes = 3 * std::size_t(rows.Width) * std::size_t(rows.Height);
            block->Bits = AllocateArrayMemory(block->Bytes);
            out = {block->Bits, 3 * std::ptrdiff_t(rows.Width), true};
        }
        // The counts have to be taken before the banding, as out may be the image itself.
        if (bands)
            thresholds = SuggestThresholds(HistogramOf(pixels, channel).Counts, bands);
        NormaliseThresholdList(thresholds);
        // The bands are written in the byte order of the image. Take red in an image that lies as
        // B, G, R with a new R, G, B array: the level is written to the third byte, and the swap
        // that follows brings it to the first. An R, G, B image needs no swap, as red goes in as
        // blue and lands in the first byte.
        BandRows24(rows, out.Bits, out.Stride, thresholds, RowsChannel(channel, pixels.Rows.RedFirst));
        // The bands' colours come out in the order of the image's bytes.
        if (out.RedFirst != pixels.Rows.RedFirst)
            SwapRedAndBlue(out.Bits, out.Stride, rows.Width, rows.Height);
    });
    // No block was made, so out was given and already holds the result; the same object is
    // returned, not a copy.
    if (!block)
        return py::reinterpret_borrow<py::array>(outValue);
    return ArrayOwning(std::move(block), rows.Width, rows.Height);
}

// Works on a copy, so the script's array stays as it was. The summary's figures leave the lambda
// through variables declared before it, because the run ends with the lambda.
py::tuple Cluster(const py::handle& image, const py::handle& clustersValue, const py::handle& toleranceValue,
                  const std::string& channelName, const py::handle& seedTimeValue, const py::handle& maxPassesValue)
{
    const auto clusters = std::uint32_t(NumberArgument(clustersValue, "clusters", 1, 256));
    const auto tolerance = std::int32_t(NumberArgument(toleranceValue, "tolerance", 0, 127));
    const TChannel channel = ChannelArgument(channelName);
    // The summary returns this value in either case, so that a run seeded from the clock can be
    // repeated.
    const std::int64_t seedTime = seedTimeValue.is_none()
                                      ? std::int64_t(std::time(nullptr))
                                      : NumberArgument(seedTimeValue, "seed_time", 0, std::numeric_limits<std::int64_t>::max());
    const auto maxPasses = std::uint32_t(maxPassesValue.is_none() ? 100 : NumberArgument(maxPassesValue, "max_passes", 1, 0xFFFFFFFF));
    const TImageArgument pixels = ImageArgument(image, "image");
    std::size_t seeded = 0;
    std::uint32_t passes = 0;
    bool converged = false;
    py::array result = ArrayOwning(Unlocked(TRefusedPicture::BadArgument, [&] {
        // Copied before the mutex is taken, so that the copying of one call can go on while
        // another call clusters.
        TBitmap bitmap = BitmapOf(pixels);
        if (bitmap.Empty())
            throw EInvalidGraphic(QStringLiteral("The image has no pixels to segment."));
        // Waited for without the interpreter's lock, so queued clusterings do not hold up other
        // Python threads. It is released as the lambda returns, before the interpreter's lock is
        // taken back, so this code does not hold one while waiting for the other.
        const std::lock_guard lock(ClusteringMutex);
        const std::time_t seed = std::time_t(seedTime);
        // The clock is shared by the process, so it is set under the mutex, and before the run is
        // built so that no step of the run sees another call's time.
        ClusteringClock = [seed] { return seed; };
        TClusteringRun run(bitmap, clusters, tolerance, channel);
        run.MaxPasses = maxPasses;
        run.RunPasses();
        run.Output.DrawInto(bitmap);
        seeded = run.SeededClusters();
        passes = run.PassesCompleted();
        converged = run.Converged();
        SwapRedAndBlue(bitmap);
        return bitmap;
    }));
    py::dict summary;
    summary["seed_time"] = seedTime;
    summary["clusters"] = seeded;
    summary["passes"] = passes;
    summary["converged"] = converged;
    return py::make_tuple(result, summary);
}

py::list RegionStats(const py::handle& sourceImage, const py::handle& resultImage, const std::string& channelName)
{
    const TChannel channel = ChannelArgument(channelName);
    const TSourceAndResult images = SourceAndResultArguments(sourceImage, resultImage);
    const std::vector<TRegionStatistic> table = Unlocked(TRefusedPicture::BadArgument, [&] {
        // Both images become bitmaps in B, G, R whatever order their arrays had, so the channel is
        // passed as it is, without RowsChannel.
        return RegionStatistics(BitmapOf(images.Result), SourceValues(BitmapOf(images.Source), channel));
    });
    const TPixelRows24& s = images.Source.Rows.Rows;
    const std::uint64_t total = std::uint64_t(s.Width) * std::uint64_t(s.Height);
    // The percentage goes through the text and back to a number, so it is rounded just as the text
    // is: 1 pixel of 3 gives 33.33.
    const py::object number = py::module_::import("builtins").attr("float");
    py::list rows;
    for (const TRegionStatistic& region : table) {
        py::dict row;
        row["colour"] = ColourText(region.Colour).toStdString();
        row["low"] = region.Low;
        row["high"] = region.High;
        row["pixels"] = region.Pixels;
        row["percent"] = number(PercentText(region.Pixels, total).toStdString());
        rows.append(row);
    }
    return rows;
}

// ---- whole files, for map_files -------------------------------------------------------------

// A file read, banded and written as read(), threshold() and write() would do it, but as
// parvalo-batch threshold does it: in the bitmap as read, with no array between, so no copy
// or reordering of the pixels. With bands, returns the suggested thresholds.
py::object ThresholdFile(const py::object& path, const py::object& output, const py::handle& thresholdsValue,
                         const py::handle& bandsValue, const std::string& channelName)
{
    const QString in = PathArgument(path), out = PathArgument(output);
    const TChannel channel = ChannelArgument(channelName);
    TThresholdsOrBands given = ThresholdsOrBands(thresholdsValue, bandsValue);
    std::vector<unsigned int>& thresholds = given.Thresholds;
    const unsigned bands = given.Bands;
    EnsureGuiApplication();
    // Reading and writing are two calls because a refused picture means different things: OSError
    // while the file is read, ValueError once the image is to be written.
    TBitmap bitmap = Unlocked(TRefusedPicture::FileError, [&] { return LoadedBitmap(in); });
    std::vector<unsigned int> suggested;
    Unlocked(TRefusedPicture::BadArgument, [&] {
        // suggested is copied before the next step adds 0 and 256 to thresholds, so 4 bands return
        // 3 numbers.
        if (bands)
            suggested = thresholds = SuggestThresholds(THistogram(&bitmap, channel).Counts, bands);
        NormaliseThresholdList(thresholds);
        RecolorByBands(bitmap, thresholds, channel, [](int) { return true; });
        WriteImage(bitmap, out, SaveFormatFor(out));
    });
    return bands ? py::cast(suggested) : py::none();
}

// A file read and written again as read() and write() would do it, with no array between.
void ConvertFile(const py::object& path, const py::object& output)
{
    const QString in = PathArgument(path), out = PathArgument(output);
    EnsureGuiApplication();
    TBitmap bitmap = Unlocked(TRefusedPicture::FileError, [&] { return LoadedBitmap(in); });
    Unlocked(TRefusedPicture::BadArgument, [&] { WriteImage(bitmap, out, SaveFormatFor(out)); });
}

unsigned SetThreads(const py::handle& count)
{
    // Fetched before the change, as it is the result. A count outside 0 to 1024 raises before
    // anything is set.
    const unsigned before = ScanThreads();
    SetScanThreads(unsigned(NumberArgument(count, "count", 0, 1024)));
    return before;
}

} // namespace

// Numbers, images and paths arrive as plain Python objects so that the checks of Arguments.h word
// the errors; the channel is a C++ string, so pybind11 itself raises TypeError for what does not
// convert.
PYBIND11_MODULE(_parvalo, m)
{
    m.doc() = "Parvalo's picture readers and writers and its two segmentations on NumPy arrays.";
    m.attr("__version__") = PARVALO_VERSION;
    m.def("read", &Read, py::arg("path"), R"(Reads a picture in any format Parvalo opens, picked by the file's extension.

Returns an array of shape (height, width, 3) and dtype uint8 holding the pixels as R, G, B.
The array owns the decoded pixels: its rows lie as the decoder left them, in whole 4-byte
words, so that they are packed only where 3 x width is a multiple of 4
(numpy.ascontiguousarray packs them). Icons and metafiles are drawn on white, as the
program shows them.

Raises OSError with the program's message when the file cannot be read or is no picture
it reads.)");
    m.def("write", &Write, py::arg("path"), py::arg("image"), R"(Writes the image to the file in the format its extension names.

As parvalo-batch convert writes it: .png, .tif/.tiff, .webp (lossless), .gif, .jpg/.jpeg, and
a Windows bitmap for any other extension. The file is replaced only once the new one is
complete. Raises OSError when the file cannot be written, ValueError for an image that the
format cannot hold (an empty one).)");
    m.def("histogram", &Histogram, py::arg("image"), py::arg("channel") = "luminosity",
          R"(The 256 counts of the image's values in the channel, as an array of uint64.

channel is "luminosity" ((R + G + B) // 3), "red", "green" or "blue".)");
    m.def("suggest_thresholds", &SuggestedThresholds, py::arg("image"), py::arg("bands"), py::arg("channel") = "luminosity",
          R"(The bands - 1 thresholds (bands 2 to 8) that separate the channel's values best.

Multi-level Otsu on the 256 counts, exact; among equal choices the smallest thresholds, as
parvalo-batch --bands and the histogram tool's Suggest button give them. image is an image,
or a histogram of 256 counts (then channel is not used).)");
    // The names go with the C++ parameters by position, so this list has to keep the order of
    // Threshold: thresholds, channel, bands, out.
    m.def("threshold", &Threshold, py::arg("image"), py::arg("thresholds") = py::none(), py::arg("channel") = "luminosity",
          py::arg("bands") = py::none(), py::arg("out") = py::none(),
          R"(The image recoloured band by band, as parvalo-batch threshold writes it.

thresholds is a list of whole numbers from 0 to 256, or a text read as the tool window's
threshold field reads it (comma-separated, each token read as C's atol does; a token that
reads as no number is taken as 0, one outside 0 to 256 left out, each with a UserWarning).
0 and 256 are added; every pixel takes the colour of the band [t(i), t(i+1)) its channel
value lies in: the grey of the band's middle for luminosity, else that level in the
channel's own component. With bands (2 to 8) in place of thresholds, the suggested
thresholds of the image's own histogram are used. Returns a new packed array, or writes
into out and returns it: an array of the image's shape whose pixels are three bytes side by
side, the image itself (banded in place) or an array apart from it.)");
    m.def("cluster", &Cluster, py::arg("image"), py::arg("clusters"), py::arg("tolerance") = 10,
          py::arg("channel") = "luminosity", py::arg("seed_time") = py::none(), py::arg("max_passes") = py::none(),
          R"(Runs the clustering of the tool window on the image, as parvalo-batch cluster does.

clusters (1 to 256) are seeded at random pixels by a clock at seed_time (default: now; the
same seed time gives the same result) and refined pass by pass, each holding the values
within tolerance (0 to 127) of its mean, for at most max_passes passes (default 100).
Returns the labelled image, a new array, and a dict: seed_time, clusters (how many the
image could seed), passes and converged. Clusterings of one process run one at a time.)");
    m.def("region_stats", &RegionStats, py::arg("source"), py::arg("result"), py::arg("channel") = "luminosity",
          R"(The region statistics of a result, as parvalo-batch --stats writes them.

One dict per colour of result, most pixels first, equal counts by colour: colour
("#rrggbb"), low and high (source's smallest and largest value under it in the channel),
pixels, and percent (100 x pixels / all pixels, rounded to two decimals).)");
    DefineResultMaps(m);
    m.def("set_threads", &SetThreads, py::arg("count"),
          R"(Sets how many threads the scans use, 1 to 1024, or 0 for every core the process may run
on (the default). The results are the same for any number. Returns the number before.)");
    m.def("threads", &ScanThreads, "How many threads the scans use.");
    // A list comes back as it was given, in its order and with its duplicates: [200, 100, 100]
    // stays so.
    m.def(
        "_threshold_list", [](const py::handle& thresholds) { return ThresholdsArgument(thresholds); }, py::arg("thresholds"),
        "The thresholds as threshold() reads them, before 0 and 256 are added: checked, and a text's tokens warned about.");
    // bands comes before channel here, as in ThresholdFile, but after it in threshold();
    // positional arguments cannot be carried over from one to the other.
    m.def("_threshold_file", &ThresholdFile, py::arg("path"), py::arg("output"), py::arg("thresholds") = py::none(),
          py::arg("bands") = py::none(), py::arg("channel") = "luminosity",
          "write(output, threshold(read(path), thresholds, channel, bands)) without the arrays; with bands, the thresholds suggested.");
    m.def("_convert_file", &ConvertFile, py::arg("path"), py::arg("output"),
          "write(output, read(path)) without the array.");
}
