/*
 * Sorts ints in place by insertion passes over shrinking gaps, with the order supplied by a
 * callback; the gap table is filled first and then walked from its largest useful entry down to 1.
 */
#include "ShellSort.h"

namespace kelvane {

long ShellSortIncrement(long* increments, long n) {
  // ceil(n / 3) without the overflow of 3 * increment for large n.
  const long third = n / 3 + (n % 3 != 0 ? 1 : 0);
  long k = 0;
  for (;; ++k) {
    const long p = 1L << k;
    // Even and odd k use separate formulas: 1, 5, 19, 41, 109.
    const long inc = (k % 2 == 0) ? 9 * p - 9 * (1L << (k / 2)) + 1 : 8 * p - 6 * (1L << ((k + 1) / 2)) + 1;
    increments[k] = inc;
    if (inc >= third || k + 1 >= kShellSortMaxIncrements) break;
  }
  // The gap that reached a third of n is skipped: n = 100 stops at 41 and starts sorting with 19.
  return k > 0 ? k - 1 : 0;
}

void ShellSortInt(int* items, long n, bool (*greater)(int a, int b, void* data), void* data) {
  if (!items || n < 2) return;
  long increments[kShellSortMaxIncrements];
  for (long s = ShellSortIncrement(increments, n); s >= 0; --s) {
    const long h = increments[s];
    if (h >= n) continue;
    for (long i = h; i < n; ++i) {
      const int x = items[i];
      long j = i - h;
      while (j >= 0 && greater(items[j], x, data)) {
        items[j + h] = items[j];
        j -= h;
      }
      items[j + h] = x;
    }
  }
}

}  // namespace kelvane
