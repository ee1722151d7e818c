// The older tracking-parameters file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "TempDir.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTITractParamsFile.h"

using kelvane::test::TempDir;
using Params = legacy::DTITractParamsFile;

namespace {

// A complete parameter text that the tests take as their starting point. KeyTextsAreNotCompared
// shows that a value is bound by its position, so the order of these lines matters as much as
// their content. Many values differ from the defaults checked in the missing-file test (250
// desired samples against 1000, burn-in 40 against 100), so a field that was skipped would be
// noticed.
std::string canonical() {
  return "Tensor Filename: /data/tensors.nii.gz\n"
         "FA Filename: /data/fa.nii.gz\n"
         "PDF Filename: /data/pdf.nii.gz\n"
         "VOI Mask Filename: /data/mask.nii.gz\n"
         "Compute FA: true\n"
         "Sampler Type (SISR, MCMC): FORWARD_STEP\n"
         "Desired Samples: 250\n"
         "Burn-In: 40\n"
         "Max Pathway Nodes: 90\n"
         "Min Pathway Nodes: 12\n"
         "Step Size (mm): 1.5\n"
         "Skip Samples: 3\n"
         "Start VOI Pos (ijk): 10, 20.5, 30\n"
         "Start VOI Size (ijk): 4,5,6\n"
         "Start Valid Cortex VOI: false\n"
         "End VOI Pos (ijk): 1, 2, 3\n"
         "End VOI Size (ijk): 7, 8, 9\n"
         "End Valid Cortex VOI: TRUE\n"
         "translateMut: 2\n"
         "ISRMut: 3\n"
         "ESRMut: 11\n"
         "Temp Swap Prob: 0.2\n"
         "Inv Temp Vec: [ 1, 0.5, 0.25 ]\n"
         "Start Path Tries: 77\n"
         "Save Out Spacing: 25\n"
         "FA Absorption Threshold for WM/GM spec" "ification: 0.2\n"
         "Absorption Rate Normal: 0.8\n"
         "Absorption Rate Penalty for GM: 1e-80\n"
         "Local Path Segment Smoothness Standard Deviation: 0.5\n"
         "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): [ 0.2, 0.1, 70 ]\n";
}

// Feeds the text through the stream overload, so no file is opened. The name "test.txt" just
// labels the source and has to turn up in the error messages checked below.
std::unique_ptr<Params> parse(const std::string& text) {
  std::istringstream in(text);
  return Params::load060822(in, "test.txt");
}

// Changes the first occurrence only, in its own copy of the text. If the fragment is absent, the
// expectation records a failure and replace() then throws std::out_of_range, so a case cannot go
// on with an unedited text.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return s.replace(at, from.size(), to);
}

// Turns the outcome of a parse into a number: 0 when the text is accepted, the exception's status
// when it is refused. Exceptions of other types pass through and fail the calling test.
int statusOf(const std::string& text, std::string* message = nullptr) {
  try {
    parse(text);
  } catch (const legacy::DTIFatalError& e) {
    // Written on a refusal only. After an accepted text the caller's string still holds the
    // message of an earlier call.
    if (message) *message = e.what();
    return e.status();
  }
  return 0;
}

}  // namespace

