/*
 * Holds the tracking parameters and moves them to and from two text layouts of "key: value" lines,
 * a versioned one (load1, save1) and one without a version (load0, save0). The loaders ask a
 * DTITractParamsReader for each key in file order and give up at the first value that fails. The
 * savers build the whole text in memory and hand it to an AtomicFileWriter. Writers, layouts and
 * loaders repeat the same keys in the same order, so a change to one must be made in the others.
 * Angles are degrees in the files, while the cutoff is kept in radians.
 */
#include "DTITractParamsFile.h"

#include "AtomicFileWriter.h"
#include "DTITractParamsReader.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <fstream>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

constexpr double kDegToRad = M_PI / 180.0;

// Keys may have several words, so words are dropped up to and including the first one that holds a
// colon. For "Step Size (mm): 1" that is "(mm):", and the stream then stands before the 1. A blank
// must follow the colon: in "Size:1" the value would be dropped with the key.
bool skipToKey(std::istream& is) {
  std::string word;
  while (is >> word)
    if (word.find(':') != std::string::npos) return true;
  return false;
}

// Without a precision, to_chars gives the shortest text that reads back as exactly the same
// number, whatever the locale. 64 bytes are ample for that form, so the result code is not
// examined.
std::string shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, r.ptr);
}
// Floats need their own overload: widened to double, 0.1f would be written as 0.10000000149011612
// instead of 0.1.
std::string shortest(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, r.ptr);
}

const char* weightName(DTIPathWeight w) {
  switch (w) {
    case UNIF: return "UNIF";
    case PRIOR: return "PRIOR";
    case LIKE: return "LIKE";
    // POST shares the default branch, so a value outside the enumeration is also written as POST.
    default: return "POST";
  }
}

const char* methodName(DTIMCMethod m) {
  switch (m) {
    case FORWARD_STEP: return "FORWARD_STEP";
    case OLA: return "OLA";
    case KEEP_ALL: return "KEEP_ALL";
    case SISR: return "SISR";
    // As with the weights, MCMC also stands for a value that is not listed.
    default: return "MCMC";
  }
}

// The savers refuse names with blanks because string values are read back as a single word, which
// would cut such a name short. The unsigned char matters: isspace is undefined for negative values
// other than EOF.
bool hasBlank(const std::string& s) {
  for (unsigned char c : s)
    if (std::isspace(c)) return true;
  return false;
}

// The directory written before the names and the names that follow it: the
// longest directory all names share ("./" when they share none), so that the
// reader's directory + name gives each name back as a path to the same file.
bool splitDirectory(std::vector<std::string> names, std::string& dir,
                    std::vector<std::string>& rest, std::string& error) {
  // The names are a copy, so they can be rewritten below without touching the caller's strings,
  // and the caller may pass the same vector for the result. At least one name is required, since
  // names[0] is read without a check.
  bool anyAbsolute = false, anyRelative = false;
  for (const std::string& n : names) {
    if (n.empty() || hasBlank(n)) {
      error = n.empty() ? "a volume file name is empty" : "a volume file name holds blanks: " + n;
      return false;
    }
    (n[0] == '/' ? anyAbsolute : anyRelative) = true;
  }
  // Absolute and relative names can share no written prefix, so in a mixed set the relative ones
  // are made absolute first. With "/data/wm.nii" and "roi.nii" in the working directory /data, the
  // second becomes "/data/roi.nii".
  if (anyAbsolute && anyRelative) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof(cwd))) {
      error = "cannot find the current directory";
      return false;
    }
    for (std::string& n : names)
      if (n[0] != '/') n = std::string(cwd) + "/" + n;
  }
  // Tries each directory of the first name, from the shortest on, and stops at the first one that
  // some name lacks. For /data/s1/wm.nii, /data/s1/pdf.nii and /data/roi/voi.nii, "/" and "/data/"
  // pass and "/data/s1/" fails, which leaves s1/wm.nii, s1/pdf.nii and roi/voi.nii. A name equal
  // to the candidate also stops the search, as nothing would be left of it to write.
  std::string prefix;
  for (std::size_t cut = names[0].find('/'); cut != std::string::npos;
       cut = names[0].find('/', cut + 1)) {
    const std::string candidate = names[0].substr(0, cut + 1);
    bool shared = true;
    for (const std::string& n : names)
      if (n.compare(0, candidate.size(), candidate) != 0 || n.size() == candidate.size()) shared = false;
    if (!shared) break;
    prefix = candidate;
  }
  dir = prefix.empty() ? "./" : prefix;
  rest.clear();
  for (const std::string& n : names) rest.push_back(n.substr(prefix.size()));
  return true;
}

