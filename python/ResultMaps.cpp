/*
 * Turns a result image into NumPy data for Python callers: a dict of per-object columns, a plane
 * of object ids or a plane of colour numbers. The three functions bound to the module first
 * convert their Python arguments to C++ values, then do the pixel work inside Unlocked, and build
 * the Python objects they return only after that. The two label planes leave through ArrayOwning,
 * which hands their buffer over without copying it, while the columns are filled row by row from
 * the object table.
 */
#include "ResultMaps.h"

#include "Arguments.h"

#include "LabelMaps.h"
#include "Objects.h"
#include "RegionStatistics.h"

#include <limits>
#include <utility>

namespace {

// 4 (pixels that share a side) or 8 (a side or a corner), as --connectivity takes them.
TConnectivity ConnectivityArgument(const py::handle& value)
{
    // Whatever has __index__ is taken, so NumPy integers work as well as int, while 8.0 or "8" has
    // none and goes straight to the refusal at the end.
    if (!py::isinstance<py::bool_>(value) && py::hasattr(value, "__index__")) {
        const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
        int overflow = 0;
        const long long n = number ? PyLong_AsLongLongAndOverflow(number.ptr(), &overflow) : 0;
        // A failing __index__ leaves a Python error pending. It is cleared so that the refusal
        // below is the one reported, and n, being 0 then, cannot pass the test for 4 or 8.
        if (!number)
            PyErr_Clear();
        if (!overflow && (n == 4 || n == 8))
            return n == 4 ? TConnectivity::cn4 : TConnectivity::cn8;
    }
    BadArgument(QStringLiteral("bad value '%1' for connectivity: want 4 or 8").arg(Text(value)));
}

// A plane of height x width labels as a 2-D array that owns it from then on.
template <class T> py::array ArrayOwning(TPlane<T>&& plane, int width, int height)
{
    // An empty plane has no buffer worth handing over, so the array is made with storage of its
    // own and needs no owner.
    if (plane.empty())
        return py::array_t<T>({py::ssize_t(height), py::ssize_t(width)});
    // The plane moves to the heap because its buffer must outlive this call. The capsule deletes
    // it when the last array or view that refers to it is gone.
    auto* owned = new TPlane<T>(std::move(plane));
    const py::capsule owner(owned, [](void* p) { delete static_cast<TPlane<T>*>(p); });
    // Passing owner as the base is what makes pybind11 use the buffer in place; without a base it
    // would copy the data. The shape alone implies row-major strides, which is how the plane is
    // laid out.
    return py::array_t<T>({py::ssize_t(height), py::ssize_t(width)}, owned->data(), owner);
}

// The colour as the number 0xRRGGBB.
std::uint32_t ColourNumber(TColor c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// The columns of the objects of at least minPixels pixels, in id order.
py::dict ObjectColumns(const TObjectTable& table, std::uint64_t minPixels)
{
    // Indices are gathered first so that every column can be made at its final length.
    std::vector<std::uint32_t> kept;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].Pixels >= minPixels)
            kept.push_back(std::uint32_t(i));
    const auto n = py::ssize_t(kept.size());
    py::array_t<std::uint32_t> id(n), colour(n);
    py::array_t<std::uint64_t> pixels(n);
    py::array_t<std::int32_t> left(n), top(n), width(n), height(n);
    py::array_t<double> centroidX(n), centroidY(n);
    auto idOut = id.mutable_unchecked<1>(), colourOut = colour.mutable_unchecked<1>();
    auto pixelsOut = pixels.mutable_unchecked<1>();
    auto leftOut = left.mutable_unchecked<1>(), topOut = top.mutable_unchecked<1>();
    auto widthOut = width.mutable_unchecked<1>(), heightOut = height.mutable_unchecked<1>();
    auto xOut = centroidX.mutable_unchecked<1>(), yOut = centroidY.mutable_unchecked<1>();
    for (py::ssize_t row = 0; row < n; ++row) {
        const TObjectInfo& o = table[kept[std::size_t(row)]];
        // An object's id is its table index plus one, not its row here. With pixel counts 5, 1, 7
        // and minPixels 2, kept is {0, 2} and the id column reads 1, 3.
        idOut(row) = kept[std::size_t(row)] + 1;
        colourOut(row) = ColourNumber(o.Colour);
        pixelsOut(row) = o.Pixels;
        leftOut(row) = o.Left;
        topOut(row) = o.Top;
        widthOut(row) = o.Width();
        heightOut(row) = o.Height();
        xOut(row) = o.CentroidX();
        yOut(row) = o.CentroidY();
    }
    py::dict columns;
    columns["id"] = id;
    columns["colour"] = colour;
    columns["pixels"] = pixels;
    columns["left"] = left;
    columns["top"] = top;
    columns["width"] = width;
    columns["height"] = height;
    columns["centroid_x"] = centroidX;
    columns["centroid_y"] = centroidY;
    return columns;
}

