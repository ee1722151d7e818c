// The mesh structure at the MATLAB boundary, for lumtravic, sendorval and
// grevalost: reading its fields (each checked before its data are touched)
// and building the output structure. The only mesh code that calls the host.
#pragma once

#include "CDoubleArray.h"
#include "CMeshData.h"
#include "common/CVTKFilter.h"
#include "MeshArrays.h"
#include "mex.h"

#include <vector>

namespace kelvane::mexvtk {

// The first argument as a mesh structure: "This function should take at least
// one argument", "The first argument should be a structure", "... should have
// a field named vertices" (and triangles) otherwise.
const mxArray* MeshStructArgument(int nrhs, const mxArray* prhs[]);

// The value of field `name` of the structure's first element; null when the
// structure has no such field (or no element).
const mxArray* Field(const mxArray* s, const char* name);

// A field's values: it must be a real, full double array ("The field <name>
// must be a real double array").
MatrixView DoubleField(const mxArray* value, const char* name);

// A number given in a field: its first element, which must exist and be a
// real, full double ("The field <name> must be a real double number").
// An empty field counts as absent: null.
const double* NumberField(const mxArray* s, const char* name, double* storage);

// Vertices, triangles and, when given and not empty, colors and normals.
CMeshData MeshFromStruct(const mxArray* s);

// A filter object with its defaults, then every settings field of the
// structure (names matched exactly).
CVTKFilter FilterFromStruct(const mxArray* s);

// The output structure: "triangles" (0-based), "normals", "vertices",
// "colors" and, when given, "curvature", in that order, with the mesh's own
// counts.
mxArray* NewMeshStruct(const CMeshData& mesh, const CDoubleArray* curvature = nullptr);

}  // namespace kelvane::mexvtk
