/*
 * Keeps a block of doubles with one to three dimensions, the first index running fastest. Allocate
 * and Free change the storage, sizes, item count and the raw pointer fValues together, so after
 * either a null fValues goes with zero sizes. Indexed access turns (i, j, k) into a flat index and
 * then goes through the range-checked absolute accessors.
 */
#include "CDoubleArray.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

CDoubleArray::CDoubleArray(const CDoubleArray& other) { *this = other; }

CDoubleArray& CDoubleArray::operator=(const CDoubleArray& other) {
  if (this == &other) return *this;
  if (!other.fValues) {
    Free();
    return *this;
  }
  Create(other.nDimensions, other.nSizes[0], other.nSizes[1], other.nSizes[2]);
  if (fValues) std::copy(other.fValues, other.fValues + nTotalItems, fValues);
  return *this;
}

bool CDoubleArray::Create(int dims, int size1, int size2, int size3) {
  return Allocate(dims, size1, size2, size3, true);
}

bool CDoubleArray::CreateUninitialized(int dims, int size1, int size2, int size3) {
  return Allocate(dims, size1, size2, size3, false);
}

bool CDoubleArray::Allocate(int dims, int size1, int size2, int size3, bool zeroed) {
  // Drops the old contents before the sizes are checked, so a failure at any step below leaves an
  // empty array.
  Free();
  if (dims < 1 || dims > 3) return false;
  const int sizes[3] = {size1, size2, size3};
  std::int64_t total = 1;
  for (int d = 0; d < dims; ++d) {
    if (sizes[d] <= 0) return false;
    total *= sizes[d];
    // Checked after each factor: total is at most INT_MAX before the next multiplication, so the
    // 64-bit product cannot overflow.
    if (total > INT_MAX) return false;
  }
  const auto n = static_cast<std::size_t>(total);
  m_storage.reset(zeroed ? new (std::nothrow) double[n]() : new (std::nothrow) double[n]);
  if (!m_storage) return false;
  nDimensions = dims;
  nSizes[0] = size1;
  nSizes[1] = size2;
  nSizes[2] = size3;
  nTotalItems = static_cast<int>(total);
  fValues = m_storage.get();
  return true;
}

void CDoubleArray::Free() {
  m_storage.reset();
  fValues = nullptr;
  nDimensions = 0;
  nSizes[0] = nSizes[1] = nSizes[2] = 0;
  nTotalItems = 0;
}

bool CDoubleArray::GetAtAbsoluteIndex(double* out, int index) const {
  if (!fValues || index < 0 || index >= nTotalItems) return false;
  *out = fValues[index];
  return true;
}

bool CDoubleArray::SetAtAbsoluteIndex(double value, int index) {
  if (!fValues || index < 0 || index >= nTotalItems) return false;
  fValues[index] = value;
  return true;
}

bool CDoubleArray::FlatIndex(int i, int j, int k, int* index) const {
  switch (nDimensions) {
    // One dimension needs no check here, because the absolute accessors test the index; j and k
    // are ignored.
    case 1:
      *index = i;
      return true;
    case 2:
      // Each axis is checked by itself: in a 4 x 3 array, (4, 0) would otherwise give index 4,
      // which is element (0, 1).
      if (i < 0 || i >= nSizes[0] || j < 0 || j >= nSizes[1]) return false;
      *index = i + nSizes[0] * j;
      return true;
    case 3:
      if (i < 0 || i >= nSizes[0] || j < 0 || j >= nSizes[1] || k < 0 || k >= nSizes[2]) return false;
      *index = i + nSizes[0] * (j + nSizes[1] * k);
      return true;
    default:
      return false;
  }
}

bool CDoubleArray::GetValue(double* out, int i, int j, int k) const {
  int index = 0;
  return FlatIndex(i, j, k, &index) && GetAtAbsoluteIndex(out, index);
}

bool CDoubleArray::SetValue(double value, int i, int j, int k) {
  int index = 0;
  return FlatIndex(i, j, k, &index) && SetAtAbsoluteIndex(value, index);
}

// Compares only the sizes of the dimensions in use; an empty array matches dims 0.
bool CDoubleArray::CheckSizes(int dims, int size1, int size2, int size3) const {
  if (dims != nDimensions) return false;
  if (dims >= 1 && size1 != nSizes[0]) return false;
  if (dims >= 2 && size2 != nSizes[1]) return false;
  if (dims >= 3 && size3 != nSizes[2]) return false;
  return true;
}
