// The three older volume classes.
#include <jama_eig.h>

#include <cmath>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/pathlib/DTIScalarVolume.h"
#include "legacy/pathlib/DTITensorVolume.h"
#include "legacy/pathlib/DTIVectorVolume.h"

namespace legacy {

namespace {

// The setters' index check stays on in every build: a bad index would write
// outside the volume.
void checkIndex(bool inside) {
  // Callers pass the result of contains() and call this before index() is used, so a throw leaves
  // the stored elements unchanged.
  if (!inside)
    throw DTIFatalError("x < xDim && x >= 0 && y < yDim && y >= 0 && z < zDim && z >= 0");
}



}  // namespace

// ---------------------------------------------------------------- scalar

DTIScalarVolume::DTIScalarVolume(unsigned xDim, unsigned yDim, unsigned zDim, double vx, double vy, double vz)
    : DTIGridVolume(xDim, yDim, zDim, vx, vy, vz), _data(voxels(), 0.0) {}

void DTIScalarVolume::setScalar(int x, int y, int z, double v) {
  checkIndex(contains(x, y, z));
  _data[index(x, y, z)] = v;
}

// Fills a new volume, with the tensors' grid and voxel size, with the fractional anisotropy of
// each tensor. Null input gives null. Voxels that are skipped keep the 0 the constructor stored.
std::unique_ptr<DTIScalarVolume> DTIScalarVolume::compute(const DTITensorVolume* tensors) {
  if (!tensors) return nullptr;
  unsigned nx = 0, ny = 0, nz = 0;
  double vx = 0, vy = 0, vz = 0;
  tensors->getDimension(nx, ny, nz);
  tensors->getVoxelSize(vx, vy, vz);
  auto fa = std::make_unique<DTIScalarVolume>(nx, ny, nz, vx, vy, vz);
  TNT::Array2D<double> m(3, 3);
  // Needs no size: JAMA hands its eigenvalue array over by assignment, which shares the elements.
  TNT::Array1D<double> l;
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x) {
        // Reads the nine elements through the pointer, which spares building an array view for
        // each voxel.
        const double* e = tensors->getTensorElements(int(x), int(y), int(z));
        bool finite = true;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) {
            m[r][c] = e[3 * r + c];
            finite = finite && std::isfinite(m[r][c]);
          }
        // The decomposition never converges on a tensor that is not finite: no FA there.
        if (!finite) continue;
        JAMA::Eigenvalue<double> eig(m);
        eig.getRealEigenvalues(l);
        const double mean = (l[0] + l[1] + l[2]) / 3;
        const double a = std::sqrt((l[0] - mean) * (l[0] - mean) + (l[1] - mean) * (l[1] - mean) +
                                   (l[2] - mean) * (l[2] - mean));
        const double b = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        // The factor is the square root of 3/2, which scales the result to 1 for a single nonzero
        // eigenvalue. For 3, 0, 0 the mean is 1, a is sqrt(6) and b is 3, so the value is 1; three
        // equal eigenvalues give 0. The threshold on b keeps a zero tensor from dividing 0 by 0.
        fa->_data[fa->index(int(x), int(y), int(z))] = b > 1e-10 ? a * 1.224744871391589 / b : 0.0;
      }
  return fa;
}

// ---------------------------------------------------------------- tensor

DTITensorVolume::DTITensorVolume(unsigned xDim, unsigned yDim, unsigned zDim)
    : DTIGridVolume(xDim, yDim, zDim, 0, 0, 0), _data(9 * voxels(), 0.0) {}

// The array does not own its memory, so it must not be used after the volume is gone.
TNT::Array2D<double> DTITensorVolume::getTensor(int x, int y, int z) const {
  // A view of the stored elements: writes through it change the volume.
  return TNT::Array2D<double>(3, 3, const_cast<double*>(getTensorElements(x, y, z)));
}

// Computes a direction on first request and keeps it, so repeated lookups of a voxel cost one
// eigenvector computation. This const method therefore writes to the cache members. The index must
// lie inside the grid.
Vector3<float> DTITensorVolume::getPrincipalDirection(int x, int y, int z) const {
  const std::size_t i = index(x, y, z);
  // The cache gets its memory on the first request, so a volume never asked for directions does
  // not pay for it. Both vectors hold one entry per voxel.
  if (_directionKnown.empty()) {
    _direction.resize(voxels());
    _directionKnown.assign(voxels(), 0);
  }
  if (!_directionKnown[i]) {
    _direction[i] = DTIMath::majorEigenvector(&_data[9 * i]);
    _directionKnown[i] = 1;
  }
  return _direction[i];
}

// Takes Dxx, Dyy, Dzz, Dxy, Dxz, Dyz and stores the full symmetric matrix row by row.
void DTITensorVolume::setTensor(int x, int y, int z, const double* six) {
  checkIndex(contains(x, y, z));
  // Drops the cached direction, which belongs to the old tensor. The flags are empty until a
  // direction has been requested, hence the test.
  if (!_directionKnown.empty()) _directionKnown[index(x, y, z)] = 0;
  double* m = &_data[9 * index(x, y, z)];
  m[0] = six[0];
  m[4] = six[1];
  m[8] = six[2];
  // Each off-diagonal value goes to both mirrored places: Dxy is row 0, column 1 (element 1) and
  // row 1, column 0 (element 3).
  m[1] = m[3] = six[3];
  m[2] = m[6] = six[4];
  m[5] = m[7] = six[5];
}

