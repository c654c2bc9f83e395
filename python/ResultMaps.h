// What the module makes of a segmentation's result besides its statistics: its objects and
// the label maps of its colours and of its objects, as parvalo-batch writes them.
#pragma once

#include <pybind11/pybind11.h>

// Defines objects, colour_labels and object_labels on the module.
void DefineResultMaps(pybind11::module_& module);
