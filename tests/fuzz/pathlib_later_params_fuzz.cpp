// Feeds arbitrary bytes, as a tracking-parameters file, to the readers of
// both versions; a file that loads is written again by the writers of both
// revisions (the earlier keys and the later "ROI" keys) and read back, and
// every value must come back. The first byte picks the version (bit 0: 1 or
// 0) and the revision of the writer (bit 1). Any file must load or be
// refused with a message, never be read past its end or loop.
#include "DTITractParamsFile.h"
#include "DTITractParamsFileLater.h"
#include "FuzzScratch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string scratch(const char* what) {
  static const bool made = std::filesystem::create_directories(fuzz::scratchPath());
  (void)made;
  return fuzz::scratchPath() + "/p" + what;
}

void quiet() {
  static const bool once = [] {
    std::cerr.setstate(std::ios::badbit);  // the readers' and writers' messages
    return true;
  }();
  (void)once;
}

bool near(double a, double b) { return a == b || std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(a), std::fabs(b)); }

void expectSame(const DTITractParamsFile& a, const DTITractParamsFile& b, bool version0) {
  const bool same = a._desired_samples == b._desired_samples && a._max_nodes == b._max_nodes &&
                    a._min_nodes == b._min_nodes && a._step_size == b._step_size &&
                    a._start_is_seed == b._start_is_seed && a._end_is_seed == b._end_is_seed &&
                    a._save_out_spacing == b._save_out_spacing && a._wm_threshold == b._wm_threshold &&
                    a._absorption_rate_wm == b._absorption_rate_wm &&
                    a._absorption_rate_non_wm == b._absorption_rate_non_wm &&
                    a.getSmoothnessDegrees() == b.getSmoothnessDegrees() && near(a._angle_cutoff, b._angle_cutoff) &&
                    a._lin_mid_cl == b._lin_mid_cl && a._lin_width_cl == b._lin_width_cl &&
                    a._uniform_s == b._uniform_s;
  const bool same0 = !version0 || (a._use_way_mask == b._use_way_mask && a._start_voi_pos == b._start_voi_pos &&
                                   a._start_voi_size == b._start_voi_size && a._end_voi_pos == b._end_voi_pos &&
                                   a._end_voi_size == b._end_voi_size);
  if (!same || !same0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  quiet();
  const bool version0 = data[0] & 1, later = data[0] & 2;
  const std::string in = scratch(".in"), out = scratch(".out");
  fuzz::writeWholeFile(in, data + 1, size - 1);
  std::unique_ptr<DTITractParamsFile> p(version0 ? DTITractParamsFile::load0(in.c_str())
                                                 : DTITractParamsFile::load1(in.c_str()));
  if (!p) return 0;
  // Names the writers cannot write (blanks, empty) are refused by them.
  bool saved;
  if (later)
    saved = version0 ? DTITractParamsFileLater::save0(*p, out.c_str()) : DTITractParamsFileLater::save1(*p, out.c_str());
  else
    saved = version0 ? p->save0(out.c_str()) : p->save1(out.c_str());
  if (!saved) return 0;
  std::unique_ptr<DTITractParamsFile> back(version0 ? DTITractParamsFile::load0(out.c_str())
                                                    : DTITractParamsFile::load1(out.c_str()));
  if (!back) std::abort();
  expectSame(*p, *back, version0);
  return 0;
}
