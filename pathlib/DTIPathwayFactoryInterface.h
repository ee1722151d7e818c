// Makes pathways of one concrete kind, so that operations that create new
// pathways (deep copy, resampling) can be told which kind to make.
#pragma once

class DTIPathwayInterface;

class DTIPathwayFactoryInterface {
 public:
  // A new, empty pathway with the given algorithm index, owned by the caller.
  virtual DTIPathwayInterface* createPathway(int algoId) = 0;
  virtual ~DTIPathwayFactoryInterface() = default;
};