// Success is decided by commit() alone; the result of write() is not looked at here.
bool commit(kelvane::AtomicFileWriter& out, const std::string& text, const char* filename) {
  out.write(text);
  if (!out.commit()) {
    std::cerr << "Cannot save tracking parameters to " << filename << ": " << out.error() << std::endl;
    return false;
  }
  return true;
}

}  // namespace

// These defaults stay in force for every field that a loaded layout does not hold, such as the way
// mask flag and the VOI boxes in version 1. The smoothness goes through setSmoothness so that the
// deviation and both concentrations agree from the start.
DTITractParamsFile::DTITractParamsFile()
    : _desired_samples(1000),
      _step_size(1.0),
      _max_nodes(7),
      _min_nodes(7),
      _use_way_mask(false),
      _start_voi_pos(0, 0, 0),
      _start_voi_size(0, 0, 0),
      _start_is_seed(true),
      _end_voi_pos(0, 0, 0),
      _end_voi_size(0, 0, 0),
      _end_is_seed(true),
      _save_out_spacing(100),
      _wm_threshold(0.15),
      _absorption_rate_wm(0.9),
      _absorption_rate_non_wm(1.38e-87),
      _angle_cutoff(90 * kDegToRad),
      _lin_mid_cl(0.175),
      _lin_width_cl(0.15),
      _uniform_s(80) {
  setSmoothness(14);
}

// Turns a spread in degrees into a concentration, 1 / sin squared, after taking 4 degrees off. A
// spread of 14 uses sin 10 degrees and gives about 33.2; one of 60 leaves 56, is held at 54.74 and
// gives about 1.5.
double DTITractParamsFile::s2kSmooth(double s) {
  const double a = s - 4;
  double c;
  // Below 4 degrees (and at exactly 4, where sin(0) would give an infinite
  // concentration) the spread is held at sin 4 degrees.
  if (a <= 0)
    c = 0.0697564737441253;  // sin 4 degrees
  else if (a > 54.74)
    c = 0.8165408118857461;  // sin 54.74 degrees
  else
    c = std::sin(a * kDegToRad);
  return 1.0 / (c * c);
}

// Sets the deviation and the two concentrations derived from it together; assigning one field
// alone would let them drift apart. The second concentration uses the full angle without the 4
// degree offset: 14 degrees gives about 17.1, against 33.2 for the first. A deviation of 0 would
// divide by zero here, which is why the file readers demand an open angle range.
void DTITractParamsFile::setSmoothness(double degrees) {
  _smoothness_std_deg = degrees;
  _smoothness_kappa_s2k = s2kSmooth(degrees);
  const double s = std::sin(degrees * kDegToRad);
  _smoothness_kappa = 1.0 / (s * s);
}

// ----- value readers ----------------------------------------------------------

bool DTITractParamsFile::getLine(std::istream& is, bool& value) {
  std::string word;
  if (!skipToKey(is) || !(is >> word)) return false;
  // Any word other than these two spellings counts as false and is not an error, so "True" and "1"
  // both read as false.
  value = word == "true" || word == "TRUE";
  return true;
}

bool DTITractParamsFile::getLine(std::istream& is, std::string& value) {
  return skipToKey(is) && static_cast<bool>(is >> value);
}

bool DTITractParamsFile::getLine(std::istream& is, DTIPathWeight& value) {
  std::string word;
  if (!skipToKey(is) || !(is >> word)) return false;
  // Comparing with weightName keeps reading and writing on one set of spellings. The match is
  // exact, and on failure the caller's value is left as it was.
  static const DTIPathWeight all[] = {UNIF, PRIOR, LIKE, POST};
  for (DTIPathWeight w : all)
    if (word == weightName(w)) {
      value = w;
      return true;
    }
  std::cerr << "Invalid path weight." << std::endl;
  return false;
}