TEST(LegacyParams, CanonicalFile) {
  auto p = parse(canonical());
  EXPECT_EQ(p->_tensor_filename, "/data/tensors.nii.gz");
  EXPECT_EQ(p->_voi_mask_filename, "/data/mask.nii.gz");
  EXPECT_TRUE(p->_compute_fa);
  EXPECT_EQ(p->_sampler_type, FORWARD_STEP);
  EXPECT_EQ(p->_desired_samples, 250u);
  EXPECT_EQ(p->_burn_in, 40u);
  EXPECT_EQ(p->_max_nodes, 90u);
  EXPECT_EQ(p->_min_nodes, 12u);
  EXPECT_EQ(p->_step_size, 1.5);
  EXPECT_EQ(p->_skip_samples, 3u);
  EXPECT_EQ(p->_start_voi_pos[1], 20.5f);
  EXPECT_EQ(p->_start_voi_size[2], 6.0f);  // written without blanks
  EXPECT_FALSE(p->_start_valid_cortex);
  EXPECT_EQ(p->_end_voi_size[0], 7.0f);
  EXPECT_TRUE(p->_end_valid_cortex);  // "TRUE"
  EXPECT_EQ(p->_esr_mut, 11.0);
  // Exact comparison is intended: the text 0.2 must become the same double as the literal. A
  // detour through float would give a different value.
  EXPECT_EQ(p->_temp_swap_prob, 0.2);
  EXPECT_EQ(p->_inv_temp_vec, (std::vector<double>{1, 0.5, 0.25}));
  EXPECT_EQ(p->_start_path_tries, 77u);
  EXPECT_EQ(p->_save_out_spacing, 25u);
  // 1e-80 is far below the smallest float, so reading this value in single precision would give 0.
  EXPECT_EQ(p->_absorption_rate_penalty, 1e-80);
  EXPECT_EQ(p->_smoothness_std, 0.5);
  EXPECT_EQ(p->_lin_mid_cl, 0.2);
  EXPECT_EQ(p->_uniform_s, 70.0);
  // Never read: the defaults stay.
  EXPECT_EQ(p->_path_weight, POST);
  // The canonical text has no line for this field or its two neighbours.
  EXPECT_FALSE(p->_use_absorption);
  EXPECT_EQ(p->_trials_per_node, 5u);
}

// Values are matched by line order. Two keys are renamed with their colons kept, and the values
// after them must still reach the same fields.
TEST(LegacyParams, KeyTextsAreNotCompared) {
  std::string text = canonical();
  text = replaced(text, "Desired Samples:", "How many:");
  text = replaced(text, "Sampler Type (SISR, MCMC):", "kind:");
  auto p = parse(text);
  EXPECT_EQ(p->_desired_samples, 250u);
  EXPECT_EQ(p->_sampler_type, FORWARD_STEP);
}