// Weights the tensors of the eight voxels around p by closeness, element by element. An empty axis
// gives the zero matrix.
TNT::Array2D<double> DTITensorVolume::getTensorInterpolate(const DTIVector& p) const {
  TNT::Array2D<double> out(3, 3, 0.0);
  int base[3], next[3];
  float frac[3];
  for (int a = 0; a < 3; ++a) {
    if (_dim[a] == 0) return out;
    const float c = a < p.dim() ? p[a] : 0.0f;
    const float f = std::floor(c);
    const long last = static_cast<long>(_dim[a]) - 2;  // the highest base
    long i0;
    if (!(f >= 0.0f))
      i0 = 0;  // below the grid (or not a number)
    else if (f > static_cast<float>(last))
      i0 = last;
    else
      i0 = static_cast<long>(f);
    if (i0 < 0) i0 = 0;  // an axis of one voxel
    base[a] = static_cast<int>(i0);
    // On an axis of one voxel both corners are voxel 0, so nothing is read beyond the grid and the
    // two weights add up on the same tensor.
    next[a] = static_cast<unsigned>(i0 + 1) < _dim[a] ? base[a] + 1 : base[a];
    // On an axis of 4 voxels, c = 1.25 gives base 1, next 2 and a fraction of 0.25: voxel 1 weighs
    // 0.75 and voxel 2 weighs 0.25.
    frac[a] = c - f;
  }
  for (int cz = 0; cz < 2; ++cz)
    for (int cy = 0; cy < 2; ++cy)
      for (int cx = 0; cx < 2; ++cx) {
        // The product of three per-axis weights. Each axis pair sums to 1, so the eight weights do
        // too, up to rounding.
        const double w = (cx ? frac[0] : 1.0 - frac[0]) * (cy ? frac[1] : 1.0 - frac[1]) *
                         (cz ? frac[2] : 1.0 - frac[2]);
        const double* e = getTensorElements(cx ? next[0] : base[0], cy ? next[1] : base[1], cz ? next[2] : base[2]);
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) out[r][c] += w * e[3 * r + c];
      }
  return out;
}

// ---------------------------------------------------------------- vector

void DTIVectorVolume::getDimension(unsigned int& x, unsigned int& y, unsigned int& z) const {
  // Callers such as inBounds set their sizes to 0 first, so a volume without values admits no
  // position.
  if (_floats.empty() && _shorts.empty()) return;
  DTIGridVolume::getDimension(x, y, z);
}

DTIVector DTIVectorVolume::getVectorInterpolate(const DTIVector&) const { return DTIVector(1, 0.0f); }

TNT::Array1D<float> DTIVectorVolume::getVector(int x, int y, int z) const {
  // Which grid is filled decides between a view and a copy. Writing to the returned array changes
  // the volume in the float case only.
  if (!_floats.empty()) return TNT::Array1D<float>(_length, const_cast<float*>(&_floats[_length * index(x, y, z)]));
  TNT::Array1D<float> v(_length);
  const short* s = &_shorts[_length * index(x, y, z)];
  for (int i = 0; i < _length; ++i) v[i] = s[i];
  return v;
}

TNT::Array1D<short> DTIVectorVolume::getShortVector(int x, int y, int z) const {
  if (!_shorts.empty()) return TNT::Array1D<short>(_length, const_cast<short*>(&_shorts[_length * index(x, y, z)]));
  TNT::Array1D<short> v(_length);
  const float* f = &_floats[_length * index(x, y, z)];
  for (int i = 0; i < _length; ++i) {
    // Truncated toward zero; values no short can hold are held at its limits.
    const double t = std::trunc(static_cast<double>(f[i]));
    v[i] = static_cast<short>(t > 32767.0 ? 32767.0 : (t < -32768.0 ? -32768.0 : (t == t ? t : 0.0)));
  }
  return v;
}

void DTIVectorVolume::setVector(int x, int y, int z, const float*) { checkIndex(contains(x, y, z)); }

// Expects length * xDim * yDim * zDim values, the values of a voxel side by side; the count is not
// checked here.
void DTIVectorVolume::setFloatGrid(unsigned xDim, unsigned yDim, unsigned zDim, int length, std::vector<float> values) {
  setGrid(xDim, yDim, zDim, length);
  _floats = std::move(values);
  // At most one of the two grids may hold values, because the getters choose by which one is
  // empty.
  _shorts.clear();
}

void DTIVectorVolume::setShortGrid(unsigned xDim, unsigned yDim, unsigned zDim, int length, std::vector<short> values) {
  setGrid(xDim, yDim, zDim, length);
  _shorts = std::move(values);
  _floats.clear();
}

// Leaves the voxel size alone; it is set separately through setVoxelSize.
void DTIVectorVolume::setGrid(unsigned xDim, unsigned yDim, unsigned zDim, int length) {
  _dim[0] = xDim;
  _dim[1] = yDim;
  _dim[2] = zDim;
  _length = length;
}

}  // namespace legacy
