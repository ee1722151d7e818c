// A proposal of the Metropolis chain: from the current pathway it makes a new
// one and returns the log of the move's acceptance ratio. The chain owns its
// mutations and destroys them through this base.
//
// Pathways are shared: the chain, "proposed" and the database may hold the
// same pathway, which is freed when the last holder lets go. A refused move
// hands back the current pathway itself as proposed.
#pragma once

#include <iostream>
#include <memory>
#include <string>

#include "legacy/pathlib/DTIPathway.h"
#include "legacy/pathlib/DTIVector.h"
#include "legacy/pathlib/DTIVolumeInterface.h"
#include "legacy/sampler/DTIPathwayTerms.h"
#include "pathlib/DTITractParamsFile.h"  // DTIPathWeight

namespace legacy {

class DTIMutation {
 public:
  // weight: the mutation's share in the chain's choice; finite and not
  // negative (DTIFatalError otherwise).
  DTIMutation(double weight, DTIPathwayFactoryInterface* factory, double stepSize);
  virtual ~DTIMutation() = default;
  DTIMutation(const DTIMutation&) = delete;
  DTIMutation& operator=(const DTIMutation&) = delete;

  // proposed: a new pathway, the current one when the move is refused, or
  // null when there is no current pathway to move.
  virtual double proposeMutation(const std::shared_ptr<DTIPathway>& current, std::shared_ptr<DTIPathway>& proposed,
                                 double invTemp) = 0;
  // A restart mutation can build a pathway from nothing.
  virtual bool isRestart() const { return _restart; }
  virtual std::shared_ptr<DTIPathway> computeNextPath() { return nullptr; }
  virtual const char* getName() const { return _name.c_str(); }
  virtual void setName(const char* name) { _name = name ? name : ""; }
  virtual void setPathWeight(double w) { _path_weight = w; }
  virtual double getPathWeight() const { return _path_weight; }
  // Why the last proposal was refused, when the reason is worth telling a
  // user (an exhausted search); empty otherwise.
  virtual std::string lastRefusal() const { return {}; }

  bool inBounds(const DTIVector& point, const DTIVolumeInterface* volume) const {
    return volume && volume->inBounds(point);
  }

  double getWeight() const { return _weight; }
  void setRestart(bool r) { _restart = r; }
  void setWeightType(DTIPathWeight t) { _weight_type = t; }
  DTIPathWeight getWeightType() const { return _weight_type; }
  void setUseAbsorption(bool a) { _use_absorption = a; }
  bool getUseAbsorption() const { return _use_absorption; }
  double getStepSize() const { return _step_size; }
  // The regions, absorption values and prior spread of the whole-pathway terms.
  DTIPathwayTerms& terms() { return _terms; }
  const DTIPathwayTerms& terms() const { return _terms; }

  // Growth steps taken (directions drawn and placed) since construction.
  unsigned long long growthSteps() const { return _growth_steps; }
  // Proposals refused because their growth stepped off the PDF-parameter
  // volume's grid (as a step off the tensor grid is refused).
  unsigned long long offGridProposals() const { return _off_grid_proposals; }
  // Where warnings go (the error stream by default; the chain passes its own).
  void setLog(std::ostream* log) { _log = log ? log : &std::cerr; }

 protected:
  // The grid the mutation moves on: voxel size and step per voxel of the
  // tensor volume, and the volumes of the whole-pathway terms.
  void setVolumes(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa);
  // Counts a proposal whose growth reached pos, off the PDF-parameter grid;
  // the first of the run is printed as a warning with the pathway grown so far.
  void noteOffGrid(const DTIPathwayInterface* path, const Vector3<float>& pos);

  double _weight;
  DTIPathwayFactoryInterface* _factory;
  const DTIVectorVolumeInterface* _pdf = nullptr;
  double _path_weight = 1.0;
  DTIPathWeight _weight_type = UNIF;
  bool _restart = false;
  bool _use_absorption = false;
  std::string _name = "Generic Mutation";
  double _step_size;
  DTIPathwayTerms _terms{nullptr, nullptr};
  DTIVector _step_per_voxel;
  DTIVector _voxel_size;
  Vector3<float> _step3, _voxel3;  // the same two, for the loops that allocate nothing
  unsigned long long _growth_steps = 0;
  unsigned long long _off_grid_proposals = 0;
  std::ostream* _log = &std::cerr;
};

}  // namespace legacy
