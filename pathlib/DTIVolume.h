// A 3-D grid of voxels with a fixed number of values per voxel, the voxel size
// and the voxel-to-world transforms of the file it came from.
#pragma once

#include <tnt_array1d.h>
#include <tnt_array2d.h>
#include <tnt_array2d_utils.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace dti_volume_detail {
// Index checks stay on in release builds: a read outside the grid is a
// programming error, and a silent one would corrupt memory instead.
[[noreturn]] inline void indexFailure() {
  std::fflush(stdout);
  std::fprintf(stderr,
               "DTIVolume: Assertion `i < iDim && i >= 0 && j < jDim && j >= 0 && k < kDim && "
               "k >= 0 && l < lDim && l >= 0' failed.\n");
  std::abort();
}
[[noreturn]] inline void shapeFailure(const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "DTIVolume: Assertion `%s' failed.\n", what);
  std::abort();
}
}  // namespace dti_volume_detail

// Storage whose elements are left uninitialised by resize(n): loaders fill
// every value anyway, and zeroing a large volume first would double its cost.
template <class T>
struct DTIDefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DTIDefaultInitAllocator<U>;
  };
  DTIDefaultInitAllocator() = default;
  template <class U>
  DTIDefaultInitAllocator(const DTIDefaultInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
class DTIVolume {
 public:
  // An empty volume; nR and nC give the shape in which a voxel's values are
  // read as a matrix (3, 3 for tensor volumes, -1, -1 otherwise).
  explicit DTIVolume(int nR = -1, int nC = -1) : _nR(nR), _nC(nC) {}

  // A volume of the given size, every value set to defaultVal.
  DTIVolume(unsigned iSize, unsigned jSize, unsigned kSize, unsigned lSize, double voxX, double voxY,
            double voxZ, T defaultVal = T())
      : iDim(iSize), jDim(jSize), kDim(kSize), lDim(lSize), defaultValue(defaultVal) {
    voxSize[0] = voxX;
    voxSize[1] = voxY;
    voxSize[2] = voxZ;
    data.assign(static_cast<std::size_t>(iSize) * jSize * kSize * lSize, defaultVal);
  }

  virtual ~DTIVolume() = default;
  DTIVolume(const DTIVolume&) = default;
  DTIVolume& operator=(const DTIVolume&) = default;

  std::size_t index(unsigned i, unsigned j, unsigned k, unsigned l) const {
    if (!(i < iDim && j < jDim && k < kDim && l < lDim)) dti_volume_detail::indexFailure();
    return ((static_cast<std::size_t>(k) * jDim + j) * iDim + i) * lDim + l;
  }
  bool contains(long i, long j, long k) const {
    return i >= 0 && j >= 0 && k >= 0 && static_cast<unsigned long>(i) < iDim &&
           static_cast<unsigned long>(j) < jDim && static_cast<unsigned long>(k) < kDim;
  }

  T getScalar(unsigned i, unsigned j, unsigned k, unsigned l = 0) const { return data[index(i, j, k, l)]; }
  void setScalar(const T& value, unsigned i, unsigned j, unsigned k, unsigned l = 0) {
    data[index(i, j, k, l)] = value;
  }

  // A new array of the voxel's lDim values, in order.
  TNT::Array1D<float> getVector(unsigned i, unsigned j, unsigned k) const {
    if (lDim == 0) return TNT::Array1D<float>(0);
    const T* p = getVectorPtr(i, j, k);
    TNT::Array1D<float> out(static_cast<int>(lDim));
    for (unsigned l = 0; l < lDim; ++l) out[l] = static_cast<float>(p[l]);
    return out;
  }
  // The voxel's lDim values in place, for loops that must not allocate.
  const T* getVectorPtr(unsigned i, unsigned j, unsigned k) const {
    if (lDim == 0) dti_volume_detail::indexFailure();
    return data.data() + index(i, j, k, 0);
  }
  T* getVectorPtr(unsigned i, unsigned j, unsigned k) {
    if (lDim == 0) dti_volume_detail::indexFailure();
    return data.data() + index(i, j, k, 0);
  }

  TNT::Array2D<float> getMatrix(unsigned i, unsigned j, unsigned k) const {
    checkShape();
    TNT::Array2D<float> m(_nR, _nC);
    for (int r = 0; r < _nR; ++r)
      for (int c = 0; c < _nC; ++c) m[r][c] = static_cast<float>(getScalar(i, j, k, r * _nC + c));
    return m;
  }
  void setMatrix(const TNT::Array2D<float>& value, unsigned i, unsigned j, unsigned k) {
    if (value.dim1() != _nR) dti_volume_detail::shapeFailure("value.dim1()==_nR");
    if (value.dim2() != _nC) dti_volume_detail::shapeFailure("value.dim2()==_nC");
    checkShape();
    for (int r = 0; r < _nR; ++r)
      for (int c = 0; c < _nC; ++c) setScalar(static_cast<T>(value[r][c]), i, j, k, r * _nC + c);
  }

  // The symmetric tensor from the voxel's first six values, stored as
  // xx, xy, yy, xz, yz, zz.
  TNT::Array2D<float> getTensor(unsigned i, unsigned j, unsigned k) const {
    const std::size_t base = index(i, j, k, 5) - 5;  // checks that six values exist
    const auto c = [&](int n) { return static_cast<float>(data[base + n]); };
    TNT::Array2D<float> t(3, 3);
    t[0][0] = c(0); t[0][1] = c(1); t[0][2] = c(3);
    t[1][0] = c(1); t[1][1] = c(2); t[1][2] = c(4);
    t[2][0] = c(3); t[2][1] = c(4); t[2][2] = c(5);
    return t;
  }

  void setAllValsDefault() { std::fill(data.begin(), data.end(), defaultValue); }

  std::size_t numValues() const { return data.size(); }

  double voxSize[3] = {0.0, 0.0, 0.0};  // grid spacing along i, j, k (NIfTI dx, dy, dz)
  unsigned iDim = 0, jDim = 0, kDim = 0;
  unsigned lDim = 0;                    // values per voxel
  int _nR = -1, _nC = -1;               // matrix shape of a voxel's values, -1 when none
  double qto_xyz[4][4] = {};            // the file's transforms, row-major
  double qto_ijk[4][4] = {};
  double sto_xyz[4][4] = {};
  double sto_ijk[4][4] = {};
  int qform_code = 0, sform_code = 0;
  T defaultValue = T();
  T minValue = T();
  T maxValue = T();
  // Value (i, j, k, l) at ((k*jDim + j)*iDim + i)*lDim + l: a voxel's values are adjacent.
  using Storage = std::vector<T, DTIDefaultInitAllocator<T>>;
  Storage data;

 private:
  void checkShape() const {
    if (_nR < 0 || _nC < 0 || static_cast<long>(_nR) * _nC > static_cast<long>(lDim))
      dti_volume_detail::shapeFailure("_nR*_nC <= lDim");
  }
};
