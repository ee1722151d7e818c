// The mesh file written by "save_ksm": an 83-byte header, then for every
// triangle its three vertices as 56-byte records (little-endian).
#pragma once

#include "MeshTriangle.h"
#include "MeshVertex.h"

#include <cstdint>
#include <string>

namespace kelvane {

constexpr int kKsmHeaderSize = 83;
constexpr int kKsmVertexRecordSize = 56;
constexpr int kKsmTriangleRecordSize = 3 * kKsmVertexRecordSize;

enum class KsmWriteResult { Ok, CannotOpen, CannotWrite, InvalidMesh };

// xmin, xmax, ymin, ymax, zmin, zmax of all vertices; `bounds` is left as it
// is when there are none.
void FindMeshBounds(const MeshVertex* vertices, int nVertices, double bounds[6]);

void BuildKsmHeader(unsigned char header[kKsmHeaderSize], std::int32_t nTriangles, const double bounds[6]);
void BuildKsmVertexRecord(unsigned char record[kKsmVertexRecordSize], const MeshVertex& vertex);

// Writes the whole file. A regular file (new or existing) is written under a
// temporary name and renamed, so a failed save leaves the old file as it was;
// an existing target that is no regular file (a device, a pipe) is written in
// place. Records are streamed, so memory use does not grow with the mesh.
// Every write and the close are checked. InvalidMesh when a triangle index is
// not below nVertices (nothing is written then).
KsmWriteResult WriteKsmFile(const std::string& path, const MeshVertex* vertices, int nVertices,
                            const MeshTriangle* triangles, int nTriangles);

// The header test of "open_ksm": the 11 bytes at offset 0 are "ks3DVisMesh"
// or "ks3DMesh_v2", and the int32 values at offsets 15 and 19 do not sum to 0.
bool IsKsmHeaderAccepted(const unsigned char header[kKsmHeaderSize]);

}  // namespace kelvane
