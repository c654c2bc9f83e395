// What every function of the module does with its arguments and its failures: numbers,
// channels and images read and checked with the messages of parvalo-batch, and the core's
// work run without the interpreter's lock, its exceptions raised as Python's.
#pragma once

#include "ArrayImage.h"
#include "Types.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <QString>

#include <cstdint>
#include <new>
#include <string>

namespace py = pybind11;

// ---- failures ----------------------------------------------------------------------------

[[noreturn]] void Raise(PyObject* type, const QString& message);
[[noreturn]] void BadArgument(const QString& message);

// What a picture that its reader refuses is: a fault of the file being read, or of the image
// being written.
enum class TRefusedPicture { FileError, BadArgument };

// Runs work without the interpreter's lock and turns the program's failures into Python's,
// with the program's messages: files that cannot be opened, read or written raise OSError,
// a lack of memory MemoryError, anything else the arguments' fault ValueError.
template <class F> auto Unlocked(TRefusedPicture refused, F&& work) -> decltype(work())
{
    try {
        py::gil_scoped_release unlocked;
        return work();
    } catch (const EOutOfMemory&) {
        Raise(PyExc_MemoryError, QString::fromLatin1(Messages::OutOfMemory) + u'.');
    } catch (const std::bad_alloc&) {
        Raise(PyExc_MemoryError, QString::fromLatin1(Messages::OutOfMemory) + u'.');
    } catch (const EStreamError& e) {
        Raise(PyExc_OSError, e.Message);
    } catch (const EInvalidGraphic& e) {
        Raise(refused == TRefusedPicture::FileError ? PyExc_OSError : PyExc_ValueError, e.Message);
    } catch (const Exception& e) {
        Raise(PyExc_ValueError, e.Message);
    }
}

// ---- arguments ---------------------------------------------------------------------------

QString Text(const py::handle& value);

// A file name as str, bytes or path object.
QString PathArgument(const py::object& path);

TChannel ChannelArgument(const std::string& name);

// A whole number in [low, high], named as the batch tool names its options' values.
std::int64_t NumberArgument(const py::handle& value, const char* name, std::int64_t low, std::int64_t high);

// An image argument: its rows, read in place where the array's layout lets them be, and the
// array that holds them while the lock is let go.
struct TImageArgument {
    TArrayRows Rows;
    py::array Array;
};
TImageArgument ImageArgument(const py::handle& image, const char* name);

// The source and the result of a segmentation, which must be of one size.
struct TSourceAndResult {
    TImageArgument Source, Result;
};
TSourceAndResult SourceAndResultArguments(const py::handle& source, const py::handle& result);

// The rows of an argument as a bitmap of its own, B, G, R.
TBitmap BitmapOf(const TImageArgument& image);
