// Named edge handlers of the pyramid kernels: what a filter does where its
// window overhangs the array.
//
// A handler derives the effective filter E (X x Y, column-major like the
// filter) for one pair of position codes. E is applied to the window clamped
// into the array. Code 0 means the window lies inside along that axis; -1 - k
// (leading side) and 1 + k (trailing side) mean it touches the edge and
// overhangs by k. In reduce mode E gathers each outside tap's weight where the
// extension rule reads it; in expand mode E also spreads the sample's virtual
// images (the result grid extended by the rule) into the window.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane::mex {

enum class EdgeMode { Reduce, Expand };

using EdgeHandler = void (*)(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode,
                             std::int64_t ycode, double* result, EdgeMode mode);

struct EdgeHandlerEntry {
  const char* name;
  EdgeHandler handler;
};

// Searched in this order by exact name.
inline constexpr int kEdgeHandlerCount = 8;
extern const EdgeHandlerEntry edge_foos[kEdgeHandlerCount];

// The handler of a name, or nullptr.
EdgeHandler edge_function(const std::string& name);

// The refusal of a name that is not a handler's, with the list of names.
std::string unknownEdgeHandlerText(const std::string& name);

// All-zero E when either code has magnitude 2 or more, else the filter.
void nocompute(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
               double* result, EdgeMode mode);
// Taps outside are dropped.
void zero(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
          double* result, EdgeMode mode);
// Outside reads the edge sample.
void repeat(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
            double* result, EdgeMode mode);
// Mirror about the edge sample (which is not repeated).
void reflect1(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
              double* result, EdgeMode mode);
// Mirror about the half-sample boundary (the edge sample is repeated).
void reflect2(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
              double* result, EdgeMode mode);
// reflect2's reduce fold in both modes.
void qreflect2(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
               double* result, EdgeMode mode);
// Odd reflection through the edge sample, 2 * edge - mirror; in corners a
// point reflection through the corner sample.
void Extend(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
            double* result, EdgeMode mode);
// reflect1's reduce fold in both modes, edge lines weighted by sqrt(2), then
// scaled to the filter's Euclidean norm.
void ereflect(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
              double* result, EdgeMode mode);

}  // namespace kelvane::mex
