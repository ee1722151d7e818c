/*
 * Turns the older tracking-parameters text into a settings object and back. Loading sends values
 * through one Reader in a fixed key order, where a refused value becomes a DTIFatalError, so a
 * caller gets a whole object or an exception. Writing builds the full text in memory in the same
 * order and then replaces the target file through an atomic writer. Because values are matched by
 * position, the key list, the sequence of reads and the sequence of written lines must agree.
 * Settings outside that list keep their constructor values after a load and are lost when an
 * object is saved and loaded again.
 */
#include "legacy/pathlib/DTITractParamsFile.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>

#include "AtomicFileWriter.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "pathlib/DTITractParamsReader.h"

namespace legacy {

namespace {

using Current = ::DTITractParamsFile;
using Range = ::DTITractParamsReader::Range;

// The older files' name of the white-matter threshold.
const std::string& faThresholdKey() {
  // Built on first call, so it does not depend on the initialization order of other globals, and
  // kept until the program ends, so the c_str() taken from it while loading stays valid. The
  // reader and the writer both take the key from here and cannot drift apart.
  static const std::string key = std::string("FA Absorption ") + Current::kWmThresholdKey;
  return key;
}

// The keys in the order load060822 reads them, as the canonical file writes them.
const std::vector<std::string>& layout() {
  // A new key has to go into the same place here, in load060822 and in text060822.
  static const std::vector<std::string> keys = {
      "Tensor Filename", "FA Filename", "PDF Filename", "VOI Mask Filename", "Compute FA",
      "Sampler Type (SISR, MCMC)", "Desired Samples", "Burn-In", "Max Pathway Nodes", "Min Pathway Nodes",
      "Step Size (mm)", "Skip Samples", "Start VOI Pos (ijk)", "Start VOI Size (ijk)", "Start Valid Cortex VOI",
      "End VOI Pos (ijk)", "End VOI Size (ijk)", "End Valid Cortex VOI", "translateMut", "ISRMut", "ESRMut",
      "Temp Swap Prob", "Inv Temp Vec", "Start Path Tries", "Save Out Spacing",
      faThresholdKey(), "Absorption Rate Normal", "Absorption Rate Penalty for GM",
      "Local Path Segment Smoothness Standard Deviation", "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS)"};
  return keys;
}

// The reader's refusal as the error that ends the program; first the older
// message the value's kind has always given, when it has one.
struct Reader {
  ::DTITractParamsReader in;
  // The call into the reader is evaluated as the argument, before this body runs, so in.error()
  // here describes that very read.
  void check(bool ok, const char* olderMessage = nullptr) {
    if (ok) return;
    throw DTIFatalError(olderMessage ? std::string(olderMessage) + "\n" + in.error() : in.error());
  }
  // The type of the destination field picks the parser: a std::uint32_t such as the burn-in goes
  // through whole(), a double through real(). Changing a field's type therefore changes which text
  // the file may hold.
  void read(const char* key, std::string& v) { check(in.text(key, v)); }
  void read(const char* key, bool& v) { check(in.flag(key, v)); }
  void read(const char* key, std::uint32_t& v) { check(in.whole(key, v)); }
  void read(const char* key, double& v, Range r = Range::Any) { check(in.real(key, v, r)); }
  void read(const char* key, std::vector<double>& v) { check(in.list(key, v)); }
  void read(const char* key, DTIMCMethod& v) {
    check(in.method(key, v), "Invalid Monte Carlo Method from parameter file.");
  }
  // The value is parsed into a local float vector and converted after the check, so v is untouched
  // when the read is refused.
  void read(const char* key, DTIVector& v, Range r = Range::Any) {
    Vector3<float> x;
    check(in.vector3(key, x, r));
    v = toDTIVector(x);
  }
};

bool usableName(const std::string& s) {
  if (s.empty()) return false;
  // The bytes are taken as unsigned char because std::isspace is undefined for negative values,
  // which plain char can give for non-ASCII names. A name like "my tensor.hdr" fails at the blank.
  for (unsigned char c : s)
    if (std::isspace(c)) return false;
  return true;
}

}  // namespace

// The node limits start equal (7 and 7), which the loader's minimum-above-maximum test accepts. A
// default object is not yet a loadable file, though: its volume names are empty, which save060822
// refuses, and its start region has size 0, which load060822 refuses. The path weight, the
// absorption switch, both trial counts and _other_mut are not touched by loading, so the values
// set here stay in force until a caller changes them.
DTITractParamsFile::DTITractParamsFile()
    : _desired_samples(1000),
      _burn_in(100),
      _step_size(1.0),
      _skip_samples(5),
      _max_nodes(7),
      _min_nodes(7),
      _use_absorption(false),
      _compute_fa(false),
      _start_voi_pos(3, 0.0f),
      _start_voi_size(3, 0.0f),
      _start_valid_cortex(true),
      _end_voi_pos(3, 0.0f),
      _end_voi_size(3, 0.0f),
      _end_valid_cortex(true),
      _sampler_type(MCMC),
      _path_weight(POST),
      _trials_per_node(5),
      _trials_per_node_length_change(20),
      _start_path_tries(200),
      _save_out_spacing(100),
      _translate_mut(1.0),
      _isr_mut(1.0),
      _esr_mut(10.0),
      _other_mut{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      _temp_swap_prob(0.1),
      _inv_temp_vec{1.0},
      _fa_absorption_threshold(0.15),
      _absorption_rate_normal(0.9),
      _absorption_rate_penalty(1.38e-87),
      _smoothness_std(0.628),
      _lin_mid_cl(0.175),
      _lin_width_cl(0.15),
      _uniform_s(80) {}

std::unique_ptr<DTITractParamsFile> DTITractParamsFile::load060822(const char* name) {
  // Printed before the open is tried, so the line also appears when the file is missing.
  std::cerr << "Loading Tract Params File" << std::endl;
  const std::string file = name ? name : "";
  std::ifstream in(file);
  // This return bypasses the checks of the stream overload and reports nothing; the caller
  // receives empty volume names and a start region of size 0. A null name arrives here as an empty
  // path.
  if (!in) return std::make_unique<DTITractParamsFile>();
  return load060822(in, file);
}

std::unique_ptr<DTITractParamsFile> DTITractParamsFile::load060822(std::istream& in, const std::string& file) {
  // Keeps number parsing independent of the global locale, where a decimal comma could break
  // "0.15". The caller's stream keeps this locale afterwards.
  in.imbue(std::locale::classic());
  auto p = std::make_unique<DTITractParamsFile>();
  Reader r{::DTITractParamsReader(in, file, nullptr)};
  // Set before the first read, so that the order check covers the tensor key too.
  r.in.setLayout(layout());
  r.read("Tensor Filename", p->_tensor_filename);
  r.read("FA Filename", p->_fa_filename);
  r.read("PDF Filename", p->_pdf_filename);
  r.read("VOI Mask Filename", p->_voi_mask_filename);
  r.read("Compute FA", p->_compute_fa);
  r.read("Sampler Type (SISR, MCMC)", p->_sampler_type);
  r.read("Desired Samples", p->_desired_samples);
  r.read("Burn-In", p->_burn_in);
  r.read("Max Pathway Nodes", p->_max_nodes);
  r.read("Min Pathway Nodes", p->_min_nodes);
  r.read("Step Size (mm)", p->_step_size, Range::Positive);
  r.read("Skip Samples", p->_skip_samples);
  r.read("Start VOI Pos (ijk)", p->_start_voi_pos);
  r.read("Start VOI Size (ijk)", p->_start_voi_size, Range::Positive);
  r.read("Start Valid Cortex VOI", p->_start_valid_cortex);
  r.read("End VOI Pos (ijk)", p->_end_voi_pos);
  // All three 0: no end region (the end-segment regrowth then grows to the
  // node limit).
  r.read("End VOI Size (ijk)", p->_end_voi_size, Range::Extent);
  r.read("End Valid Cortex VOI", p->_end_valid_cortex);
  r.read("translateMut", p->_translate_mut);
  r.read("ISRMut", p->_isr_mut);
  r.read("ESRMut", p->_esr_mut);
  r.read("Temp Swap Prob", p->_temp_swap_prob, Range::Probability);
  r.read("Inv Temp Vec", p->_inv_temp_vec);
  r.read("Start Path Tries", p->_start_path_tries);
  r.read("Save Out Spacing", p->_save_out_spacing);
  r.read(faThresholdKey().c_str(), p->_fa_absorption_threshold);
  r.read("Absorption Rate Normal", p->_absorption_rate_normal);
  r.read("Absorption Rate Penalty for GM", p->_absorption_rate_penalty);
  r.read("Local Path Segment Smoothness Standard Deviation", p->_smoothness_std, Range::Positive);
  std::vector<double> shape;
  r.read("ShapeFunc Params (LinMidCl,LinWidthCl,UniformS)", shape);
  // The size is tested before the indexing below, since a list such as two values would otherwise
  // be read past its end. The key named in the message comes from the reader, which still stands
  // at this last read.
  if (shape.size() != 3)
    throw DTIFatalError("Error reading shape function parameters from file.\nTracking parameters file " + file +
                        ": \"" + r.in.key() + "\" holds " + std::to_string(shape.size()) +
                        " values, not the three LinMidCl, LinWidthCl, UniformS.");
  p->_lin_mid_cl = shape[0];
  p->_lin_width_cl = shape[1];
  p->_uniform_s = shape[2];
  // Tested once both limits are known. Equal limits pass, giving pathways of one fixed node count;
  // 8 against 7 throws.
  if (p->_min_nodes > p->_max_nodes)
    throw DTIFatalError("Parameters file " + file + ": \"Min Pathway Nodes\" (" + std::to_string(p->_min_nodes) +
                        ") is above \"Max Pathway Nodes\" (" + std::to_string(p->_max_nodes) +
                        "): no pathway can have both.");
  return p;
}

std::string DTITractParamsFile::text060822() const {
  std::ostringstream os;
  // In a locale with digit grouping, 1000 could come out as "1,000", which does not read back as a
  // whole number.
  os.imbue(std::locale::classic());
  // Each label carries its colon at the very end, because the value is taken after the next word
  // that holds one; a colon earlier in a label would end the key too soon.
  Current::setLine(os, "Tensor Filename: ", _tensor_filename);
  Current::setLine(os, "FA Filename: ", _fa_filename);
  Current::setLine(os, "PDF Filename: ", _pdf_filename);
  Current::setLine(os, "VOI Mask Filename: ", _voi_mask_filename);
  Current::setLine(os, "Compute FA: ", _compute_fa);
  Current::setLine(os, "Sampler Type (SISR, MCMC): ", _sampler_type);
  Current::setLine(os, "Desired Samples: ", _desired_samples);
  Current::setLine(os, "Burn-In: ", _burn_in);
  Current::setLine(os, "Max Pathway Nodes: ", _max_nodes);
  Current::setLine(os, "Min Pathway Nodes: ", _min_nodes);
  Current::setLine(os, "Step Size (mm): ", _step_size);
  Current::setLine(os, "Skip Samples: ", _skip_samples);
  Current::setLine(os, "Start VOI Pos (ijk): ", toVector3(_start_voi_pos));
  Current::setLine(os, "Start VOI Size (ijk): ", toVector3(_start_voi_size));
  Current::setLine(os, "Start Valid Cortex VOI: ", _start_valid_cortex);
  Current::setLine(os, "End VOI Pos (ijk): ", toVector3(_end_voi_pos));
  Current::setLine(os, "End VOI Size (ijk): ", toVector3(_end_voi_size));
  Current::setLine(os, "End Valid Cortex VOI: ", _end_valid_cortex);
  Current::setLine(os, "translateMut: ", _translate_mut);
  Current::setLine(os, "ISRMut: ", _isr_mut);
  Current::setLine(os, "ESRMut: ", _esr_mut);
  Current::setLine(os, "Temp Swap Prob: ", _temp_swap_prob);
  // An empty list is written as "[]" (which reads back empty), not left out:
  // a missing line would shift every later value onto the wrong key.
  if (_inv_temp_vec.empty())
    os << "Inv Temp Vec: []\n";
  else
    Current::setLine(os, "Inv Temp Vec: ", _inv_temp_vec);
  Current::setLine(os, "Start Path Tries: ", _start_path_tries);
  Current::setLine(os, "Save Out Spacing: ", _save_out_spacing);
  Current::setLine(os, (faThresholdKey() + ": ").c_str(), _fa_absorption_threshold);
  Current::setLine(os, "Absorption Rate Normal: ", _absorption_rate_normal);
  Current::setLine(os, "Absorption Rate Penalty for GM: ", _absorption_rate_penalty);
  Current::setLine(os, "Local Path Segment Smoothness Standard Deviation: ", _smoothness_std);
  // Written as one list because load060822 reads it as one and assigns by index: the defaults go
  // out in the order 0.175, 0.15, 80.
  Current::setLine(os, "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): ",
                   std::vector<double>{_lin_mid_cl, _lin_width_cl, _uniform_s});
  return os.str();
}

bool DTITractParamsFile::save060822(const char* name) const {
  const std::string file = name ? name : "";
  // The names are checked before the writer is created, so a refusal leaves an existing file as it
  // was. The loop runs over pointers to avoid copying the strings.
  for (const std::string* n : {&_tensor_filename, &_fa_filename, &_pdf_filename, &_voi_mask_filename}) {
    if (!usableName(*n)) {
      std::cerr << "Cannot save tracking parameters to " << file << ": a volume file name is empty or holds blanks"
                << std::endl;
      return false;
    }
  }
  kelvane::AtomicFileWriter out(file);
  out.write(text060822());
  // The result of commit() decides success; write() is not checked on its own.
  if (!out.commit()) {
    std::cerr << "Cannot save tracking parameters to " << file << ": " << out.error() << std::endl;
    return false;
  }
  return true;
}

}  // namespace legacy
