// The tracking-parameters file: the volumes to use, sampling sizes, which
// region seeds pathways, and the constants of the pathway score. Version 1 is
// the live form ("Parameters Version: 1" and an image directory); version 0 is
// an older layout with other keys.
//
// The file is read as whitespace-separated words: each value reader skips
// words up to and including the first that holds a colon, then reads its
// value. Key texts are not compared, except that load1 and load0 refuse
// another key of their layout standing where a key was expected (the
// expected key is missing or out of place; DTITractParamsReader::setLayout).
//
// A loaded record holds the smoothness as a concentration (1/sin^2 of the
// file's angular standard deviation) and the cutoff in radians; the file's
// own smoothness value is kept beside them so that a save writes what a load
// reads. The defaults are in the same units as a loaded record.
#pragma once

#include "Vector3.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class DTITractParamsReader;

enum DTIPathWeight : int { UNIF = 0, PRIOR = 1, LIKE = 2, POST = 3 };
enum DTIMCMethod : int { FORWARD_STEP = 0, MCMC = 1, OLA = 2, KEEP_ALL = 3, SISR = 4 };

class DTITractParamsFile {
 public:
  DTITractParamsFile();

  // Version 1. Null, with the reason on the error stream, when the file
  // cannot be opened, is not version 1, ends early, holds a value its key
  // cannot hold (the message names the key and the value: a flag that is
  // neither true nor false, a step or smoothness deviation of 0 or below, a
  // negative cutoff, a Save Out Spacing of 0, a word that is no number), lacks
  // a key (or holds it out of place), or a shape-function list that is not
  // three values. "Need tracking parameters version 1." and "Error reading
  // shape function parameters from file." are followed by a line naming the
  // file, the key and its value.
  static DTITractParamsFile* load1(const char* filename);
  // Writes version 1 as a whole (an existing file is replaced only when the
  // write succeeded); false, with the reason printed, on failure.
  bool save1(const char* filename) const;
  // Version 0, with the same failures.
  static DTITractParamsFile* load0(const char* filename);
  bool save0(const char* filename) const;

  // Watson concentration of the generator's smoothness draw for an angular
  // standard deviation s (degrees).
  static double s2kSmooth(double s);
  // Sets the smoothness from the file's angular standard deviation (degrees):
  // the value written back and both concentrations derived from it.
  void setSmoothness(double degrees);
  double getSmoothnessDegrees() const { return _smoothness_std_deg; }

  // Value readers: skip to the word holding a colon, then read the value.
  // False at the end of the stream or for a value that does not parse.
  static bool getLine(std::istream& is, bool& value);
  static bool getLine(std::istream& is, std::string& value);
  static bool getLine(std::istream& is, DTIPathWeight& value);
  static bool getLine(std::istream& is, Vector3<float>& value);
  static bool getLine(std::istream& is, double& value);
  static bool getLine(std::istream& is, std::uint32_t& value);
  static bool getLine(std::istream& is, std::vector<double>& value);
  static bool getLine(std::istream& is, DTIMCMethod& value);

  // The white-matter threshold's key, word for word as the files write it
  // (the older files put "FA Absorption " before it).
  static constexpr const char* kWmThresholdKey = "Threshold for WM/GM spec" "ification";

  // Value writers: key, value, newline (doubles in their shortest exact form).
  static void setLine(std::ostream& os, const char* key, bool value);
  static void setLine(std::ostream& os, const char* key, const DTIPathWeight& value);
  static void setLine(std::ostream& os, const char* key, const DTIMCMethod& value);
  static void setLine(std::ostream& os, const char* key, const Vector3<float>& value);
  static void setLine(std::ostream& os, const char* key, const std::vector<double>& value);
  static void setLine(std::ostream& os, const char* key, double value);
  static void setLine(std::ostream& os, const char* key, std::uint32_t value);
  static void setLine(std::ostream& os, const char* key, const std::string& value);

  std::uint32_t _desired_samples;
  double _step_size;
  std::uint32_t _max_nodes;
  std::uint32_t _min_nodes;
  bool _use_way_mask;
  Vector3<float> _start_voi_pos;
  Vector3<float> _start_voi_size;
  bool _start_is_seed;
  Vector3<float> _end_voi_pos;
  Vector3<float> _end_voi_size;
  bool _end_is_seed;
  std::string _tensor_filename;
  std::string _wm_filename;
  std::string _pdf_filename;
  std::string _voi_mask_filename;
  std::string _exclusion_mask_filename;
  std::uint32_t _save_out_spacing;
  double _wm_threshold;
  double _absorption_rate_wm;
  double _absorption_rate_non_wm;
  double _smoothness_kappa;      // 1/sin^2(s): the scorer's smoothness concentration
  double _smoothness_kappa_s2k;  // s2kSmooth(s): the generator's
  double _angle_cutoff;          // radians
  double _lin_mid_cl;
  double _lin_width_cl;
  double _uniform_s;

 private:
  bool readSmoothnessCutoffShape(DTITractParamsReader& in);
  bool readScoreValues(DTITractParamsReader& in, const char* thresholdKey);
  double _smoothness_std_deg;  // the file's smoothness value (degrees)
};
