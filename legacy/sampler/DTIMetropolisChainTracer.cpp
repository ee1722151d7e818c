/*
 * Advances one pathway chain per inverse temperature. computeNextPath runs the swaps, then sends
 * each chain through chainStep, which gets a candidate and its log acceptance ratio from
 * proposePathTransition. A chain with no pathway is passed on to createFirstState, which keeps the
 * best scored of several restart proposals. The per-mutation lists share one index, and
 * _last_mutation carries the chosen index from the proposal to the counting in chainStep.
 * Temperatures and paths share the chain index, so their lists must grow together.
 */
#include "legacy/sampler/DTIMetropolisChainTracer.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"

namespace legacy {

namespace {

std::string boxText(const DTIVector& pos, const DTIVector& size, bool valid) {
  std::ostringstream m;
  m << "centre " << pos[0] << ", " << pos[1] << ", " << pos[2] << ", size " << size[0] << ", " << size[1] << ", "
    << size[2] << (valid ? ", mask voxels only" : "");
  return m.str();
}

}  // namespace

DTIMetropolisChainTracer::DTIMetropolisChainTracer(int, std::shared_ptr<DTISeedGenerator> start,
                                                   std::shared_ptr<DTISeedGenerator>,
                                                   DTIPathwayFactoryInterface* factory,
                                                   const DTITensorVolumeInterface* tensors,
                                                   const DTIScalarVolumeInterface* fa,
                                                   const DTIVectorVolumeInterface* pdf, double stepSize)
    : DTIPathTracer(PATHWAY_ALGORITHM_METROPOLIS, std::move(start), factory, tensors, stepSize),
      _fa(fa),
      _pdf(pdf),
      _tensors(tensors),
      _terms(tensors, fa),
      _log(&std::cerr) {}

void DTIMetropolisChainTracer::addInvTemp(double b) {
  if (!std::isfinite(b) || b < 0) {
    std::ostringstream m;
    m << "An inverse temperature must be a finite number not below 0 (got " << b << ").";
    throw DTIFatalError(m.str());
  }
  _inv_temps.push_back(b);
  _paths.push_back(nullptr);
  _swaps_accepted.push_back(0);
  _swaps_attempted.push_back(0);
}

DTIMutation* DTIMetropolisChainTracer::addMutation(std::unique_ptr<DTIMutation> m) {
  if (!m) return nullptr;
  const double w = m->getWeight();
  // Running sums let one draw pick a mutation by weight: weights 1, 2, 1 are stored as 1, 3, 4.
  // The counters below grow in the same call, so index i means the same mutation in all lists.
  _cumulative.push_back(_cumulative.empty() ? w : _cumulative.back() + w);
  _accepted.push_back(0);
  _rejected.push_back(0);
  _proposals.push_back(0);
  // One store of kept whole-pathway values for the chain and its mutations:
  // a pathway scored by one is then known to the others.
  m->terms().shareKeptValues(_terms);
  m->setLog(_log);
  _mutations.push_back(std::move(m));
  return _mutations.back().get();
}

void DTIMetropolisChainTracer::setTempSwapProb(double p) {
  // Written as a negated comparison so that a NaN is refused as well.
  if (!(p < 1)) {
    std::ostringstream m;
    m << "The temperature swap probability must be below 1 (got " << p << "): the swaps would never end.";
    throw DTIFatalError(m.str());
  }
  _swap_prob = p;
}

void DTIMetropolisChainTracer::setStartPathTries(unsigned n) {
  if (n == 0) throw DTIFatalError("Start path tries must be at least 1: a chain needs a first pathway.");
  _start_path_tries = n;
}

void DTIMetropolisChainTracer::setMaxTransitionDraws(unsigned long n) {
  if (n == 0) throw DTIFatalError("A chain step needs at least one proposal.");
  _max_transition_draws = n;
}

void DTIMetropolisChainTracer::setMaxFirstStateProposals(unsigned long n) {
  if (n == 0) throw DTIFatalError("A first pathway needs at least one proposal.");
  _max_first_state_proposals = n;
}

void DTIMetropolisChainTracer::setLog(std::ostream* log) {
  _log = log ? log : &std::cerr;
  // Mutations already added are switched over here; later ones receive the current stream in
  // addMutation.
  for (const std::unique_ptr<DTIMutation>& m : _mutations) m->setLog(_log);
}

std::shared_ptr<DTIPathway> DTIMetropolisChainTracer::computeNextPath() {
  // Without a configured temperature there is a single chain at inverse temperature 1, and the
  // swap loop below is skipped.
  if (_inv_temps.empty()) {
    _inv_temps.push_back(1.0);
    _paths.push_back(nullptr);
  }
  // The emptiness test must come first, since back() on an empty list is undefined.
  if (!_mutations.empty() && !(_cumulative.back() > 0))
    throw DTIFatalError("The mutations' weights sum to 0: a chain has no move to choose.");
  // Swaps are tried until a draw reaches _swap_prob, so their number varies per call: a
  // probability of 0.5 gives one try on average, 0 gives none.
  while (_inv_temps.size() >= 2) {
    if (DTIMath::randzeroone() < _swap_prob)
      proposeTempSwap();
    else
      break;
  }
  for (std::size_t j = 0; j < _inv_temps.size(); ++j) chainStep(j);
  return _paths[0];
}

void DTIMetropolisChainTracer::chainStep(std::size_t j) {
  const std::shared_ptr<DTIPathway> current = _paths[j];
  std::shared_ptr<DTIPathway> proposed;
  const double ratio = proposePathTransition(current, proposed, _inv_temps[j]);
  // Drawn before the early return, so a step uses this draw whatever its outcome. Moving it would
  // shift the random sequence of the steps that follow.
  const double u = DTIMath::randzeroone();
  // Nothing was proposed (no mutations, or every proposal refused): the
  // chain keeps its pathway and nothing is counted.
  if (proposed == current) return;
  // The ratio is a logarithm: at -0.7 a proposal is accepted when u is below about 0.5, at 0 or
  // more for any u below 1. A first pathway has nothing to be compared with and is taken whatever
  // its ratio.
  if (!current || std::log(u) < ratio || _accept_all) {
    ++_accepted[_last_mutation];
    // The old pathway is freed here unless another holder (the database) has it.
    _paths[j] = std::move(proposed);
  } else {
    ++_rejected[_last_mutation];
  }
}

// Returns the log acceptance ratio and sets proposed. When proposed equals current on return,
// nothing was proposed and chainStep ignores the returned value.
double DTIMetropolisChainTracer::proposePathTransition(const std::shared_ptr<DTIPathway>& current,
                                                       std::shared_ptr<DTIPathway>& proposed, double invTemp) {
  if (_mutations.empty()) {
    proposed = current;
    return 1;
  }
  // First states are built and scored at inverse temperature 1, whatever the chain's own
  // temperature is.
  if (!current) return createFirstState(nullptr, proposed, 1.0);
  const double total = _cumulative.back();
  for (unsigned long d = 0; d < _max_transition_draws; ++d) {
    const double g = DTIMath::randzeroone() * total;
    // Finds the first running sum not below g: with sums 1, 3, 4 and a draw of 0.5, g is 2 and
    // mutation 1 is chosen.
    std::size_t i = static_cast<std::size_t>(std::lower_bound(_cumulative.begin(), _cumulative.end(), g) -
                                             _cumulative.begin());
    if (i >= _mutations.size()) i = _mutations.size() - 1;
    ++_proposals[i];
    const double r = _mutations[i]->proposeMutation(current, proposed, invTemp);
    _last_mutation = static_cast<unsigned>(i);
    // A mutation refuses by leaving proposed null or equal to current; another mutation is then
    // drawn, so a refusal counts in _proposals but not as a rejection.
    if (proposed && proposed != current) return r;
  }
  ++_stuck_steps;
  if (!_warned_stuck) {
    _warned_stuck = true;
    *_log << "Warning: every mutation refused " << _max_transition_draws
          << " proposals in a row; the chain keeps its pathway for this step.\n";
  }
  proposed = current;
  return 1;
}

// Each try picks a restart mutation, repeats it until it yields a pathway and scores that pathway;
// the highest score over all tries wins.
double DTIMetropolisChainTracer::createFirstState(const std::shared_ptr<DTIPathway>& current,
                                                  std::shared_ptr<DTIPathway>& proposed, double invTemp) {
  std::vector<std::size_t> restart;
  for (std::size_t i = 0; i < _mutations.size(); ++i) {
    // The weight only decides whether a restart mutation takes part; those listed are then drawn
    // with equal chance.
    if (_mutations[i]->isRestart() && _mutations[i]->getWeight() > 0) {
      restart.push_back(i);
      *_log << "Restart Mut: " << _mutations[i]->getName() << "\n";
    }
  }
  if (restart.empty())
    throw DTIFatalError(
        "No restart mutation of positive weight: a chain cannot build its first pathway (the end-segment "
        "regrowth needs a weight above 0).");
  proposed = nullptr;
  if (_start_path_tries == 0) return 1.0;
  std::shared_ptr<DTIPathway> retained;
  double retainedScore = 0, retainedRatio = 0;
  const double count = static_cast<double>(restart.size());
  for (unsigned t = 0; t < _start_path_tries; ++t) {
    std::size_t c;
    do {
      // A draw of exactly 1 would index one past the end, so it is repeated. With two restart
      // mutations, 0.3 gives 0 and 0.7 gives 1.
      c = static_cast<std::size_t>(std::floor(DTIMath::randzeroone() * count));
    } while (c == restart.size());
    DTIMutation& m = *_mutations[restart[c]];
    std::shared_ptr<DTIPathway> candidate;
    double ratio = 0;
    for (unsigned long p = 0;; ++p) {
      // Tested before proposing, so the search stops after exactly the allowed number of refusals.
      // The count starts again for each try.
      if (p == _max_first_state_proposals) {
        std::ostringstream e;
        e << "No first pathway from the start region (" << boxText(_terms.startPos(), _terms.startSize(),
                                                                   _terms.startValid())
          << ") to the end region (" << boxText(_terms.endPos(), _terms.endSize(), _terms.endValid()) << ") in "
          << _max_first_state_proposals << " proposals of the " << m.getName();
        const std::string why = m.lastRefusal();
        if (!why.empty()) e << "; the last was refused: " << why;
        e << ".";
        throw DTIFatalError(e.str());
      }
      ++_proposals[restart[c]];
      ratio = m.proposeMutation(current, candidate, invTemp);
      if (candidate && candidate != current) break;
    }
    _last_mutation = static_cast<unsigned>(restart[c]);
    double score = 0;
    // When everything is accepted the scores stay 0, and the strict comparison below then keeps
    // the first candidate.
    if (!_accept_all) {
      score = _terms.absorption(candidate);
      if (DTIPathwayTerms::takesPrior(_weight_type)) score += _terms.prior(candidate, invTemp, _terms.smoothnessStd());
      if (DTIPathwayTerms::takesLikelihood(_weight_type)) score += _terms.likelihood(candidate, invTemp, _pdf);
    }
    // The null test lets the first candidate in even with a score of minus infinity; on a tie the
    // earlier one stays.
    if (!retained || score > retainedScore) {
      retained = std::move(candidate);
      retainedScore = score;
      retainedRatio = ratio;
    }
  }
  proposed = std::move(retained);
  return retainedRatio;
}

double DTIMetropolisChainTracer::swapScore(const std::shared_ptr<DTIPathway>& path) const {
  return _terms.weighted(path, _weight_type, 1.0, kSwapPriorStd, _pdf);
}

void DTIMetropolisChainTracer::proposeTempSwap() {
  if (_paths.empty() || !_paths[0]) return;
  const std::size_t n = _inv_temps.size();
  if (n < 2) return;
  // Picks the lower chain of a neighbouring pair. With three chains, 0.4 gives pair 0 and 0.6
  // gives pair 1; a draw of 1 gives 2, which the next line pulls back to 1.
  std::size_t g = static_cast<std::size_t>(std::floor(DTIMath::randzeroone() * static_cast<double>(n - 1)));
  if (g == n - 1) g = n - 2;
  if (_swaps_attempted.size() < n) {
    _swaps_attempted.resize(n, 0);
    _swaps_accepted.resize(n, 0);
  }
  ++_swaps_attempted[g];
  if (!_paths[g] || !_paths[g + 1]) return;
  const double s0 = swapScore(_paths[g]);
  const double s1 = swapScore(_paths[g + 1]);
  // Scores are taken at scale 1, so the temperatures enter only as a difference. With inverse
  // temperatures 1 and 0.5 and scores -10 and -8 the right side is 1 and the swap is made; with
  // the scores reversed it is -1, accepted with probability about 0.37.
  if (std::log(DTIMath::randzeroone()) < (_inv_temps[g + 1] - _inv_temps[g]) * (s0 - s1)) {
    // Pathways change places while temperatures stay, so chain 0 remains the sampled chain at its
    // own temperature.
    std::swap(_paths[g], _paths[g + 1]);
    ++_swaps_accepted[g];
  }
}

void DTIMetropolisChainTracer::multTemps(double factor) {
  if (!std::isfinite(factor) || factor < 0) {
    std::ostringstream m;
    m << "Temperatures can only be multiplied by a finite factor not below 0 (got " << factor << ").";
    throw DTIFatalError(m.str());
  }
  for (double& b : _inv_temps) {
    b *= factor;
    // Repeated doubling takes 0.3 to 0.6 and then to 1. Two neighbours that both reach 1 have no
    // temperature difference left, so their swaps pass on any draw below 1.
    if (b > 1) b = 1;
    *_log << "Changing temperature to: " << b << "\n";
  }
}

void DTIMetropolisChainTracer::printSwapInfo(std::ostream& out) const {
  // Written as g + 1 < size because size() - 1 would wrap round for an empty list.
  for (std::size_t g = 0; g + 1 < _inv_temps.size(); ++g)
    out << "Temps " << _inv_temps[g] << "-" << _inv_temps[g + 1]
        << " Swaps accepted / attempted: " << getSwapsAccepted(g) << " / " << getSwapsAttempted(g) << "\n";
}

void DTIMetropolisChainTracer::printSwapInfo() const { printSwapInfo(*_log); }

}  // namespace legacy