py::dict ObjectsOf(const py::handle& resultImage, const py::handle& connectivityValue, const py::handle& minPixelsValue)
{
    const TConnectivity connectivity = ConnectivityArgument(connectivityValue);
    const auto minPixels = std::uint64_t(NumberArgument(minPixelsValue, "min_pixels", 1, std::numeric_limits<std::int64_t>::max()));
    const TImageArgument result = ImageArgument(resultImage, "result");
    const TObjectTable table = Unlocked(TRefusedPicture::BadArgument, [&] {
        // Only the table is moved out; the id plane, a number for each pixel, goes with the
        // temporary as the lambda returns. The columns are Python objects, so they are made after
        // Unlocked.
        return std::move(FindObjects(BitmapOf(result), connectivity).Table);
    });
    return ObjectColumns(table, minPixels);
}

py::array ObjectLabels(const py::handle& resultImage, const py::handle& connectivityValue)
{
    const TConnectivity connectivity = ConnectivityArgument(connectivityValue);
    const TImageArgument result = ImageArgument(resultImage, "result");
    const TPixelRows24& rows = result.Rows.Rows;
    // No minimum size applies here: small objects keep their ids in the plane. For the same
    // connectivity the ids therefore match the id column of ObjectsOf, where min_pixels only drops
    // rows.
    TPlane<std::uint32_t> ids = Unlocked(TRefusedPicture::BadArgument, [&] {
        return std::move(FindObjects(BitmapOf(result), connectivity).Ids);
    });
    return ArrayOwning(std::move(ids), rows.Width, rows.Height);
}

py::array ColourLabelsOf(const py::handle& sourceImage, const py::handle& resultImage, const std::string& channelName)
{
    const TChannel channel = ChannelArgument(channelName);
    const TSourceAndResult images = SourceAndResultArguments(sourceImage, resultImage);
    TColourLabelMap labels = Unlocked(TRefusedPicture::BadArgument, [&] {
        const TBitmap result = BitmapOf(images.Result);
        // Just the colour and its smallest channel value are passed on. ColourLabelMap sorts them
        // itself, so the order in which the statistics arrive does not matter.
        std::vector<TColourLow> colours;
        for (const TRegionStatistic& r : RegionStatistics(result, SourceValues(BitmapOf(images.Source), channel)))
            colours.push_back({r.Colour, r.Low});
        return ColourLabelMap(result, std::move(colours));
    });
    const TPixelRows24& rows = images.Result.Rows.Rows;
    // Bits says which of the two planes is filled; the other is empty. The element type of the
    // plane chosen sets the array's dtype.
    if (labels.Bits == 8)
        return ArrayOwning(std::move(labels.Narrow), rows.Width, rows.Height);
    return ArrayOwning(std::move(labels.Wide), rows.Width, rows.Height);
}

} // namespace

void DefineResultMaps(py::module_& m)
{
    m.def("objects", &ObjectsOf, py::arg("result"), py::arg("connectivity") = 8, py::arg("min_pixels") = 1,
          R"(The objects of a result, as parvalo-batch --objects writes them: its connected pieces of one colour.

connectivity 8 joins pixels that share a side or a corner, 4 only those that share a side.
Returns a dict of columns, NumPy arrays of one row per object of at least min_pixels
pixels, in id order: id (uint32; the objects are numbered from 1 in the order of their
first pixel, rows top to bottom, each left to right, and the ids of those left out are not
given to others), colour (uint32, the number 0xRRGGBB: f"#{colour:06x}" is the CSV's text),
pixels (uint64), left, top, width and height of the bounding box (int32), and centroid_x and
centroid_y (float64, the mean of the pixels' coordinates, pixel centres counted from 0; the
CSV rounds them to two decimals). pandas.DataFrame(objects(result)) makes a table of them.)");
    m.def("colour_labels", &ColourLabelsOf, py::arg("source"), py::arg("result"), py::arg("channel") = "luminosity",
          R"(The label map of a result's colours, as parvalo-batch --labels writes it.

An array of the result's height and width whose every pixel is the number of its colour:
1, 2, ... by the ascending smallest value of source in the channel under the colour (as
region_stats gives it as low), equal ones by colour. Its dtype is uint8 for up to 255
colours, else uint16; colours beyond the 65535th are 0.)");
    m.def("object_labels", &ObjectLabels, py::arg("result"), py::arg("connectivity") = 8,
          R"(The object id of every pixel of a result, as parvalo-batch --object-labels writes it.

An array of uint32 of the result's height and width, the ids of objects(result,
connectivity).)");
}
