// Shell sort of an index array with Sedgewick's increments. It starts from
// the order it is given, so a nearly sorted array (the triangles after a small
// turn of the camera) costs little more than one pass.
#pragma once

namespace kelvane {

// Enough room for the increments of any n a long can hold.
constexpr int kShellSortMaxIncrements = 64;

// Fills increments[0..k] with 1, 5, 19, 41, 109, ... up to the first one whose
// triple reaches n, and returns the index of the largest increment to use
// (k - 1, or 0 when k is 0). `increments` holds kShellSortMaxIncrements values.
long ShellSortIncrement(long* increments, long n);

// Sorts items[0..n-1] so that greater(items[i], items[i + 1], data) is false.
void ShellSortInt(int* items, long n, bool (*greater)(int a, int b, void* data), void* data);

}  // namespace kelvane
