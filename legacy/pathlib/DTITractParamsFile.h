// The older tracking-parameters file. Positional: each value follows the
// next word that holds a colon, in a fixed order of 30 keys; other wordings
// of a key are read alike, but another key of the layout in its place is
// refused. The sampler kind and path weight enumerations are the
// current library's.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "legacy/pathlib/DTIVector.h"
#include "pathlib/DTITractParamsFile.h"  // DTIMCMethod, DTIPathWeight

namespace legacy {

class DTITractParamsFile {
 public:
  DTITractParamsFile();

  // Prints "Loading Tract Params File" and reads the file through
  // DTITractParamsReader, the current library's reader: every number is read
  // whole, and a key of this layout found where another was expected is
  // refused as that other key missing or out of place. A file that cannot
  // be opened gives the defaults. Raise DTIFatalError (status 1) naming the
  // file and the key: an invalid sampler kind (after "Invalid Monte Carlo
  // Method from parameter file."), a shape-function list not of three values
  // (after "Error reading shape function parameters from file."), the end of
  // the file before the last key, a value that does not parse whole, an
  // unclosed list, a flag neither true nor false, a step size, smoothness
  // deviation or start region size of 0 or below, an end region size of 0
  // or below (unless all three are 0: no end region), a "Temp Swap Prob"
  // outside 0 to 1, and "Min Pathway Nodes" above "Max Pathway Nodes".
  static std::unique_ptr<DTITractParamsFile> load060822(const char* name);
  static std::unique_ptr<DTITractParamsFile> load060822(std::istream& in, const std::string& name);
  // Writes the layout load060822 reads, replacing the file only when whole.
  // False, with the reason printed, on failure or for a file name that is
  // empty or holds blanks (it could not be read back).
  bool save060822(const char* name) const;
  std::string text060822() const;

  std::uint32_t _desired_samples;
  std::uint32_t _burn_in;
  double _step_size;
  std::uint32_t _skip_samples;
  std::uint32_t _max_nodes;
  std::uint32_t _min_nodes;
  bool _use_absorption;
  bool _compute_fa;
  DTIVector _start_voi_pos;
  DTIVector _start_voi_size;
  bool _start_valid_cortex;
  DTIVector _end_voi_pos;
  DTIVector _end_voi_size;
  bool _end_valid_cortex;
  DTIMCMethod _sampler_type;
  DTIPathWeight _path_weight;
  std::uint32_t _trials_per_node;
  std::uint32_t _trials_per_node_length_change;
  std::uint32_t _start_path_tries;
  std::string _ola_directions_filename;
  std::string _ola_like_lut_filename;
  std::string _tensor_filename;
  std::string _fa_filename;
  std::string _pdf_filename;
  std::string _voi_mask_filename;
  std::uint32_t _save_out_spacing;
  double _translate_mut;
  double _isr_mut;
  double _esr_mut;
  // Not read from the file: eccbLargeN, eccbLargeS, eccbLargeA, eccbN, eccbS,
  // eccbA, ccbN, ccbS, ccbA, ep, sp, rotate.
  double _other_mut[12];
  double _temp_swap_prob;
  std::vector<double> _inv_temp_vec;
  double _fa_absorption_threshold;
  double _absorption_rate_normal;
  double _absorption_rate_penalty;
  double _smoothness_std;
  double _lin_mid_cl;
  double _lin_width_cl;
  double _uniform_s;
};

}  // namespace legacy
