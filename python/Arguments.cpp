/*
 * Turns the Python values a script passes into the core's types and raises a Python exception with
 * a readable message where one does not fit. A failed check throws through BadArgument and Raise,
 * so callers need no error result. Images are viewed in place when their pixels lie as three
 * adjacent bytes, and the array travels with the row pointers because they point into its memory.
 * Apart from BitmapOf, the code calls into Python and needs the interpreter's lock.
 */
#include "Arguments.h"

#include <limits>

[[noreturn]] void Raise(PyObject* type, const QString& message)
{
    // error_already_set takes over the error that is pending, so it has to be set before the
    // throw.
    PyErr_SetString(type, message.toUtf8().constData());
    throw py::error_already_set();
}

[[noreturn]] void BadArgument(const QString& message) { Raise(PyExc_ValueError, message); }

QString Text(const py::handle& value) { return QString::fromStdString(py::str(value).cast<std::string>()); }

QString PathArgument(const py::object& path)
{
    return QString::fromStdString(py::module_::import("os").attr("fsdecode")(path).cast<std::string>());
}

TChannel ChannelArgument(const std::string& name)
{
    static const char* const kChannelNames[] = {"luminosity", "red", "green", "blue"};
    for (int i = 0; i < 4; ++i)
        if (name == kChannelNames[i])
            return TChannel(i);
    BadArgument(QStringLiteral("unknown channel: %1 (want luminosity, red, green or blue)").arg(QString::fromStdString(name)));
}

std::int64_t NumberArgument(const py::handle& value, const char* name, std::int64_t low, std::int64_t high)
{
    // Python's bool is a subclass of int; without the second test True would pass as 1.
    const bool whole = py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value);
    // NumPy's integers are no Python ints but offer __index__, so they are converted and checked
    // again as an int.
    if (!whole && py::hasattr(value, "__index__") && !py::isinstance<py::bool_>(value))
        return NumberArgument(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())), name, low, high);
    if (whole) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (!overflow && v >= low && v <= high)
            return v;
    }
    const QString want = high == std::numeric_limits<std::int64_t>::max()
                             ? QStringLiteral("a whole number of at least %1").arg(low)
                             : QStringLiteral("a whole number between %1 and %2").arg(low).arg(high);
    BadArgument(QStringLiteral("bad value '%1' for %2: want %3").arg(Text(value), QString::fromLatin1(name), want));
}

TImageArgument ImageArgument(const py::handle& image, const char* name)
{
    py::array array = py::module_::import("numpy").attr("asarray")(image);
    const QString what = QString::fromLatin1(name);
    if (array.ndim() != 3 || array.shape(2) != 3)
        BadArgument(QStringLiteral("%1 must have the shape (height, width, 3), not %2").arg(what, Text(py::tuple(array.attr("shape")))));
    if (array.dtype().kind() != 'u' || array.itemsize() != 1)
        BadArgument(QStringLiteral("%1 must be of dtype uint8, not %2").arg(what, Text(array.dtype())));
    const py::ssize_t h = array.shape(0), w = array.shape(1);
    // The sides are tested before the product, which is thus formed from bounded numbers.
    if (w > kMaxBitmapDimension || h > kMaxBitmapDimension || w * h > kMaxBitmapPixels)
        BadArgument(QStringLiteral("%1 is too large (%2x%3)").arg(what).arg(w).arg(h));
    // Pixels of three bytes side by side, in either order, are read where they are; any
    // other layout is copied into rows first.
    const bool inPlace = array.strides(1) == 3 && (array.strides(2) == 1 || array.strides(2) == -1);
    if (!inPlace)
        array = py::module_::import("numpy").attr("ascontiguousarray")(array);
    // Judged after any copy, which runs R, G, B. With a step of -1 data() points at red, the
    // pixel's highest byte, so 2 is taken off to reach its lowest.
    const bool redFirst = array.strides(2) == 1;
    const auto* bits = static_cast<const std::uint8_t*>(array.data());
    TImageArgument argument{{{redFirst ? bits : bits - 2, array.strides(0), int(w), int(h)}, redFirst}, array};
    return argument;
}

TSourceAndResult SourceAndResultArguments(const py::handle& source, const py::handle& result)
{
    TSourceAndResult images{ImageArgument(source, "source"), ImageArgument(result, "result")};
    const TPixelRows24 &s = images.Source.Rows.Rows, &r = images.Result.Rows.Rows;
    if (s.Width != r.Width || s.Height != r.Height)
        BadArgument(QStringLiteral("source and result differ in size (%1x%2 and %3x%4)").arg(s.Width).arg(s.Height).arg(r.Width).arg(r.Height));
    return images;
}

TBitmap BitmapOf(const TImageArgument& image) { return BitmapOfRows(image.Rows); }