TEST(LegacyParams, ValueForms) {
  struct Case {
    std::string from, to;
    std::function<void(const Params&)> check;
  };
  // Accepted spellings, one edit per case. Mixed-case "True" reads as false although "true" and
  // "TRUE" both read as true. "Metropolis" gives MCMC and "KEEP" gives KEEP_ALL. A list may end in
  // a round bracket or be empty, and blanks after commas may be mixed.
  const Case cases[] = {
      {"Compute FA: true", "Compute FA: True", [](auto& p) { EXPECT_FALSE(p._compute_fa); }},
      {"FORWARD_STEP", "Metropolis", [](auto& p) { EXPECT_EQ(p._sampler_type, MCMC); }},
      {"FORWARD_STEP", "KEEP", [](auto& p) { EXPECT_EQ(p._sampler_type, KEEP_ALL); }},
      {"FORWARD_STEP", "OLA", [](auto& p) { EXPECT_EQ(p._sampler_type, OLA); }},
      {"FORWARD_STEP", "SISR", [](auto& p) { EXPECT_EQ(p._sampler_type, SISR); }},
      {"[ 1, 0.5, 0.25 ]", "[ 1, 0.5, 0.25 )", [](auto& p) { EXPECT_EQ(p._inv_temp_vec.size(), 3u); }},
      {"[ 1, 0.5, 0.25 ]", "[]", [](auto& p) { EXPECT_TRUE(p._inv_temp_vec.empty()); }},
      {"[ 1, 0.5, 0.25 ]", "[ 0.7 ]", [](auto& p) { EXPECT_EQ(p._inv_temp_vec, std::vector<double>{0.7}); }},
      {"10, 20.5, 30", "10,20.5, 30", [](auto& p) { EXPECT_EQ(p._start_voi_pos[2], 30.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // Starts from a fresh canonical text, so edits do not add up from case to case. The parsed
    // object is a temporary that lives until the check has returned.
    c.check(*parse(replaced(canonical(), c.from, c.to)));
  }
}

TEST(LegacyParams, RefusalsEndWithStatusOne) {
  std::string message;
  // Method names are case-sensitive: "SISR" is accepted above, "sisr" is not.
  EXPECT_EQ(statusOf(replaced(canonical(), "FORWARD_STEP", "sisr"), &message), 1);
  EXPECT_EQ(message, "Invalid Monte Carlo Method from parameter file.");
  // Five numbers where three are needed, so surplus values are refused rather than dropped.
  EXPECT_EQ(statusOf(replaced(canonical(), "[ 0.2, 0.1, 70 ]", "[ 0.2, 0.1, 70, 1, 2 ]"), &message), 1);
  EXPECT_EQ(message,
            "Error reading shape function parameters from file.\nThe key \"ShapeFunc Params "
            "(LinMidCl,LinWidthCl,UniformS):\" of test.txt needs three numbers.");
  // An unparsable number, an unclosed list and a file that ends early name the key.
  EXPECT_EQ(statusOf(replaced(canonical(), "Burn-In: 40", "Burn-In: forty"), &message), 1);
  EXPECT_NE(message.find("Burn-In"), std::string::npos) << message;
  EXPECT_NE(message.find("test.txt"), std::string::npos) << message;
  // With no closing bracket at all the list is refused, unlike the mismatched ")" in ValueForms.
  EXPECT_EQ(statusOf(replaced(canonical(), "[ 1, 0.5, 0.25 ]", "[ 1, 0.5, 0.25"), &message), 1);
  const std::string text = canonical();
  // Tries prefixes of 0, 7, 14 and so on characters, so the text ends inside keys, inside values
  // and between lines. The empty text counts as a refusal too, unlike a missing file, which gives
  // defaults.
  for (std::size_t cut = 0; cut < text.size(); cut += 7) {
    const std::string head = text.substr(0, cut);
    // A prefix that holds the whole last list lacks just the final newline, so no refusal is
    // demanded for it.
    if (head.find("[ 0.2, 0.1, 70 ]") != std::string::npos) continue;
    EXPECT_EQ(statusOf(head), 1) << "cut at " << cut;
  }
}

TEST(LegacyParams, MissingFileGivesDefaultsAndSaveRoundTrips) {
  TempDir dir;
  auto d = Params::load060822(dir.file("missing.txt").c_str());
  EXPECT_EQ(d->_desired_samples, 1000u);
  EXPECT_EQ(d->_burn_in, 100u);
  EXPECT_EQ(d->_max_nodes, 7u);
  EXPECT_EQ(d->_save_out_spacing, 100u);
  EXPECT_EQ(d->_sampler_type, MCMC);
  EXPECT_EQ(d->_inv_temp_vec, std::vector<double>{1.0});
  EXPECT_EQ(d->_lin_width_cl, 0.15);
  EXPECT_EQ(d->_uniform_s, 80.0);
  // The defaults can be used in memory but not saved: save reports this by returning false, not by
  // throwing.
  EXPECT_FALSE(d->save060822(dir.file("defaults.txt").c_str())) << "empty file names cannot be read back";

  auto p = parse(canonical());
  p->_inv_temp_vec.clear();
  // Needs enough written digits to come back as the same double, which the exact check of q's step
  // size below demands.
  p->_step_size = 0.1;  // not exact in binary
  ASSERT_TRUE(p->save060822(dir.file("saved.txt").c_str()));
  auto q = Params::load060822(dir.file("saved.txt").c_str());
  // Compares all written values at once. It would miss a value rounded while writing, because the
  // rounded value is written the same way again; hence the separate field checks further down.
  EXPECT_EQ(q->text060822(), p->text060822());
  // The writer's key texts are the canonical ones, line by line.
  auto keys = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    // Cuts at the last ": " to drop the value, so "Burn-In: 40" leaves "Burn-In". A line without
    // that separator would be kept whole.
    for (std::string line; std::getline(lines, line);) out.push_back(line.substr(0, line.rfind(": ")));
    return out;
  };
  EXPECT_EQ(keys(q->text060822()), keys(canonical()));
  // An emptied list must still take up its line, as "[]", or the values after it would move to the
  // wrong fields on reading.
  EXPECT_NE(q->text060822().find("Inv Temp Vec: []\nStart Path Tries: 77\n"), std::string::npos);
  EXPECT_NE(q->text060822().find("Threshold for WM/GM spec" "ification: 0.2\n"), std::string::npos);
  EXPECT_EQ(q->_step_size, 0.1);
  EXPECT_TRUE(q->_inv_temp_vec.empty());
  EXPECT_EQ(q->_sampler_type, FORWARD_STEP);
}
