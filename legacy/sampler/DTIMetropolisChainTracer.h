// Metropolis chains over pathways, one per inverse temperature, coupled by
// parallel tempering. Each call of computeNextPath first tries temperature
// swaps between neighbouring chains, then lets every chain propose one move
// with a mutation chosen by weight and accept or reject it, and returns chain
// 0's pathway. The tracer owns its mutations.
//
// Pathways are shared: a chain holds its current pathway, the driver's
// database holds what it stores (raising the pathway's use count), and a
// pathway is freed when its last holder lets go; a chain moving on never
// frees a stored pathway.
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "legacy/sampler/DTIMutation.h"
#include "legacy/sampler/DTIPathTracer.h"
#include "legacy/sampler/DTIPathwayTerms.h"

namespace legacy {

class DTIMetropolisChainTracer : public DTIPathTracer {
 public:
  static constexpr double kSwapPriorStd = 0.628;
  static constexpr double kAbsorptionThreshold = 0.19;

  // The int and the end seed source are accepted and not used.
  DTIMetropolisChainTracer(int, std::shared_ptr<DTISeedGenerator> start, std::shared_ptr<DTISeedGenerator> end,
                           DTIPathwayFactoryInterface* factory, const DTITensorVolumeInterface* tensors,
                           const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf, double stepSize);

  // One step of every chain; chain 0's pathway (not a copy). Raises
  // DTIFatalError when the mutations' weights sum to 0, when no restart
  // mutation of positive weight can build a first pathway, or when none is
  // built in the allowed proposals.
  std::shared_ptr<DTIPathway> computeNextPath() override;

  // b finite and not negative (DTIFatalError otherwise): a new chain, no pathway.
  void addInvTemp(double b);
  // The tracer owns the mutation from here on.
  DTIMutation* addMutation(std::unique_ptr<DTIMutation> m);
  // Every inverse temperature times factor, 1 where the product exceeds 1;
  // prints "Changing temperature to: " and each new value.
  void multTemps(double factor);
  // For each neighbouring pair, its accepted and attempted swaps.
  void printSwapInfo(std::ostream& out) const;
  void printSwapInfo() const;
  void proposeTempSwap();
  double proposePathTransition(const std::shared_ptr<DTIPathway>& current, std::shared_ptr<DTIPathway>& proposed,
                               double invTemp);
  double createFirstState(const std::shared_ptr<DTIPathway>& current, std::shared_ptr<DTIPathway>& proposed,
                          double invTemp);

  // ----- settings, checked when set (DTIFatalError on a value that would
  // make a step loop for ever or run off a list)
  void setWeightType(DTIPathWeight t) { _weight_type = t; }
  DTIPathWeight getWeightType() const { return _weight_type; }
  // The regions, absorption values and prior spread of the first states'
  // scores; the FA threshold stays 0.19 unless set here.
  DTIPathwayTerms& terms() { return _terms; }
  const DTIPathwayTerms& terms() const { return _terms; }
  void setUseAbsorption(bool a) { _use_absorption = a; }
  void setMaxNodes(unsigned n) { _max_nodes = n; }
  void setMinNodes(unsigned n) { _min_nodes = n; }
  // Below 1 (with 1 the swap loop never ends); not a number is refused.
  void setTempSwapProb(double p);
  double getTempSwapProb() const { return _swap_prob; }
  // At least 1 (with 0 a null first pathway would be stored).
  void setStartPathTries(unsigned n);
  unsigned getStartPathTries() const { return _start_path_tries; }
  void setAcceptAll(bool a) { _accept_all = a; }
  void setSampling(bool s) { _sampling = s; }
  // Proposals one chain step draws before it keeps its pathway (a move that
  // every mutation refuses); at least 1.
  void setMaxTransitionDraws(unsigned long n);
  // Proposals a restart mutation makes for one first-state try before the
  // search is given up; at least 1.
  void setMaxFirstStateProposals(unsigned long n);
  // Where the tracer's and its mutations' messages go (the error stream by default).
  void setLog(std::ostream* log);

  // ----- what the driver prints
  std::size_t getNumMutations() const { return _mutations.size(); }
  DTIMutation* getMutation(std::size_t i) const { return _mutations[i].get(); }
  unsigned getAcceptedCount(std::size_t i) const { return _accepted[i]; }
  unsigned getRejectedCount(std::size_t i) const { return _rejected[i]; }
  // Every proposal asked of mutation i, refused ones included.
  unsigned long long getProposalCount(std::size_t i) const { return _proposals[i]; }
  std::size_t getNumChains() const { return _inv_temps.size(); }
  double getInvTemp(std::size_t g) const { return _inv_temps[g]; }
  const std::shared_ptr<DTIPathway>& getChainPathway(std::size_t g) const { return _paths[g]; }
  // Pair g is chains g and g + 1.
  unsigned getSwapsAccepted(std::size_t g) const { return g < _swaps_accepted.size() ? _swaps_accepted[g] : 0; }
  unsigned getSwapsAttempted(std::size_t g) const { return g < _swaps_attempted.size() ? _swaps_attempted[g] : 0; }
  unsigned getLastMutation() const { return _last_mutation; }
  // Chain steps that kept their pathway because every proposal was refused.
  unsigned long long getStuckSteps() const { return _stuck_steps; }

 private:
  // s(k) of a swap: the prior (scale 1, spread 0.628) and the likelihood
  // (scale 1, PDF parameters) the weight type takes.
  double swapScore(const std::shared_ptr<DTIPathway>& path) const;
  void chainStep(std::size_t j);

  DTIPathWeight _weight_type = UNIF;
  std::vector<unsigned> _accepted, _rejected;
  std::vector<unsigned long long> _proposals;
  std::vector<std::unique_ptr<DTIMutation>> _mutations;
  std::vector<double> _cumulative;
  const DTIScalarVolumeInterface* _fa;
  const DTIVectorVolumeInterface* _pdf;
  const DTITensorVolumeInterface* _tensors;
  DTIPathwayTerms _terms;
  unsigned _last_mutation = 0;
  bool _use_absorption = false;
  unsigned _max_nodes = 0, _min_nodes = 0;
  std::vector<double> _inv_temps;
  std::vector<std::shared_ptr<DTIPathway>> _paths;
  double _swap_prob = 0;
  std::vector<unsigned> _swaps_accepted, _swaps_attempted;
  bool _sampling = false;
  unsigned _start_path_tries = 300;
  bool _accept_all = false;
  unsigned long _max_transition_draws = 100000;
  unsigned long _max_first_state_proposals = 10000;
  unsigned long long _stuck_steps = 0;
  bool _warned_stuck = false;
  std::ostream* _log;
};

}  // namespace legacy