bool DTITractParamsFile::getLine(std::istream& is, Vector3<float>& value) {
  if (!skipToKey(is)) return false;
  float x, y, z;
  char sep;
  // One character of any kind is taken as the separator, and the next number skips blanks before
  // it. So "1, 2, 3" and "1 2 3" both work, but in "1 , 2" the blank is taken as the separator and
  // the comma then fails as a number.
  if (!(is >> x) || !is.get(sep) || !(is >> y) || !is.get(sep) || !(is >> z)) return false;
  value = Vector3<float>(x, y, z);
  return true;
}

bool DTITractParamsFile::getLine(std::istream& is, double& value) {
  return skipToKey(is) && static_cast<bool>(is >> value);
}

bool DTITractParamsFile::getLine(std::istream& is, std::uint32_t& value) {
  std::string word;
  if (!skipToKey(is) || !(is >> word)) return false;
  // Parsed from the whole word because extraction into an unsigned type would accept "-1" and wrap
  // it around. Here "-1", "12abc" and "4294967296" all fail, and the value is then unchanged.
  unsigned long long v = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
  if (r.ec != std::errc() || r.ptr != word.data() + word.size() || v > UINT32_MAX) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool DTITractParamsFile::getLine(std::istream& is, std::vector<double>& value) {
  value.clear();
  std::string word;
  if (!skipToKey(is) || !(is >> word)) return false;  // the opening bracket
  // Numbers and the words between them alternate until a word holds a closing bracket. In "[
  // 0.175, 0.15, 80 ]" the words are "[", ",", "," and "]". The blanks matter: "[0.175," would be
  // taken whole as the opening word and its number lost.
  while (word.find(']') == std::string::npos && word.find(')') == std::string::npos) {
    double v;
    if (!(is >> v)) return false;
    value.push_back(v);
    if (!(is >> word)) return false;
  }
  return true;
}

bool DTITractParamsFile::getLine(std::istream& is, DTIMCMethod& value) {
  std::string word;
  if (!skipToKey(is) || !(is >> word)) return false;
  // Only the first letter decides, and it must be a capital. A successful extraction never yields
  // an empty word, so word[0] exists.
  switch (word[0]) {
    case 'F': value = FORWARD_STEP; return true;
    case 'M': value = MCMC; return true;
    case 'O': value = OLA; return true;
    case 'K': value = KEEP_ALL; return true;
    case 'S': value = SISR; return true;
    default:
      std::cerr << "Invalid Monte Carlo Method from parameter file." << std::endl;
      return false;
  }
}

// ----- value writers ----------------------------------------------------------

void DTITractParamsFile::setLine(std::ostream& os, const char* key, bool value) {
  os << key << (value ? "true" : "false") << "\n";
}
void DTITractParamsFile::setLine(std::ostream& os, const char* key, const DTIPathWeight& value) {
  os << key << weightName(value) << "\n";
}
void DTITractParamsFile::setLine(std::ostream& os, const char* key, const DTIMCMethod& value) {
  os << key << methodName(value) << "\n";
}
// The comma directly after each number is what the vector reader above takes as its separator.
void DTITractParamsFile::setLine(std::ostream& os, const char* key, const Vector3<float>& value) {
  os << key << shortest(value.x) << ", " << shortest(value.y) << ", " << shortest(value.z) << "\n";
}
void DTITractParamsFile::setLine(std::ostream& os, const char* key, const std::vector<double>& value) {
  // An empty list writes no line at all, not even its key.
  if (value.empty()) return;
  os << key << "[ ";
  for (std::size_t i = 0; i < value.size(); ++i) os << (i ? ", " : "") << shortest(value[i]);
  os << " ]\n";
}
void DTITractParamsFile::setLine(std::ostream& os, const char* key, double value) {
  os << key << shortest(value) << "\n";
}
void DTITractParamsFile::setLine(std::ostream& os, const char* key, std::uint32_t value) {
  os << key << value << "\n";
}
void DTITractParamsFile::setLine(std::ostream& os, const char* key, const std::string& value) {
  os << key << value << "\n";
}

// ----- files --------------------------------------------------------------------

bool DTITractParamsFile::readSmoothnessCutoffShape(DTITractParamsReader& in) {
  using Range = DTITractParamsReader::Range;
  // The deviation goes through setSmoothness to refresh both concentrations, and the cutoff is
  // converted to radians, so 90 degrees becomes about 1.571. Fields set before a later failure
  // stay set; the loaders discard the whole object in that case.
  double s, cutoff;
  // A deviation of 0 or below (or of 180 degrees and more) is no spread of
  // directions; a negative cutoff would refuse every turn.
  if (!in.real("Local Path Segment Smoothness Standard Deviation", s, Range::OpenAngle) ||
      !in.real("Local Path Segment Angle Cutoff (degrees)", cutoff, Range::NonNegative))
    return false;
  setSmoothness(s);
  _angle_cutoff = cutoff * kDegToRad;
  std::vector<double> shape;
  if (!in.list("ShapeFunc Params (LinMidCl,LinWidthCl,UniformS)", shape)) return false;
  if (shape.size() != 3) {
    std::cerr << "Error reading shape function parameters from file." << std::endl
              << "Tracking parameters file " << in.file() << ": \"" << in.key() << "\" holds " << shape.size()
              << " values, not the three LinMidCl, LinWidthCl, UniformS." << std::endl;
    return false;
  }
  _lin_mid_cl = shape[0];
  _lin_width_cl = shape[1];
  _uniform_s = shape[2];
  return true;
}

// The sampling and score values both versions hold, from "Save Out Spacing"
// on (the smoothness, cutoff and shape follow them).
bool DTITractParamsFile::readScoreValues(DTITractParamsReader& in, const char* thresholdKey) {
  // The generator divides by the spacing.
  return in.whole("Save Out Spacing", _save_out_spacing, 1) && in.real(thresholdKey, _wm_threshold) &&
         in.real("Absorption Rate WM", _absorption_rate_wm) &&
         in.real("Absorption Rate Penalty for NonWM", _absorption_rate_non_wm) && readSmoothnessCutoffShape(in);
}

DTITractParamsFile* DTITractParamsFile::load1(const char* filename) {
  using Range = DTITractParamsReader::Range;
  // Returns an object the caller must delete, or null after any failure.
  std::cerr << "Loading Track Params File" << std::endl;
  std::ifstream is(filename ? filename : "");
  if (!is) {
    std::cerr << "Cannot open tracking parameters file " << (filename ? filename : "") << std::endl;
    return nullptr;
  }
  // The classic locale fixes the decimal point, so "0.15" is read the same way whatever the global
  // locale is.
  is.imbue(std::locale::classic());
  DTITractParamsReader in(is, filename);
  // The keys are listed in the order in which save1 writes them and the calls below ask for them.
  in.setLayout({"Parameters Version", "Image Directory", "WM Mask Filename", "PDF Filename", "ROI Mask Filename",
                "Desired Samples", "Max Pathway Nodes", "Min Pathway Nodes", "Step Size (mm)", "VOI1 Starts Tracks",
                "VOI2 Starts Tracks", "Save Out Spacing", "WM Mask Threshold", "Absorption Rate WM",
                "Absorption Rate Penalty for NonWM", "Local Path Segment Smoothness Standard Deviation",
                "Local Path Segment Angle Cutoff (degrees)", "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS)"});
  // Owned here until release(), so each early return also frees the partly filled object.
  auto p = std::make_unique<DTITractParamsFile>();
  std::uint32_t version = 0;
  if (!in.whole("Parameters Version", version)) return nullptr;
  if (version != 1) {
    std::cerr << "Need tracking parameters version 1." << std::endl
              << "Tracking parameters file " << filename << ": \"" << in.key() << "\" is " << version << "."
              << std::endl;
    return nullptr;
  }
  std::string dir;
  if (!in.text("Image Directory", dir) || !in.text("WM Mask Filename", p->_wm_filename) ||
      !in.text("PDF Filename", p->_pdf_filename) || !in.text("ROI Mask Filename", p->_voi_mask_filename))
    return nullptr;
  // Directory and name are joined as they stand, with no slash put between them. The directory
  // must therefore end in one, as those from splitDirectory do: "./" and "wm.nii" give "./wm.nii".
  p->_wm_filename = dir + p->_wm_filename;
  p->_pdf_filename = dir + p->_pdf_filename;
  p->_voi_mask_filename = dir + p->_voi_mask_filename;
  if (!in.whole("Desired Samples", p->_desired_samples) || !in.whole("Max Pathway Nodes", p->_max_nodes) ||
      !in.whole("Min Pathway Nodes", p->_min_nodes) || !in.real("Step Size (mm)", p->_step_size, Range::Positive) ||
      !in.flag("VOI1 Starts Tracks", p->_start_is_seed) || !in.flag("VOI2 Starts Tracks", p->_end_is_seed) ||
      !p->readScoreValues(in, "WM Mask Threshold"))
    return nullptr;
  return p.release();
}

bool DTITractParamsFile::save1(const char* filename) const {
  std::cerr << "Saving Track Params File" << std::endl;
  std::string dir, error;
  std::vector<std::string> names;
  // The names are checked before the writer is created, so a refused name ends the save before any
  // output begins.
  if (!splitDirectory({_wm_filename, _pdf_filename, _voi_mask_filename}, dir, names, error)) {
    std::cerr << "Cannot save tracking parameters to " << filename << ": " << error << std::endl;
    return false;
  }
  std::ostringstream os;
  // A locale with digit grouping could write the integer 1000 as "1,000", which the whole-number
  // reader would reject.
  os.imbue(std::locale::classic());
  // The type must be spelled out: a plain int converts equally well to bool, double and uint32_t,
  // and the call would be ambiguous.
  setLine(os, "Parameters Version: ", std::uint32_t(1));
  setLine(os, "Image Directory: ", dir);
  setLine(os, "WM Mask Filename: ", names[0]);
  setLine(os, "PDF Filename: ", names[1]);
  setLine(os, "ROI Mask Filename: ", names[2]);
  setLine(os, "Desired Samples: ", _desired_samples);
  setLine(os, "Max Pathway Nodes: ", _max_nodes);
  setLine(os, "Min Pathway Nodes: ", _min_nodes);
  setLine(os, "Step Size (mm): ", _step_size);
  setLine(os, "VOI1 Starts Tracks: ", _start_is_seed);
  setLine(os, "VOI2 Starts Tracks: ", _end_is_seed);
  setLine(os, "Save Out Spacing: ", _save_out_spacing);
  setLine(os, "WM Mask Threshold: ", _wm_threshold);
  setLine(os, "Absorption Rate WM: ", _absorption_rate_wm);
  setLine(os, "Absorption Rate Penalty for NonWM: ", _absorption_rate_non_wm);
  // Only the deviation is stored; both concentrations are computed again from it on loading.
  setLine(os, "Local Path Segment Smoothness Standard Deviation: ", _smoothness_std_deg);
  // Back to degrees, undoing the conversion made on loading.
  setLine(os, "Local Path Segment Angle Cutoff (degrees): ", _angle_cutoff / kDegToRad);
  setLine(os, "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): ",
          std::vector<double>{_lin_mid_cl, _lin_width_cl, _uniform_s});
  kelvane::AtomicFileWriter out(filename);
  return commit(out, os.str(), filename);
}

DTITractParamsFile* DTITractParamsFile::load0(const char* filename) {
  using Range = DTITractParamsReader::Range;
  std::cerr << "Loading Tract Params File" << std::endl;
  std::ifstream is(filename ? filename : "");
  if (!is) {
    std::cerr << "Cannot open tracking parameters file " << (filename ? filename : "") << std::endl;
    return nullptr;
  }
  is.imbue(std::locale::classic());
  DTITractParamsReader in(is, filename);
  // This layout has no version and no image directory, so each of its five file names is used
  // exactly as written.
  in.setLayout({"Tensor Filename", "WM Mask Filename", "PDF Filename", "ROI Mask Filename", "Exclusion Mask Filename",
                "Using Way Mask", "Desired Samples", "Max Pathway Nodes", "Min Pathway Nodes", "Step Size (mm)",
                "Start VOI Pos (ijk)", "Start VOI Size (ijk)", "Start Is Seed VOI", "End VOI Pos (ijk)",
                "End VOI Size (ijk)", "End Is Seed VOI", "Save Out Spacing", kWmThresholdKey,
                "Absorption Rate WM", "Absorption Rate Penalty for NonWM",
                "Local Path Segment Smoothness Standard Deviation", "Local Path Segment Angle Cutoff (degrees)",
                "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS)"});
  auto p = std::make_unique<DTITractParamsFile>();
  if (!in.text("Tensor Filename", p->_tensor_filename) || !in.text("WM Mask Filename", p->_wm_filename) ||
      !in.text("PDF Filename", p->_pdf_filename) || !in.text("ROI Mask Filename", p->_voi_mask_filename) ||
      !in.text("Exclusion Mask Filename", p->_exclusion_mask_filename))
    return nullptr;
  // The calls run left to right and stop at the first failure, so their order is the order of the
  // lines in the file.
  if (!in.flag("Using Way Mask", p->_use_way_mask) || !in.whole("Desired Samples", p->_desired_samples) ||
      !in.whole("Max Pathway Nodes", p->_max_nodes) || !in.whole("Min Pathway Nodes", p->_min_nodes) ||
      !in.real("Step Size (mm)", p->_step_size, Range::Positive) ||
      !in.vector3("Start VOI Pos (ijk)", p->_start_voi_pos) || !in.vector3("Start VOI Size (ijk)", p->_start_voi_size) ||
      !in.flag("Start Is Seed VOI", p->_start_is_seed) || !in.vector3("End VOI Pos (ijk)", p->_end_voi_pos) ||
      !in.vector3("End VOI Size (ijk)", p->_end_voi_size) || !in.flag("End Is Seed VOI", p->_end_is_seed) ||
      !p->readScoreValues(in, kWmThresholdKey))
    return nullptr;
  return p.release();
}

bool DTITractParamsFile::save0(const char* filename) const {
  std::cerr << "Saving Tract Params File" << std::endl;
  // No directory is split off here, so it is enough that each of the five names is one non-empty
  // word.
  for (const std::string* n : {&_tensor_filename, &_wm_filename, &_pdf_filename,
                               &_voi_mask_filename, &_exclusion_mask_filename}) {
    if (n->empty() || hasBlank(*n)) {
      std::cerr << "Cannot save tracking parameters to " << filename
                << ": a file name is empty or holds blanks" << std::endl;
      return false;
    }
  }
  std::ostringstream os;
  os.imbue(std::locale::classic());
  setLine(os, "Tensor Filename: ", _tensor_filename);
  setLine(os, "WM Mask Filename: ", _wm_filename);
  setLine(os, "PDF Filename: ", _pdf_filename);
  setLine(os, "ROI Mask Filename: ", _voi_mask_filename);
  setLine(os, "Exclusion Mask Filename: ", _exclusion_mask_filename);
  setLine(os, "Using Way Mask: ", _use_way_mask);
  setLine(os, "Desired Samples: ", _desired_samples);
  setLine(os, "Max Pathway Nodes: ", _max_nodes);
  setLine(os, "Min Pathway Nodes: ", _min_nodes);
  setLine(os, "Step Size (mm): ", _step_size);
  setLine(os, "Start VOI Pos (ijk): ", _start_voi_pos);
  setLine(os, "Start VOI Size (ijk): ", _start_voi_size);
  setLine(os, "Start Is Seed VOI: ", _start_is_seed);
  setLine(os, "End VOI Pos (ijk): ", _end_voi_pos);
  setLine(os, "End VOI Size (ijk): ", _end_voi_size);
  setLine(os, "End Is Seed VOI: ", _end_is_seed);
  setLine(os, "Save Out Spacing: ", _save_out_spacing);
  // The key constant is shared with load0, which keeps both sides on one spelling. The joined
  // string is a temporary that lives until the call returns, long enough for its c_str().
  setLine(os, (std::string(kWmThresholdKey) + ": ").c_str(), _wm_threshold);
  setLine(os, "Absorption Rate WM: ", _absorption_rate_wm);
  setLine(os, "Absorption Rate Penalty for NonWM: ", _absorption_rate_non_wm);
  setLine(os, "Local Path Segment Smoothness Standard Deviation: ", _smoothness_std_deg);
  setLine(os, "Local Path Segment Angle Cutoff (degrees): ", _angle_cutoff / kDegToRad);
  setLine(os, "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): ",
          std::vector<double>{_lin_mid_cl, _lin_width_cl, _uniform_s});
  kelvane::AtomicFileWriter out(filename);
  return commit(out, os.str(), filename);
}
