// A one- to three-dimensional array of doubles, first index fastest (MATLAB's
// order). Free of wxWidgets: the VTK extensions for MATLAB compile it in too.
#pragma once

#include <memory>

class CDoubleArray {
 public:
  CDoubleArray() = default;
  virtual ~CDoubleArray() = default;
  CDoubleArray(const CDoubleArray& other);
  CDoubleArray& operator=(const CDoubleArray& other);

  // Releases old values, records the sizes and allocates their product
  // (contents zeroed). False, with nothing held, for a dimension count outside
  // 1..3, a zero, negative or int-overflowing product, or no memory.
  bool Create(int nDimensions, int size1, int size2 = 1, int size3 = 1);
  // As Create, leaving the values uninitialised: for callers that fill every value at once.
  bool CreateUninitialized(int nDimensions, int size1, int size2 = 1, int size3 = 1);
  void Free();

  bool GetAtAbsoluteIndex(double* out, int index) const;
  bool SetAtAbsoluteIndex(double value, int index);
  bool GetValue(double* out, int i, int j = 0, int k = 0) const;
  bool SetValue(double value, int i, int j = 0, int k = 0);
  bool CheckSizes(int nDimensions, int size1, int size2 = 0, int size3 = 0) const;

  // Fields are public and read directly by callers.
  int nDimensions = 0;
  int nSizes[3] = {0, 0, 0};
  int nTotalItems = 0;
  double* fValues = nullptr;  // nTotalItems values, owned (see m_storage)

 private:
  bool FlatIndex(int i, int j, int k, int* index) const;
  bool Allocate(int nDimensions, int size1, int size2, int size3, bool zeroed);
  std::unique_ptr<double[]> m_storage;
};
